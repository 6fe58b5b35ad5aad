// The command line's arguments, read in process: which command each one asks for with which
// operands, and which are usage errors, before anything reaches the register.
#include "app/cli/Command.h"
#include "app/cli/Run.h"
#include "serverlink/Utf16.h"

#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace nakazy::cli {
namespace {

using Kind = Command::Kind;

struct ArgumentCase
{
    const char* what;
    std::vector<std::string> arguments;
    std::optional<Kind> kind; // nullopt: a usage error
    std::u16string year = {};
    std::u16string number = {};
    CardTexts texts = {};
    std::string file = {};
    bool allYears = false;
    bool confirmed = false;
    std::string reason = {}; // for a usage error: what its message must say
};

std::ostream& operator<<(std::ostream& out, const ArgumentCase& c)
{
    return out << c.what;
}

class Arguments : public testing::TestWithParam<ArgumentCase>
{
};

TEST_P(Arguments, areReadAsTheCommandOrRefused)
{
    const ArgumentCase& c = GetParam();
    const auto parsed = parseCommand(c.arguments);
    if (!c.kind) {
        const auto* error = std::get_if<UsageError>(&parsed);
        ASSERT_NE(error, nullptr);
        EXPECT_NE(error->message, "");
        EXPECT_NE(error->message.find(c.reason), std::string::npos) << error->message;
        return;
    }
    const auto* command = std::get_if<Command>(&parsed);
    ASSERT_NE(command, nullptr) << std::get<UsageError>(parsed).message;
    EXPECT_EQ(command->kind, *c.kind);
    EXPECT_EQ(command->year, c.year);
    EXPECT_EQ(command->number, c.number);
    EXPECT_EQ(command->texts, c.texts);
    EXPECT_EQ(command->file, c.file);
    EXPECT_EQ(command->allYears, c.allYears);
    EXPECT_EQ(command->confirmed, c.confirmed);
}

const std::string kLongYear(256, 'y');
const std::string kLongestYear = std::string(127, 'z') + "ї"; // 255 bytes

const ArgumentCase kCases[] = {
    {"help", {"--help"}, Kind::Help},
    {"short help", {"-h"}, Kind::Help},
    {"version", {"--version"}, Kind::Version},
    {"years", {"years"}, Kind::Years},
    {"current year", {"current-year"}, Kind::CurrentYear},
    {"orders of a year", {"orders", "2004"}, Kind::Orders, u"2004"},
    {"orders of an empty year", {"orders", ""}, Kind::Orders},
    {"show keeps the number as given", {"show", "2004", " 15 "}, Kind::Show, u"2004", u" 15 "},
    {"write with escapes",
     {"write", "2004", "15", "a\\r\\nb", "Т1", "x\\ty", "back\\\\slash", ""},
     Kind::Write,
     u"2004",
     u"15",
     {u"a\r\nb", u"Т1", u"x\ty", u"back\\slash", u""}},
    {"an escaped year", {"show", "20\\t04", "1"}, Kind::Show, u"20\t04", u"1"},
    {"nothing", {}, std::nullopt},
    {"an unknown command", {"foo"}, std::nullopt},
    {"help with more", {"--help", "years"}, std::nullopt},
    {"version with more", {"--version", "years"}, std::nullopt},
    {"an unknown option", {"--verbose"}, std::nullopt},
    {"years with an operand", {"years", "2004"}, std::nullopt},
    {"orders without a year", {"orders"}, std::nullopt},
    {"show without a number", {"show", "2004"}, std::nullopt},
    {"show of an empty year", {"show", "", "15"}, std::nullopt},
    {"write of four texts", {"write", "2004", "15", "a", "b", "c", "d"}, std::nullopt},
    {"write of six texts", {"write", "2004", "15", "a", "b", "c", "d", "e", "f"}, std::nullopt},
    {"write of an empty year", {"write", "", "15", "a", "b", "c", "d", "e"}, std::nullopt},
    {"an unknown escape", {"write", "2004", "15", "a\\q", "b", "c", "d", "e"}, std::nullopt},
    {"a trailing backslash", {"write", "2004", "15", "a", "b", "c", "d", "e\\"}, std::nullopt},
    {"an escape in the year", {"show", "20\\x04", "15"}, std::nullopt},
    {"export of a year", {"export", "2004"}, Kind::Export, u"2004"},
    {"export of a year to a file kept as given",
     {"export", "20\\t04", "a\\b.csv"},
     Kind::Export,
     u"20\t04",
     {},
     {},
     "a\\b.csv"},
    {"export of every year", {"export", "--all"}, Kind::Export, {}, {}, {}, "", true},
    {"export of every year to a file",
     {"export", "--all", "all.csv"},
     Kind::Export,
     {},
     {},
     {},
     "all.csv",
     true},
    {"import", {"import", "f.csv"}, Kind::Import, {}, {}, {}, "f.csv"},
    {"backup into a folder kept as given",
     {"backup", "/srv/copy\\t"},
     Kind::Backup,
     {},
     {},
     {},
     "/srv/copy\\t"},
    {"restore from a folder", {"restore", "copy"}, Kind::Restore, {}, {}, {}, "copy"},
    {"check", {"check"}, Kind::Check},
    {"env", {"env"}, Kind::Env},
    {"backup without a folder",
     {"backup"},
     std::nullopt,
     {},
     {},
     {},
     "",
     false,
     false,
     "1, а дано 0"},
    {"restore of two folders", {"restore", "a", "b"}, std::nullopt},
    {"backup into an empty name",
     {"backup", ""},
     std::nullopt,
     {},
     {},
     {},
     "",
     false,
     false,
     "порожньою"},
    {"check with an operand", {"check", "x"}, std::nullopt},
    {"env with an option", {"env", "-v"}, std::nullopt},
    {"delete confirmed",
     {"delete", "2004", "15", "--yes"},
     Kind::Delete,
     u"2004",
     u"15",
     {},
     "",
     false,
     true},
    {"delete confirmed first",
     {"delete", "--yes", "2004", "007"},
     Kind::Delete,
     u"2004",
     u"007",
     {},
     "",
     false,
     true},
    {"history", {"history", "2004", "15"}, Kind::History, u"2004", u"15"},
    {"a year of 255 bytes", {"orders", kLongestYear}, Kind::Orders, fromUtf8(kLongestYear)},
    {"18 significant digits",
     {"show", "2004", "000123456789012345678"},
     Kind::Show,
     u"2004",
     u"000123456789012345678"},
    {"a blank number to write is trimmed first",
     {"write", "2004", " 123456789012345678 ", "a", "b", "c", "d", "e"},
     Kind::Write,
     u"2004",
     u" 123456789012345678 ",
     {u"a", u"b", u"c", u"d", u"e"}},
    {"export of nothing", {"export"}, std::nullopt, {}, {}, {}, "", false, false, "від 1 до 2"},
    {"export --all of a year too", {"export", "--all", "2004", "f.csv"}, std::nullopt},
    {"export of an empty year", {"export", ""}, std::nullopt},
    {"import without a file", {"import"}, std::nullopt},
    {"import of an empty name", {"import", ""}, std::nullopt},
    {"delete without --yes",
     {"delete", "2004", "15"},
     std::nullopt,
     {},
     {},
     {},
     "",
     false,
     false,
     "--yes"},
    {"delete --yes twice", {"delete", "2004", "15", "--yes", "--yes"}, std::nullopt},
    {"switchover --yes", {"switchover", "--yes"}, Kind::Switchover, {}, {}, {}, "", false, true},
    {"switchover without --yes",
     {"switchover"},
     std::nullopt,
     {},
     {},
     {},
     "",
     false,
     false,
     "--yes"},
    {"switchover of an operand", {"switchover", "--yes", "B"}, std::nullopt},
    {"delete of another option", {"delete", "2004", "15", "--force"}, std::nullopt},
    {"delete of a letter number",
     {"delete", "2004", "1a", "--yes"},
     std::nullopt,
     {},
     {},
     {},
     "",
     false,
     false,
     "цифр"},
    {"history of an empty number", {"history", "2004", ""}, std::nullopt},
    {"history of Unicode digits", {"history", "2004", "١٢"}, std::nullopt},
    {"a year longer than the register holds",
     {"orders", kLongYear},
     std::nullopt,
     {},
     {},
     {},
     "",
     false,
     false,
     "255 байтів"},
    {"a long year to write", {"write", kLongYear, "1", "a", "b", "c", "d", "e"}, std::nullopt},
    {"a long year to delete", {"delete", kLongYear, "1", "--yes"}, std::nullopt},
    {"a 2,000-character year",
     {"show", std::string(2000, '9'), "1"},
     std::nullopt,
     {},
     {},
     {},
     "",
     false,
     false,
     "255 байтів"},
    {"19 significant digits",
     {"show", "2004", "1234567890123456789"},
     std::nullopt,
     {},
     {},
     {},
     "",
     false,
     false,
     "18 значущих"},
    {"19 digits to write",
     {"write", "2004", "1234567890123456789", "a", "b", "c", "d", "e"},
     std::nullopt},
    {"CP1251 text",
     {"write", "2004", "1", "\xCF\xF0\xE8", "b", "c", "d", "e"},
     std::nullopt,
     {},
     {},
     {},
     "",
     false,
     false,
     "Аргумент 4 не в UTF-8 (байт 0xCF на місці 1)"},
    {"KOI8-U year",
     {"orders", "\xF2\xA6\xCB"},
     std::nullopt,
     {},
     {},
     {},
     "",
     false,
     false,
     "UTF-8"},
    {"an overlong slash", {"show", "2004", "\xC0\xAF"}, std::nullopt},
    {"a surrogate", {"show", "\xED\xA0\x80", "1"}, std::nullopt},
    {"bad UTF-8 before --help",
     {"--help", "\xFF"},
     std::nullopt,
     {},
     {},
     {},
     "",
     false,
     false,
     "UTF-8"},
};

INSTANTIATE_TEST_SUITE_P(Table, Arguments, testing::ValuesIn(kCases));

// The administrator's commands work on the register's files or read and change it whole,
// which a workstation served by a register server does not hold: refused there before
// anything is looked at or opened.
TEST(AdminCommands, areRefusedWhereTheRegisterIsRemote)
{
    const std::string missing = testing::TempDir() + "/nakazy-no-such-server.conf";
    setenv("NAKAZY_SERVER_CONF", missing.c_str(), 1); // named, even missing: a remote register
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"backup", "/nonexistent/copy"},
          {"restore", "/nonexistent/copy"},
          {"check"},
          {"env"},
          {"export", "--all"},
          {"import", "/nonexistent/orders.csv"},
          {"delete", "2004", "1", "--yes"},
          {"history", "2004", "1"}}) {
        const auto parsed = parseCommand(arguments);
        ASSERT_TRUE(std::holds_alternative<Command>(parsed)) << arguments[0];
        bool opened = false;
        const LinkAccess link = [&opened]() -> ServerLink& {
            opened = true;
            throw std::logic_error("the register was opened");
        };
        std::ostringstream out, err;
        EXPECT_EQ(runCommand(std::get<Command>(parsed), link, out, err), kExitRefused)
            << arguments[0];
        EXPECT_FALSE(opened) << arguments[0];
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find("сервер реєстру"), std::string::npos) << err.str();
    }
    unsetenv("NAKAZY_SERVER_CONF");
    for (Kind kind : {Kind::Years, Kind::CurrentYear, Kind::Orders, Kind::Show, Kind::Write})
        EXPECT_FALSE(isAdministration(kind));
}

