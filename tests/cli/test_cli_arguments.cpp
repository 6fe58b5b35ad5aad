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

// Feeds argument lists to parseCommand in process and checks which alternative of its result comes
// back: a Command with its verb and operands, or a UsageError with its message. The large table
// drives one parameterized test, in which readOf flattens the command's arguments so that one set
// of columns serves the different verbs. Smaller tests loop over their own tables for options,
// exact error wording and promote. One test goes further, passing parsed commands to runCommand
// with a link callback that records being called. That test names a remote register through an
// environment variable of the whole process and removes it afterwards.
struct ArgumentCase
{
    const char* what;
    std::vector<std::string> arguments;
    const char* verb; // nullptr: a usage error
    // From here on each member has a default, so a row can stop at the last value it needs. Rows
    // are positional, though: one that sets only the reason must still spell out the year, number,
    // texts, file and both flags before it.
    std::u16string year = {};
    std::u16string number = {};
    CardTexts texts = {};
    std::string file = {};
    bool allYears = false;
    bool confirmed = false;
    // Left empty, it matches any message, because find("") returns 0; such a row still requires
    // that the message isn't empty.
    std::string reason = {}; // for a usage error: what its message must say
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ArgumentCase. A failing row is then reported by its description instead of a dump of its bytes.
std::ostream& operator<<(std::ostream& out, const ArgumentCase& c)
{
    return out << c.what;
}

// What a command read, laid flat for the table: each verb reads into a type of its own.
struct Read
{
    std::u16string year;
    std::u16string number;
    CardTexts texts;
    std::string file;
    bool allYears = false;
    bool confirmed = false; // an option that confirms (restore --yes)
    bool undo = false;      // restore --undo
};

// get_if returns null for an alternative the variant doesn't hold, so at most one branch fills the
// result and the rest keeps its defaults. An OrderKey of 2004 and 15, for instance, sets year and
// number and leaves the texts empty. An alternative with no branch here, such as PromoteRequest,
// comes back as a default Read, so a new argument type needs a branch before a row can check its
// values.
Read readOf(const VerbArguments& arguments)
{
    Read read;
    if (const auto* year = std::get_if<YearArgument>(&arguments))
        read.year = year->year;
    if (const auto* key = std::get_if<OrderKey>(&arguments)) {
        read.year = key->year;
        read.number = key->number;
    }
    if (const auto* card = std::get_if<OrderCard>(&arguments)) {
        read.year = card->year;
        read.number = card->number;
        read.texts = card->texts;
    }
    if (const auto* request = std::get_if<ExportRequest>(&arguments))
        read = {request->year.value_or(u""), {}, {}, request->file, !request->year};
    // Only the file is taken; replace and dryRun are checked in CommandOptions, since the table
    // has no columns for them.
    if (const auto* request = std::get_if<ImportRequest>(&arguments))
        read.file = request->file;
    if (const auto* folder = std::get_if<FolderArgument>(&arguments))
        read.file = folder->folder;
    if (const auto* request = std::get_if<RestoreRequest>(&arguments)) {
        read.file = request->folder;
        read.confirmed = request->confirmed;
        read.undo = request->undo;
    }
    return read;
}

class Arguments : public testing::TestWithParam<ArgumentCase>
{
};

TEST_P(Arguments, areReadAsTheCommandOrRefused)
{
    const ArgumentCase& c = GetParam();
    const auto parsed = parseCommand(c.arguments);
    if (!c.verb) {
        const auto* error = std::get_if<UsageError>(&parsed);
        // Has to be an ASSERT: the lines below dereference the pointer, and a fatal failure leaves
        // the test before they do.
        ASSERT_NE(error, nullptr);
        EXPECT_NE(error->message, "");
        EXPECT_NE(error->message.find(c.reason), std::string::npos) << error->message;
        return;
    }
    const auto* command = std::get_if<Command>(&parsed);
    // The streamed message is evaluated only when the assertion fails. On success the variant
    // holds a Command, and std::get<UsageError> would throw.
    ASSERT_NE(command, nullptr) << std::get<UsageError>(parsed).message;
    // Compares with the verb's own name, not with what was typed: "-h" has to arrive as "--help".
    EXPECT_EQ(command->verb->name, c.verb);
    const Read read = readOf(command->arguments);
    EXPECT_EQ(read.year, c.year);
    EXPECT_EQ(read.number, c.number);
    EXPECT_EQ(read.texts, c.texts);
    EXPECT_EQ(read.file, c.file);
    EXPECT_EQ(read.allYears, c.allYears);
    // A verb that must be confirmed is read only with its --yes; restore takes it when given.
    const std::string_view verb = command->verb->name;
    // For the three named verbs the left side is true whatever readOf found, so a successful row
    // of theirs must set confirmed. For other verbs it is read.confirmed, which only a
    // RestoreRequest can set: "restore copy" expects false and "restore copy --yes" expects true.
    EXPECT_EQ(verb == "delete" || verb == "switchover" || verb == "promote" || read.confirmed,
              c.confirmed);
    // The expected value comes from the arguments, not from a column: undo is wanted exactly when
    // the second argument is "--undo". The size check comes first because rows such as "years"
    // have one argument. A row that puts --undo anywhere else would need this line changed.
    EXPECT_EQ(read.undo, c.arguments.size() > 1 && c.arguments[1] == "--undo");
}

// One-byte characters, so 256 bytes: one more than the 255 that the refusal's message names. It is
// defined above kCases because initialization within a source file runs from top to bottom and the
// table copies it.
const std::string kLongYear(256, 'y');
const std::string kLongestYear = std::string(127, 'z') + "ї"; // 255 bytes

// Backslashes are doubled for C++: "20\\t04" is the typed text 20\t04, which must be read as a
// year holding a real tab, while a file name such as "a\\b.csv" keeps its backslash untouched.
// Numbers are limited by significant digits: 000123456789012345678 has 21 digits but 18 without
// its leading zeros and passes, while 1234567890123456789 has 19 and is refused. Messages count
// arguments from 1 with the verb included, so the CP1251 text after "write", "2004" and "1" is
// argument 4.
const ArgumentCase kCases[] = {
    {"help", {"--help"}, "--help"},
    {"short help", {"-h"}, "--help"},
    {"version", {"--version"}, "--version"},
    {"years", {"years"}, "years"},
    {"current year", {"current-year"}, "current-year"},
    {"orders of a year", {"orders", "2004"}, "orders", u"2004"},
    {"orders of an empty year", {"orders", ""}, "orders"},
    {"show keeps the number as given", {"show", "2004", " 15 "}, "show", u"2004", u" 15 "},
    {"write with escapes",
     {"write", "2004", "15", "a\\r\\nb", "Т1", "x\\ty", "back\\\\slash", ""},
     "write",
     u"2004",
     u"15",
     {u"a\r\nb", u"Т1", u"x\ty", u"back\\slash", u""}},
    {"an escaped year", {"show", "20\\t04", "1"}, "show", u"20\t04", u"1"},
    {"write of texts that look like options",
     {"write", "2004", "-1", "--a", "-", "--", "-h", "--yes"},
     "write",
     u"2004",
     u"-1",
     {u"--a", u"-", u"--", u"-h", u"--yes"}},
    {"nothing", {}, nullptr},
    {"an unknown command", {"foo"}, nullptr},
    {"help with more", {"--help", "years"}, nullptr},
    {"version with more", {"--version", "years"}, nullptr},
    {"an unknown option", {"--verbose"}, nullptr},
    {"years with an operand", {"years", "2004"}, nullptr},
    {"orders without a year", {"orders"}, nullptr},
    {"show without a number", {"show", "2004"}, nullptr},
    {"show of an empty year", {"show", "", "15"}, nullptr},
    {"write of four texts", {"write", "2004", "15", "a", "b", "c", "d"}, nullptr},
    {"write of six texts", {"write", "2004", "15", "a", "b", "c", "d", "e", "f"}, nullptr},
    {"write of an empty year", {"write", "", "15", "a", "b", "c", "d", "e"}, nullptr},
    {"an unknown escape", {"write", "2004", "15", "a\\q", "b", "c", "d", "e"}, nullptr},
    {"a trailing backslash", {"write", "2004", "15", "a", "b", "c", "d", "e\\"}, nullptr},
    {"an escape in the year", {"show", "20\\x04", "15"}, nullptr},
    {"export of a year", {"export", "2004"}, "export", u"2004"},
    {"export of a year to a file kept as given",
     {"export", "20\\t04", "a\\b.csv"},
     "export",
     u"20\t04",
     {},
     {},
     "a\\b.csv"},
    {"export of every year", {"export", "--all"}, "export", {}, {}, {}, "", true},
    {"export of every year to a file",
     {"export", "--all", "all.csv"},
     "export",
     {},
     {},
     {},
     "all.csv",
     true},
    {"import", {"import", "f.csv"}, "import", {}, {}, {}, "f.csv"},
    {"backup into a folder kept as given",
     {"backup", "/srv/copy\\t"},
     "backup",
     {},
     {},
     {},
     "/srv/copy\\t"},
    {"restore from a folder", {"restore", "copy"}, "restore", {}, {}, {}, "copy"},
    {"restore confirmed, a pair's primary",
     {"restore", "copy", "--yes"},
     "restore",
     {},
     {},
     {},
     "copy",
     false,
     true},
    {"restore undone", {"restore", "--undo"}, "restore"},
    {"restore undone of a folder", {"restore", "--undo", "copy"}, nullptr},
    {"restore of another option",
     {"restore", "--force", "copy"},
     nullptr,
     {},
     {},
     {},
     "",
     false,
     false,
     "--yes і --undo"},
    {"check", {"check"}, "check"},
    {"env", {"env"}, "env"},
    {"backup without a folder", {"backup"}, nullptr, {}, {}, {}, "", false, false, "1, а дано 0"},
    {"restore of two folders", {"restore", "a", "b"}, nullptr},
    {"backup into an empty name",
     {"backup", ""},
     nullptr,
     {},
     {},
     {},
     "",
     false,
     false,
     "порожньою"},
    {"check with an operand", {"check", "x"}, nullptr},
    {"env with an option", {"env", "-v"}, nullptr},
    {"delete confirmed",
     {"delete", "2004", "15", "--yes"},
     "delete",
     u"2004",
     u"15",
     {},
     "",
     false,
     true},
    {"delete confirmed first",
     {"delete", "--yes", "2004", "007"},
     "delete",
     u"2004",
     u"007",
     {},
     "",
     false,
     true},
    {"history", {"history", "2004", "15"}, "history", u"2004", u"15"},
    {"a year of 255 bytes", {"orders", kLongestYear}, "orders", fromUtf8(kLongestYear)},
    {"18 significant digits",
     {"show", "2004", "000123456789012345678"},
     "show",
     u"2004",
     u"000123456789012345678"},
    {"a blank number to write is trimmed first",
     {"write", "2004", " 123456789012345678 ", "a", "b", "c", "d", "e"},
     "write",
     u"2004",
     u" 123456789012345678 ",
     {u"a", u"b", u"c", u"d", u"e"}},
    {"export of nothing", {"export"}, nullptr, {}, {}, {}, "", false, false, "від 1 до 2"},
    {"export --all of a year too", {"export", "--all", "2004", "f.csv"}, nullptr},
    {"export of an empty year", {"export", ""}, nullptr},
    {"import without a file", {"import"}, nullptr},
    {"import of an empty name", {"import", ""}, nullptr},
    {"delete without --yes",
     {"delete", "2004", "15"},
     nullptr,
     {},
     {},
     {},
     "",
     false,
     false,
     "--yes"},
    {"delete --yes twice", {"delete", "2004", "15", "--yes", "--yes"}, nullptr},
    {"switchover --yes", {"switchover", "--yes"}, "switchover", {}, {}, {}, "", false, true},
    {"switchover without --yes", {"switchover"}, nullptr, {}, {}, {}, "", false, false, "--yes"},
    {"switchover of an operand", {"switchover", "--yes", "B"}, nullptr},
    {"delete of another option", {"delete", "2004", "15", "--force"}, nullptr},
    {"delete of a letter number",
     {"delete", "2004", "1a", "--yes"},
     nullptr,
     {},
     {},
     {},
     "",
     false,
     false,
     "цифр"},
    {"history of an empty number", {"history", "2004", ""}, nullptr},
    {"history of Unicode digits", {"history", "2004", "١٢"}, nullptr},
    {"a year longer than the register holds",
     {"orders", kLongYear},
     nullptr,
     {},
     {},
     {},
     "",
     false,
     false,
     "255 байтів"},
    {"a long year to write", {"write", kLongYear, "1", "a", "b", "c", "d", "e"}, nullptr},
    {"a long year to delete", {"delete", kLongYear, "1", "--yes"}, nullptr},
    {"a 2,000-character year",
     {"show", std::string(2000, '9'), "1"},
     nullptr,
     {},
     {},
     {},
     "",
     false,
     false,
     "255 байтів"},
    {"19 significant digits",
     {"show", "2004", "1234567890123456789"},
     nullptr,
     {},
     {},
     {},
     "",
     false,
     false,
     "18 значущих"},
    {"19 digits to write",
     {"write", "2004", "1234567890123456789", "a", "b", "c", "d", "e"},
     nullptr},
    {"CP1251 text",
     {"write", "2004", "1", "\xCF\xF0\xE8", "b", "c", "d", "e"},
     nullptr,
     {},
     {},
     {},
     "",
     false,
     false,
     "Аргумент 4 не в UTF-8 (байт 0xCF на місці 1)"},
    {"KOI8-U year", {"orders", "\xF2\xA6\xCB"}, nullptr, {}, {}, {}, "", false, false, "UTF-8"},
    {"an overlong slash", {"show", "2004", "\xC0\xAF"}, nullptr},
    {"a surrogate", {"show", "\xED\xA0\x80", "1"}, nullptr},
    {"bad UTF-8 before --help", {"--help", "\xFF"}, nullptr, {}, {}, {}, "", false, false, "UTF-8"},
};

// No name generator is given, so the tests are numbered by the row's position: inserting a row
// shifts the numbers of those after it, which matters to a filter that picks a test by number.
INSTANTIATE_TEST_SUITE_P(Table, Arguments, testing::ValuesIn(kCases));

// The administrator's commands work on the register's files or read and change it whole,
// which a workstation served by a register server does not hold: refused there before
// anything is looked at or opened.
TEST(AdminCommands, areRefusedWhereTheRegisterIsRemote)
{
    const std::string missing = testing::TempDir() + "/nakazy-no-such-server.conf";
    // The last argument, 1, replaces a value the environment may already hold, so the test doesn't
    // depend on how it was started.
    setenv("NAKAZY_SERVER_CONF", missing.c_str(), 1); // named, even missing: a remote register
    // The first element names its type because the loop deduces the list's element type from it;
    // the plain braces after it couldn't supply one, and the loop wouldn't compile.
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
        // Parsing must succeed even with a remote register named, which shows that the refusal
        // below comes from runCommand and not from the parser.
        ASSERT_TRUE(std::holds_alternative<Command>(parsed)) << arguments[0];
        bool opened = false;
        // The flag is set before the throw, so a call is noticed even if the exception is caught
        // on its way out. The return type is written out because a body that only throws would be
        // deduced as void.
        const LinkAccess link = [&opened]() -> ServerLink& {
            opened = true;
            throw std::logic_error("the register was opened");
        };
        std::ostringstream out, err;
        // Needs this exact exit code; the checks below add that standard output stays empty and
        // that the explanation goes to the error stream.
        EXPECT_EQ(runCommand(std::get<Command>(parsed), link, out, err), kExitRefused)
            << arguments[0];
        EXPECT_FALSE(opened) << arguments[0];
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find("сервер реєстру"), std::string::npos) << err.str();
    }
    // The environment belongs to the whole process, so the variable would otherwise still name a
    // remote register for tests that run later.
    unsetenv("NAKAZY_SERVER_CONF");
    // The counterpart of the loop above: these five verbs must stay marked as usable with either
    // kind of register.
    for (const char* name : {"years", "current-year", "orders", "show", "write"})
        EXPECT_EQ(findVerb(name)->reach, Reach::AnyRegister) << name;
}

