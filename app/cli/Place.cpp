#include "Place.h"

#include "Run.h"
#include "app/engine/OpenEngine.h"
#include "register/Maintenance.h"
#include "register/Owner.h"
#include "wire/SettingsFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace nakazy::cli {

namespace {

// The arguments after --register or --server-config and its value.
std::vector<std::string> commandArguments(const std::vector<std::string>& arguments)
{
    std::size_t at = 0;
    while (at < arguments.size() && (arguments[at].starts_with("--register") ||
                                     arguments[at].starts_with("--server-config")))
        at += arguments[at].find('=') == std::string::npos ? 2 : 1;
    return {arguments.begin() + static_cast<std::ptrdiff_t>(std::min(at, arguments.size())),
            arguments.end()};
}

// The command as the owner would run it: the register named by its folder, which the owner's
// own environment would not find.
std::string asOwnerLine(const std::string& owner, const std::string& folder,
                        const std::vector<std::string>& arguments)
{
    std::string line =
        "sudo -u " + shellQuoted(owner) + " nakazy-cli --register " + shellQuoted(folder);
    for (const std::string& argument : commandArguments(arguments))
        line += " " + shellQuoted(argument);
    return line;
}

// The files the command reads or writes, opened by the account that ran it: the owner it is
// about to become may not reach them. "" or why one cannot be opened.
std::string openCommandFiles(Command& command)
{
    if (command.kind == Command::Kind::Import) {
        auto input = std::make_shared<std::ifstream>(command.file, std::ios::binary);
        if (!*input)
            return "Не вдалося відкрити файл «" + command.file + "»: " + std::strerror(errno) +
                   ". Нічого не імпортовано.";
        command.input = std::move(input);
    }
    if (command.kind == Command::Kind::Export && !command.file.empty()) {
        auto output =
            std::make_shared<std::ofstream>(command.file, std::ios::binary | std::ios::trunc);
        if (!*output)
            return "Не вдалося записати файл «" + command.file + "»: " + std::strerror(errno) + ".";
        command.output = std::move(output);
    }
    return {};
}

bool touchesRegister(Command::Kind kind)
{
    return kind != Command::Kind::Help && kind != Command::Kind::Version &&
           kind != Command::Kind::Env;
}

} // namespace

RegisterMaking makingFor(Command::Kind kind)
{
    switch (kind) {
    case Command::Kind::Write:
    case Command::Kind::Import:
    case Command::Kind::Delete:
        return RegisterMaking::onFirstUse;
    default:
        return RegisterMaking::never;
    }
}

SettingsRegister registerOfServerSettings(const std::string& file)
{
    const remote::SettingsFileContents contents = remote::readSettingsFile(file);
    if (const auto* error = std::get_if<remote::SettingsFileError>(&contents))
        return {{}, error->message};
    for (const remote::Setting& setting : std::get<std::vector<remote::Setting>>(contents))
        if (setting.name == "register" && !setting.value.empty())
            return {setting.value, {}};
    return {{}, file + " не називає теки реєстру (register = ТЕКА)."};
}

int takeRegister(Command& command, const std::vector<std::string>& arguments, std::ostream& err)
{
    if (command.kind == Command::Kind::Help || command.kind == Command::Kind::Version)
        return kExitDone;
    std::string folder = command.registerFolder;
    if (!command.serverSettings.empty()) {
        const SettingsRegister named = registerOfServerSettings(command.serverSettings);
        if (!named.report.empty()) {
            err << named.report << '\n';
            return kExitUsage;
        }
        folder = named.folder;
    }
    chooseRegisterFolder(folder);
    if (!touchesRegister(command.kind) || registerIsRemote())
        return kExitDone;
    const RegisterPlace place = findRegisterPlace();
    if (place.folder.empty())
        return kExitDone; // a global directory of another kind, used as it is
    if (geteuid() == 0) {
        if (std::string report = openCommandFiles(command); !report.empty()) {
            err << report << '\n';
            return kExitRefused;
        }
    }
    // The command may go on in the register's folder.
    if (!command.file.empty())
        command.file = std::filesystem::absolute(command.file).lexically_normal().string();
    const OwnerCheck owner = actAsRegisterOwner(place.folder);
    switch (owner.outcome) {
    case OwnerCheck::Outcome::Owner:
    case OwnerCheck::Outcome::Member:
    case OwnerCheck::Outcome::Switched:
        return kExitDone;
    case OwnerCheck::Outcome::Refused:
        err << "Реєстр у " << place.folder << " належить користувачу " << owner.owner
            << ": команди на ньому виконує він, щоб усі файли реєстру лишалися його. "
            << "Виконайте:\n  " << asOwnerLine(owner.owner, place.folder, arguments) << '\n';
        return kExitRegister;
    case OwnerCheck::Outcome::Failed:
        err << owner.report << '\n';
        return kExitRegister;
    }
    return kExitRegister;
}

} // namespace nakazy::cli
