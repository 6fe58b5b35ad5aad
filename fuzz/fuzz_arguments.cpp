// nakazy-cli's argument reading on any argument list (the input cut at NUL): it answers a
// command or a usage error, never more; an accepted command holds only what the register can
// hold, and its texts, written back as arguments, read back the same.
#include "FuzzInput.h"
#include "app/cli/Command.h"
#include "app/cli/Escapes.h"
#include "serverlink/Utf16.h"

#include <algorithm>
#include <optional>

namespace {

using nakazy::cli::Command;
using nakazy::cli::OrderCard;
using nakazy::cli::OrderKey;
using nakazy::cli::YearArgument;
using nakazy::fuzz::check;

// Goes through UTF-8 because appendEscaped works on bytes. The result is fit to be handed to
// parseCommand as an argument, which textsOf relies on when it builds the second command line.
std::string escapedText(const std::u16string& value)
{
    std::string out;
    nakazy::cli::appendEscaped(out, nakazy::toUtf8(value));
    return out;
}

// The year, number and texts a command read, and the arguments the user would type for the
// same command; nothing for a verb that reads none of them.
struct Texts
{
    std::u16string year;
    std::u16string number;
    nakazy::CardTexts texts;
    // Starts at the verb: an option naming the register is left out, so the second parse runs
    // without it.
    std::vector<std::string> arguments;
};

// Tries the argument kinds in turn and copies their texts, so the result outlives the command. An
// ExportRequest or FolderArgument falls through to nullopt and skips the round trip, though yearOf
// still finds an export's year.
std::optional<Texts> textsOf(const Command& command)
{
    const std::string verb(command.verb->name);
    if (const auto* year = std::get_if<YearArgument>(&command.arguments))
        return Texts{year->year, {}, {}, {verb, escapedText(year->year)}};
    if (const auto* key = std::get_if<OrderKey>(&command.arguments)) {
        Texts texts{
            key->year, key->number, {}, {verb, escapedText(key->year), escapedText(key->number)}};
        // A delete is accepted only with --yes, so without it the second parse would end in a
        // usage error and the comparison would fail.
        if (verb == "delete")
            texts.arguments.push_back("--yes");
        return texts;
    }
    if (const auto* card = std::get_if<OrderCard>(&command.arguments)) {
        Texts texts{card->year,
                    card->number,
                    card->texts,
                    {verb, escapedText(card->year), escapedText(card->number)}};
        // The card's texts follow year and number in their own order; the comparison after the
        // second parse depends on it.
        for (const std::u16string& value : card->texts)
            texts.arguments.push_back(escapedText(value));
        return texts;
    }
    return std::nullopt;
}

// The pointer leads into the command itself and holds only as long as that does. Null means no
// year to check, either because the verb takes none or because an export was given none.
const std::u16string* yearOf(const Command& command)
{
    if (const auto* year = std::get_if<YearArgument>(&command.arguments))
        return &year->year;
    if (const auto* key = std::get_if<OrderKey>(&command.arguments))
        return &key->year;
    if (const auto* card = std::get_if<OrderCard>(&command.arguments))
        return &card->year;
    if (const auto* request = std::get_if<nakazy::cli::ExportRequest>(&command.arguments))
        return request->year ? &*request->year : nullptr;
    return nullptr;
}

// show, history and delete: a number the register keeps exactly; only digits but for show.
void checkNumber(const Command& command)
{
    const auto* key = std::get_if<OrderKey>(&command.arguments);
    if (!key)
        return;
    const std::u16string& number = key->number;
    // Leading zeros do not count towards the limit: in 007 first is 2, leaving one digit. A number
    // of zeros alone gives npos and passes at any length.
    const std::size_t first = number.find_first_not_of(u'0');
    if (nakazy::isUsableNumber(number))
        check(first == std::u16string::npos || number.size() - first <= nakazy::kMostNumberDigits,
              "a number of too many digits was taken");
    // For show, a number that is not usable may be accepted, and the digit limit above is then not
    // applied to it.
    if (command.verb->name != "show")
        check(nakazy::isUsableNumber(number), "a number that is no digits was taken");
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
    // The first byte picks the verb and the rest of the argument is kept after it: byte 3 alone
    // becomes delete, byte 3 and x become deletex. An empty argument gets 255, past the table, and
    // stays empty.
    const std::size_t lead =
        arguments.front().empty() ? 255 : static_cast<unsigned char>(arguments.front()[0]);
    if (lead < std::size(kVerbs))
        arguments.front() = kVerbs[lead] + arguments.front().substr(1);
    const std::variant<Command, nakazy::cli::UsageError> parsed =
        nakazy::cli::parseCommand(arguments);
    // For a refusal only the message is checked; everything below needs an accepted command.
    if (const auto* error = std::get_if<nakazy::cli::UsageError>(&parsed)) {
        check(!error->message.empty(), "a usage error without words");
        check(nakazy::invalidUtf8At(error->message) == std::string::npos,
              "a usage error that is not UTF-8");
        return 0;
    }
    const Command& command = std::get<Command>(parsed);
    // The register's option before the command, as --NAME VALUE or --NAME=VALUE.
    std::size_t verbAt = 0;
    // The verb's place: 2 after --register DIR, 1 after --register=DIR, 0 when no register is
    // named. The checks of the raw arguments below count from it.
    if (!command.registerFolder.empty() || !command.serverSettings.empty())
        verbAt = arguments.front().find('=') == std::string::npos ? 2 : 1;
    check(command.registerFolder.empty() || command.serverSettings.empty(), "two registers named");
    // The bound is tested first, since the later conditions index with verbAt. Matching by prefix
    // catches both spellings of a repeated option.
    check(verbAt < arguments.size() && !arguments[verbAt].starts_with("--register") &&
              !arguments[verbAt].starts_with("--server-config"),
          "the register named twice");
    check(std::all_of(
              arguments.begin(), arguments.end(),
              [](const std::string& a) { return nakazy::invalidUtf8At(a) == std::string::npos; }),
          "an argument that is not UTF-8 was taken");
    // The limit counts UTF-8 bytes, not characters: a Cyrillic letter takes two.
    if (const std::u16string* year = yearOf(command))
        check(nakazy::toUtf8(*year).size() <= nakazy::kLongestYearBytes,
              "a year the register cannot hold was taken");
    checkNumber(command);
    // The flag may stand anywhere among the arguments. The verb table has no promote, so the input
    // must spell that one out.
    if (command.verb->name == "delete" || command.verb->name == "promote")
        check(std::find(arguments.begin(), arguments.end(), "--yes") != arguments.end(),
              "a verb that must be confirmed taken without --yes");
    // Only the verb and the folder may follow the register's option, and the folder is compared
    // byte for byte, with no escapes read.
    if (const auto* folder = std::get_if<nakazy::cli::FolderArgument>(&command.arguments))
        check(!folder->folder.empty() && arguments.size() == verbAt + 2 &&
                  folder->folder == arguments[verbAt + 1],
              "a backup's or restore's folder not taken as given");
    if (const std::optional<Texts> texts = textsOf(command)) {
        const auto again = nakazy::cli::parseCommand(texts->arguments);
        const std::optional<Texts> same = std::holds_alternative<Command>(again)
                                              ? textsOf(std::get<Command>(again))
                                              : std::nullopt;
        // A second parse that was refused leaves same empty, which fails here as well.
        check(same && same->year == texts->year && same->number == texts->number &&
                  same->texts == texts->texts,
              "a command's texts, written back, read differently");
    }
    return 0;
}
