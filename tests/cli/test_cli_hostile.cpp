// Hostile years, numbers and texts given to nakazy-cli: no code of theirs runs, nothing
// crashes, and every refusal says what is wrong in words (never a bare engine report).
#include "CliProcess.h"
#include "gtm/Environment.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/ServerLink.h"
#include "serverlink/Utf16.h"
#include "tests/support/TestRegister.h"

#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>

namespace nakazy {
namespace {

using test::runCli;
using test::runProgram;
namespace fs = std::filesystem;

// Code that, were it ever run, leaves a file behind.
std::string payload()
{
    static const std::string marker = test::TestRegister::folder() + "/code-ran";
    return "$ZSYSTEM(\"touch " + marker + "\")";
}

std::string markerPath()
{
    return test::TestRegister::folder() + "/code-ran";
}

struct HostileCase
{
    const char* what;
    std::vector<std::string> arguments;
    int exitCode;
    std::string says = {}; // what standard error must hold ("" for no check)
};

void PrintTo(const HostileCase& c, std::ostream* out)
{
    *out << c.what;
}

std::vector<std::string> write(const std::string& year, const std::string& number,
                               const std::string& text = "т")
{
    return {"write", year, number, text, "т1", text, "", text};
}

// The largest text one argument can carry on Linux (MAX_ARG_STRLEN is 128 KiB with its NUL).
const std::string kLongestArgument(131071, 'a');

std::vector<HostileCase> cases()
{
    const std::string code = payload();
    return {
        {"a year of quotes and code is stored as a text", write("2004\")_" + code + "_(\"", "1"),
         0},
        {"a year that closes the reference", write("2004\"),1)_" + code + ";", "1"), 0},
        {"code as a text is stored as a text", write("2004", "2", code), 0},
        {"code in the number is refused by the number rule", write("2004", "1)_" + code), 1,
         "(NUMBER)"},
        {"an underscore number", write("2004", "1_1"), 1, "(NUMBER)"},
        {"a comma number", write("2004", "1,2"), 1, "(NUMBER)"},
        {"an exponent number", write("2004", "1E3"), 1, "(NUMBER)"},
        {"a signed number", write("2004", "+1"), 1, "(NUMBER)"},
        {"Arabic-Indic digits", write("2004", "١٢٣"), 1, "(NUMBER)"},
        {"fullwidth digits", write("2004", "１２"), 1, "(NUMBER)"},
        {"an underscore year", write("_", "3"), 0},
        {"a comma year", write("2004,1", "3"), 0},
        {"a year of one quote", write("\"", "3"), 0},
        {"control characters", write("\\t\x01\x1B[31m", "4", "\x07\x7F\\r\\n\x1F"), 0},
        {"a star in a text", write("2004", "5", "a*b"), 1, "\"*\""},
        {"texts as long as an argument can be", write("2004", "6", kLongestArgument), 0},
        {"CP1251 text", write("2004", "7", "\xCF\xF0\xE8\xEA\xE0\xE7"), 2, "не в UTF-8"},
        {"KOI8-U year", write("\xF0\xD2\xC9", "7"), 2, "не в UTF-8"},
        {"a cut UTF-8 sequence", write("2004", "7", "кін\xD1"), 2, "не в UTF-8"},
        {"a 2,000-character year", write(std::string(2000, '9'), "1"), 2, "255 байтів"},
        {"19 digits", write("2004", "9999999999999999999"), 2, "18 значущих"},
        {"show of code in the number", {"show", "2004", "1)_" + code}, 0},
        {"show of code in the year", {"show", "2004\")_" + code + "_(\"", "1"}, 0},
        {"orders of code in the year", {"orders", "\")_" + code + "_(\""}, 0},
        {"history of code in the year", {"history", "\")_" + code + "_(\"", "1"}, 0},
        {"delete of code in the year",
         {"delete", "\")_" + code + "_(\"", "1", "--yes"},
         1,
         "(NOORDER)"},
        {"delete of code in the number", {"delete", "2004", code, "--yes"}, 2, "цифр"},
        {"export of code in the year", {"export", "\")_" + code + "_(\""}, 0},
        {"history of Unicode digits", {"history", "2004", "١"}, 2, "цифр"},
    };
}

class CliHostile : public testing::TestWithParam<HostileCase>
{
protected:
    static void SetUpTestSuite() { test::TestRegister::start(); }
    void SetUp() override { test::TestRegister::clear(); }
};

TEST_P(CliHostile, runsNoCodeAndSaysWhatIsWrong)
{
    const HostileCase& c = GetParam();
    const auto result = runCli(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_FALSE(fs::exists(markerPath())) << "the argument's code ran";
    EXPECT_EQ(result.err.find("%GTM-"), std::string::npos) << result.err;
    if (c.exitCode != 0) {
        EXPECT_FALSE(result.err.empty());
    }
    if (!c.says.empty()) {
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
    if (c.arguments[0] == "write" && c.exitCode == 2) {
        EXPECT_EQ(test::TestRegister::eval(u"$D(^NAKAZY)"), u"0") << "nothing stored";
    }
    if (c.arguments[0] != "write" || c.exitCode != 0)
        return;
    // What was written is read back as it was given (show prints it escaped as it was typed).
    const auto shown = runCli({"show", c.arguments[1], c.arguments[2]});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    std::string expected;
    for (std::size_t k = 3; k < 8; ++k)
        expected += c.arguments[k] + "\n";
    EXPECT_TRUE(shown.out == expected) << shown.out.substr(0, 200);
    EXPECT_FALSE(fs::exists(markerPath()));
}

INSTANTIATE_TEST_SUITE_P(Table, CliHostile, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<HostileCase>& param) {
                             std::string name;
                             for (const char c : std::string(param.param.what))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

class CliRefusalRule : public testing::Test
{
protected:
    static void SetUpTestSuite() { test::TestRegister::start(); }
    void SetUp() override { test::TestRegister::clear(); }

    static int mupip(const std::vector<std::string>& arguments)
    {
        return runProgram(gtmDistFolder() + "/mupip", arguments).exitCode;
    }
};

TEST_F(CliRefusalRule, aWriteTheRegisterRefusesNamesTheRule)
{
    // A field of 1,000,000 bytes written by other means is replaced with the rest of the order:
    // a save's five texts are weighed together, not beside the ones they replace.
    test::TestRegister::put(u"2004", u"8", 4, std::u16string(1000000, u'x'));
    auto result = runCli(write("2004", "8", kLongestArgument));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    result = runCli({"orders", "2004"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "8\t" + kLongestArgument + "\tт1\t" + kLongestArgument + "\t\t" +
                              kLongestArgument + "\n");

    // The journal switched off while a program runs (that program's start is past): its writes
    // are refused, naming the rule. The next program's start turns the journal on again, and
    // its write is made.
    ASSERT_EQ(mupip({"set", "-journal=enable,off", "-region", "DEFAULT"}), 0);
    ServerLink running(test::TestRegister::engine());
    EXPECT_EQ(WriteOrderField(running, u"2004", u"9", 0, u"т", u"т1"), u"0");
    EXPECT_NE(toUtf8(running.ErrorText()).find("(JOURNAL)"), std::string::npos)
        << toUtf8(running.ErrorText());
    result = runCli(write("2004", "9"));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("знову ввімкнено"), std::string::npos) << result.err;

    ASSERT_EQ(mupip({"freeze", "-on", "DEFAULT"}), 0);
    result = runCli(write("2004", "9"));
    const auto deleted = runCli({"delete", "2004", "8", "--yes"});
    ASSERT_EQ(mupip({"freeze", "-off", "DEFAULT"}), 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("(FROZEN)"), std::string::npos) << result.err;
    EXPECT_EQ(deleted.exitCode, 1);
    EXPECT_NE(deleted.err.find("(FROZEN)"), std::string::npos) << deleted.err;

    result = runCli(write("2004", "9"));
    EXPECT_EQ(result.exitCode, 0) << "written once thawed: " << result.err;
}

} // namespace
} // namespace nakazy