// The options of import and export, and the register named before the command.
TEST(CommandOptions, areReadWhereverTheyStandOrRefused)
{
    // A row with an error text expects a refusal and its other values are not looked at; a row
    // without one expects a command, with the defaults standing for options that weren't given.
    struct Case
    {
        std::vector<std::string> arguments;
        bool replace = false;
        bool dryRun = false;
        char separator = ',';
        std::string registerFolder = {};
        std::string error = {}; // for a usage error
    };
    // A separator may follow as its own argument or after "=", and the two typed characters \t
    // mean one tab. A "--separator" at the very end has no value and is reported as an empty one,
    // «». In the last row years has no options of its own, so "--dry-run" counts as an operand and
    // the message is about the number of arguments.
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
            // The second argument labels the failure, so each row needs at least two arguments.
            ASSERT_NE(error, nullptr) << c.arguments[1];
            EXPECT_NE(error->message.find(c.error), std::string::npos) << error->message;
            continue;
        }
        const auto* command = std::get_if<Command>(&parsed);
        ASSERT_NE(command, nullptr) << std::get<UsageError>(parsed).message;
        const auto* import = std::get_if<ImportRequest>(&command->arguments);
        const auto* exported = std::get_if<ExportRequest>(&command->arguments);
        ASSERT_TRUE(import || exported) << c.arguments[1];
        // The null check makes this false for an export, so an export row must leave replace and
        // dryRun false.
        EXPECT_EQ(import && import->replace, c.replace) << c.arguments[1];
        EXPECT_EQ(import && import->dryRun, c.dryRun) << c.arguments[1];
        // An import has no separator to read, so the comma that is the column's default stands in
        // for it and the comparison holds.
        EXPECT_EQ(exported ? exported->separator : ',', c.separator) << c.arguments[1];
        EXPECT_EQ(command->registerFolder, c.registerFolder) << c.arguments[1];
    }
}

