// nakazy-cli's argument reading on any argument list (the input cut at NUL): it answers a
// command or a usage error, never more; an accepted command holds only what the register can
// hold, and its texts, written back as arguments, read back the same.
#include "FuzzInput.h"
#include "app/cli/Command.h"
#include "app/cli/Escapes.h"
#include "serverlink/Utf16.h"

#include <algorithm>

namespace {

using nakazy::cli::Command;
using nakazy::fuzz::check;

bool takesYearAndNumber(Command::Kind kind)
{
    return kind == Command::Kind::Show || kind == Command::Kind::Write ||
           kind == Command::Kind::Delete || kind == Command::Kind::History;
}

// The command's arguments as the user would type them for the same command.
std::vector<std::string> writtenBack(const Command& command, const std::string& verb)
{
    const auto text = [](const std::u16string& value) {
        std::string out;
        nakazy::cli::appendEscaped(out, nakazy::toUtf8(value));
        return out;
    };
    std::vector<std::string> arguments{verb};
    switch (command.kind) {
    case Command::Kind::Orders:
        arguments.push_back(text(command.year));
        break;
    case Command::Kind::Show:
    case Command::Kind::History:
        arguments.insert(arguments.end(), {text(command.year), text(command.number)});
        break;
    case Command::Kind::Delete:
        arguments.insert(arguments.end(), {text(command.year), text(command.number), "--yes"});
        break;
    case Command::Kind::Write:
        arguments.insert(arguments.end(), {text(command.year), text(command.number)});
        for (const std::u16string& value : command.texts)
            arguments.push_back(text(value));
        break;
    default:
        break;
    }
    return arguments;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments = nakazy::fuzz::parts(data, size);
    if (arguments.size() > 12)
        return 0;
    // Most inputs start with a verb, so that the checks after it are reached.
    static const char* const kVerbs[] = {"show",    "write",   "orders", "delete",
                                         "history", "export",  "import", "years",
                                         "backup",  "restore", "check",  "env"};
    const std::size_t lead =
        arguments.front().empty() ? 255 : static_cast<unsigned char>(arguments.front()[0]);
    if (lead < std::size(kVerbs))
        arguments.front() = kVerbs[lead] + arguments.front().substr(1);
    const std::variant<Command, nakazy::cli::UsageError> parsed =
        nakazy::cli::parseCommand(arguments);
    if (const auto* error = std::get_if<nakazy::cli::UsageError>(&parsed)) {
        check(!error->message.empty(), "a usage error without words");
        check(nakazy::invalidUtf8At(error->message) == std::string::npos,
              "a usage error that is not UTF-8");
        return 0;
    }
    const Command& command = std::get<Command>(parsed);
    // The register's option before the command, as --NAME VALUE or --NAME=VALUE.
    std::size_t verbAt = 0;
    if (!command.registerFolder.empty() || !command.serverSettings.empty())
        verbAt = arguments.front().find('=') == std::string::npos ? 2 : 1;
    check(command.registerFolder.empty() || command.serverSettings.empty(), "two registers named");
    check(verbAt < arguments.size() && !arguments[verbAt].starts_with("--register") &&
              !arguments[verbAt].starts_with("--server-config"),
          "the register named twice");
    check(std::all_of(
              arguments.begin(), arguments.end(),
              [](const std::string& a) { return nakazy::invalidUtf8At(a) == std::string::npos; }),
          "an argument that is not UTF-8 was taken");
    check(nakazy::toUtf8(command.year).size() <= nakazy::kLongestYearBytes,
          "a year the register cannot hold was taken");
    if (takesYearAndNumber(command.kind) && command.kind != Command::Kind::Write) {
        const std::u16string& number = command.number;
        const std::size_t first = number.find_first_not_of(u'0');
        if (nakazy::isUsableNumber(number))
            check(first == std::u16string::npos ||
                      number.size() - first <= nakazy::kMostNumberDigits,
                  "a number of too many digits was taken");
        if (command.kind != Command::Kind::Show)
            check(nakazy::isUsableNumber(number), "a number that is no digits was taken");
    }
    if (command.kind == Command::Kind::Delete)
        check(command.confirmed, "delete without --yes");
    if (command.kind == Command::Kind::Backup || command.kind == Command::Kind::Restore)
        check(!command.file.empty() && arguments.size() == verbAt + 2 &&
                  command.file == arguments[verbAt + 1],
              "a backup's or restore's folder not taken as given");
    if (takesYearAndNumber(command.kind) || command.kind == Command::Kind::Orders) {
        const auto again = nakazy::cli::parseCommand(writtenBack(command, arguments[verbAt]));
        const Command* same = std::get_if<Command>(&again);
        check(same && same->year == command.year && same->number == command.number &&
                  same->texts == command.texts,
              "a command's texts, written back, read differently");
    }
    return 0;
}
