// The programs' one command-line reader: options anywhere (or up to a command), an operand
// whatever it begins with, the bytes as given, each problem in words; and a settings file
// under the command line, its faults told with the file and line.
#include "wire/CommandLine.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace nakazy::options {
namespace {

// The members are the name, whether it takes a value, a one-letter spelling, and whether only the
// command line may give it. "config" sets the last, so a settings file that names it is refused
// below; "yes" is refused there too.
constexpr Option kOptions[] = {
    {"register", true}, {"yes"}, {"help", false, 'h'}, {"config", true, 0, true}};

// "name=value" for each option and the operands, or the problem's words.
std::string read(const std::vector<std::string>& arguments, Operands operands = Operands::Anywhere)
{
    // The reader returns either a Problem or a CommandLine, so one string can stand for both
    // outcomes in the table of cases.
    const auto parsed = parseCommandLine(kOptions, arguments, operands);
    if (const auto* problem = std::get_if<Problem>(&parsed))
        return problem->message() + " [" + problem->argument + "]";
    // An option adds a space after itself and an operand one before, so {"--register", "a", "b"}
    // reads "--register=a | b" and a line without operands ends at the bar.
    std::string text;
    for (const Given& given : std::get<CommandLine>(parsed).options)
        text += given.spelling + "=" + given.value + " ";
    text += "|";
    for (const std::string& operand : std::get<CommandLine>(parsed).operands)
        text += " " + operand;
    return text;
}

TEST(CommandLine, readsOptionsAndOperandsAsGiven)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
        std::string read;
        Operands operands = Operands::Anywhere;
    };
    // An option that needs a value takes the next argument whatever it looks like, so "--yes" can
    // be a value. "--" ends nothing and stays an operand, as do "-hh" and "--h", for neither is a
    // known spelling.
    const Case cases[] = {
        {"a value after its option", {"--register", "a", "b"}, "--register=a | b"},
        {"a value after =", {"b", "--register=a=c"}, "--register=a=c | b"},
        {"an empty value", {"--register="}, "--register= |"},
        {"a value that looks like an option", {"--register", "--yes"}, "--register=--yes |"},
        {"a value that begins with a dash", {"--register", "-x"}, "--register=-x |"},
        {"operands that begin with a dash",
         {"-15", "--yes", "-", "--", "-hh", "--h", "-h"},
         "--yes= -h= | -15 - -- -hh --h"},
        {"bytes of another encoding",
         {"--register=\xCF\xF0", "\xFF"},
         "--register=\xCF\xF0 | \xFF"},
        {"the options up to a command",
         {"--register", "a", "years", "--yes", "-h", "--verbose"},
         "--register=a | years --yes -h --verbose",
         Operands::EndOptions},
        {"an unknown option",
         {"a", "--verbose=1", "--x"},
         "Невідомий параметр «--verbose». [--verbose=1]"},
        {"a missing value",
         {"--yes", "--register"},
         "Параметр --register потребує значення. [--register]"},
        {"a flag with a value", {"--yes=1"}, "Параметр --yes не приймає значення. [--yes=1]"},
        {"an option twice",
         {"--register", "a", "--register=b"},
         "Параметр --register вказано двічі. [--register]"},
        {"one option spelled two ways", {"-h", "--help"}, "Параметр --help вказано двічі. [-h]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.arguments, c.operands), c.read) << c.what;
}

class SettingsUnderTheCommandLine : public testing::Test
{
protected:
    void SetUp() override
    {
        file_ = (std::filesystem::path(testing::TempDir()) / "command-line.conf").string();
    }
    void TearDown() override { std::filesystem::remove(file_); }

    // Lays a settings file of `text` under `line`; "" when it was taken, else the reason. The
    // temporary stream closes at the end of its statement, so the file is whole before it is read.
    std::string added(const std::string& text, CommandLine& line) const
    {
        std::ofstream(file_) << text;
        const Status status = addSettingsFile(line, kOptions, file_);
        return status ? "" : status.why();
    }

    std::string file_;
};

TEST_F(SettingsUnderTheCommandLine, giveOnlyWhatTheCommandLineDoesNot)
{
    CommandLine line = std::get<CommandLine>(parseCommandLine(kOptions, {"--yes"}));
    EXPECT_EQ(added("# a comment\nregister = /srv/a b #1\n", line), "");
    ASSERT_NE(line.find("register"), nullptr);
    EXPECT_EQ(line.find("register")->value, "/srv/a b #1");
    EXPECT_EQ(line.find("register")->place, file_ + ":2");
    EXPECT_EQ(toldAt(*line.find("register"), "Погано."), file_ + ":2: Погано.");

    // What the command line gave wins without a complaint, and its empty place tells it from a
    // value read from a file.
    CommandLine given = std::get<CommandLine>(parseCommandLine(kOptions, {"--register", "x"}));
    EXPECT_EQ(added("register = y\n", given), "");
    EXPECT_EQ(given.find("register")->value, "x");
    EXPECT_EQ(given.find("register")->place, "");
}

TEST_F(SettingsUnderTheCommandLine, refuseWhatNoSettingMayBeWithItsPlace)
{
    const std::pair<std::string, std::string> cases[] = {
        {"register = a\nverbose = 1\n", ":2: Невідомий параметр «--verbose»."},
        {"yes = 1\n", ":1: «yes» задають лише в командному рядку."},
        {"config = other.conf\n", ":1: «config» задають лише в командному рядку."},
        {"register = a\n\nregister = b\n", ":3: «register» уже задано в рядку 1."},
        {"[server]\n", ":1: рядок не має вигляду «назва = значення»."},
        {std::string("register = /srv/a\0/etc\n", 23),
         ":1: значення «register» містить нульовий байт (NUL), який непомітно обрізав би його."},
    };
    for (const auto& [text, said] : cases) {
        // A fresh line for each text, so that no setting of an earlier case counts as already
        // given.
        CommandLine line;
        EXPECT_EQ(added(text, line), file_ + said) << text;
    }
}

} // namespace
} // namespace nakazy::options