// A verb with options takes them wherever they stand and refuses any other "--" argument; a
// verb without takes every argument as an operand. Before the verb, only the register's
// options, or --help or --version alone.
TEST(UsageErrors, sayExactlyWhatIsWrong)
{
    // Options aren't counted as operands: "delete 2004 --yes" is told that it gave 1 of 2. With
    // --all, export no longer takes a year, so its range falls from 1–2 to 0–1, and "2004" with
    // "f.csv" makes 2. A single dash doesn't make an option after a verb: "-15" is taken as the
    // number and fails the digit rule, while a bare "--" is refused as an unknown option.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"delete", "2004", "-15", "--yes"}, "НОМЕР має складатися лише з цифр 0-9."},
        {{"delete", "2004", "15", "--yes", "--"},
         "Команда delete не знає параметра «--» (лише --yes)."},
        {{"delete", "2004", "15", "--yes=1"},
         "Команда delete не знає параметра «--yes=1» (лише --yes)."},
        {{"delete", "--yes", "2004", "15", "--yes"}, "Параметр --yes вказано двічі."},
        {{"delete", "2004", "--yes"}, "Команда delete --yes очікує аргументів: 2, а дано 1."},
        {{"import", "--force", "f.csv"},
         "Команда import не знає параметра «--force» (лише --replace і --dry-run)."},
        {{"export", "--separator", ";", "2026", "--separator", ","},
         "Параметр --separator вказано двічі."},
        {{"export", "--all", "2004", "f.csv"},
         "Команда export --all очікує аргументів: від 0 до 1, а дано 2."},
        {{"export", "2026", "--list"},
         "Команда export не знає параметра «--list» (лише --all і "
         "--separator)."},
        {{"switchover", "--yes", "now"},
         "Команда switchover --yes очікує аргументів: 0, а дано 1."},
        {{"promote"},
         "promote робить цей резервний реєстр основним: щоб підтвердити, додайте --yes."},
        {{"replication", "stat"}, "Команда replication знає дію status."},
        {{"replication", "status", "0"}, "«0» після replication status - не кількість секунд."},
        {{"orders", "20\\04\\"}, "Аргумент «20\\04\\»: після «\\» допустимі лише \\, t, r або n."},
        {{"--register=a", "--register", "b", "years"},
         "Реєстр вказують один раз: --register ТЕКА або --server-config ФАЙЛ."},
        {{"--register", "a", "--server-config="}, "Параметр --server-config потребує файлу."},
        {{"--verbose=1", "years"}, "Невідомий параметр «--verbose=1»."},
        {{"-x", "years"}, "Невідомий параметр «-x»."},
        {{"--register", "a", "--", "years"}, "Невідомий параметр «--»."},
        {{"--help=x"}, "Невідомий параметр «--help=x»."},
        {{"-h", "years"}, "Після -h нічого не очікується."},
        {{"--register", "a", "--version"}, "Після --version нічого не очікується."},
        {{"frobnicate"}, "Невідома команда «frobnicate»."},
    };
    for (const auto& [arguments, said] : cases) {
        const auto parsed = parseCommand(arguments);
        const auto* error = std::get_if<UsageError>(&parsed);
        ASSERT_NE(error, nullptr) << said;
        // Compares the whole message, unlike the substring checks in the tests above, so a change
        // of wording in the parser has to be repeated in this table.
        EXPECT_EQ(error->message, said);
    }
}