// The options of import and export, and the register named before the command.
TEST(CommandOptions, areReadWhereverTheyStandOrRefused)
{
    struct Case
    {
        std::vector<std::string> arguments;
        bool replace = false;
        bool dryRun = false;
        char separator = ',';
        std::string registerFolder = {};
        std::string error = {}; // for a usage error
    };
    const Case cases[] = {
        {{"import", "--dry-run", "f.csv"}, false, true},
        {{"import", "f.csv", "--replace", "--dry-run"}, true, true},
        {{"--register", "/srv/r", "import", "--replace", "f.csv"}, true, false, ',', "/srv/r"},
        {{"import", "--replace", "--replace", "f.csv"},
         false,
         false,
         ',',
         {},
         "--replace вказано двічі"},
        {{"export", "--separator", ";", "2026"}, false, false, ';'},
        {{"export", "--separator=\\t", "--all", "a.csv"}, false, false, '\t'},
        {{"export", "2026", "--separator", ","}, false, false, ','},
        {{"export", "--separator", "|", "2026"}, false, false, ',', {}, "не «|»"},
        {{"export", "2026", "--separator"}, false, false, ',', {}, "не «»"},
        {{"years", "--dry-run"}, false, false, ',', {}, "очікує аргументів: 0"},
    };
    for (const Case& c : cases) {
        const auto parsed = parseCommand(c.arguments);
        if (!c.error.empty()) {
            const auto* error = std::get_if<UsageError>(&parsed);
            ASSERT_NE(error, nullptr) << c.arguments[1];
            EXPECT_NE(error->message.find(c.error), std::string::npos) << error->message;
            continue;
        }
        const auto* command = std::get_if<Command>(&parsed);
        ASSERT_NE(command, nullptr) << std::get<UsageError>(parsed).message;
        EXPECT_EQ(command->replace, c.replace) << c.arguments[1];
        EXPECT_EQ(command->dryRun, c.dryRun) << c.arguments[1];
        EXPECT_EQ(command->separator, c.separator) << c.arguments[1];
        EXPECT_EQ(command->registerFolder, c.registerFolder) << c.arguments[1];
    }
}

} // namespace
} // namespace nakazy::cli
