#include "Place.h"

#include "Run.h"
#include "app/engine/OpenEngine.h"
#include "daemon/ServerOptions.h"
#include "register/Maintenance.h"
#include "register/Owner.h"

#include <unistd.h>

namespace nakazy::cli {

namespace {

// The arguments after --register or --server-config and its value.
std::vector<std::string> commandArguments(const std::vector<std::string>& arguments)
{
    // `--register /r years` skips two arguments and `--register=/r years` skips one. When the
    // option stands last without its value, `at` passes the end, and the std::min below brings it
    // back.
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
    // The folder is the one already found, so it stands in place of either option the user gave,
    // and commandArguments drops the originals.
    std::string line =
        "sudo -u " + shellQuoted(owner) + " nakazy-cli --register " + shellQuoted(folder);
    for (const std::string& argument : commandArguments(arguments))
        line += " " + shellQuoted(argument);
    return line;
}

} // namespace

SettingsRegister registerOfServerSettings(const std::string& file)
{
    const auto settings = remote::readServerSettingsFile(file);
    if (const auto* error = std::get_if<remote::OptionsError>(&settings))
        return {{}, error->message};
    const std::string& folder = std::get<remote::ServerOptions>(settings).registerFolder;
    if (folder.empty())
        return {{}, file + " не називає теки реєстру (register = ТЕКА)."};
    return {folder, {}};
}

int takeRegister(Command& command, const std::vector<std::string>& arguments, std::ostream& err)
{
    if (command.verb->reach == Reach::None)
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
    if (!command.verb->asOwner || registerIsRemote())
        return kExitDone;
    const RegisterPlace place = findRegisterPlace();
    if (place.folder.empty())
        return kExitDone; // a global directory of another kind, used as it is
    if (geteuid() == 0 && command.verb->beforeOwner)
        if (const Status opened = command.verb->beforeOwner(command.arguments); !opened) {
            err << opened.why() << '\n';
            return kExitRefused;
        }
    // The command may go on in the register's folder (a working folder the account cannot
    // enter is left): the paths it was given are made absolute first.
    makePathsAbsolute(command.arguments);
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