// promote's --force (a strict pair's promote without the wait for the old primary's lease) goes
// with --yes only.
TEST(PromoteCommand, takesForceBesideItsConfirmation)
{
    const std::pair<std::vector<std::string>, bool> read[] = {
        {{"promote", "--yes"}, false},
        {{"promote", "--force", "--yes"}, true},
    };
    for (const auto& [arguments, force] : read) {
        const auto parsed = parseCommand(arguments);
        const auto* command = std::get_if<Command>(&parsed);
        ASSERT_NE(command, nullptr) << std::get<UsageError>(parsed).message;
        // std::get throws if the command holds another type, and GoogleTest reports that as a
        // failure of this test.
        EXPECT_EQ(std::get<PromoteRequest>(command->arguments).force, force);
    }
    // --force alone doesn't count as confirmation: the message must still ask for --yes.
    const auto unconfirmed = parseCommand({"promote", "--force"});
    ASSERT_TRUE(std::holds_alternative<UsageError>(unconfirmed));
    EXPECT_NE(std::get<UsageError>(unconfirmed).message.find("додайте --yes"), std::string::npos);
    const auto unknown = parseCommand({"promote", "--yes", "--now"});
    ASSERT_TRUE(std::holds_alternative<UsageError>(unknown));
    // Requires the refusal to list both of promote's options, so adding another would change this
    // text.
    EXPECT_NE(std::get<UsageError>(unknown).message.find("(лише --yes і --force)"),
              std::string::npos)
        << std::get<UsageError>(unknown).message;
}

} // namespace
} // namespace nakazy::cli
