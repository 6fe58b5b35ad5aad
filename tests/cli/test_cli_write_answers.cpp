// nakazy-cli write against a stand-in ZAPYS that answers what each case asks: where the
// writes stop, what reaches the server, and the exit code.
#include "CliProcess.h"
#include "serverlink/Utf16.h"
#include "tests/support/TestRegister.h"

#include <gtest/gtest.h>

namespace nakazy {
namespace {

// One row of the table: which fields get a set answer, then how many writes must reach the server
// and how the program must exit. A field with no entry counts as answered 1.
struct AnswerCase
{
    const char* what;
    std::vector<std::pair<int, std::u16string>> answers; // index -> ZAPYS's answer
    std::size_t writes;
    int exitCode;
};

// GoogleTest finds this by argument-dependent lookup; without it a failed case would be shown as
// raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* out)
{
    *out << c.what;
}

class CliWrite : public testing::TestWithParam<AnswerCase>
{
protected:
    static void SetUpTestSuite() { test::TestRegister::start(); }
    // A fatal failure here skips the test body, so no case runs on a stub that did not confirm its
    // reset.
    void SetUp() override { ASSERT_EQ(test::TestRegister::eval(u"$$RESET^NKZTSTUB()"), u"1"); }
};

TEST_P(CliWrite, stopsAtTheFirstRefusalAndExitsOnTheLastAnswer)
{
    const AnswerCase& c = GetParam();
    // The index is sent as one digit, so {2, "0"} goes out as "2*0".
    for (const auto& [index, answer] : c.answers)
        test::TestRegister::eval(u"$$ANSWER^NKZTSTUB(P0)",
                                 std::u16string(1, char16_t(u'0' + index)) + u"*" + answer);

    const auto result = test::runCli({"write", "2004", "  12 ", "Т0", "Т1", "Т2", "Т3", "Т4"});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(result.out, c.exitCode == 0 ? "ЗАПИСАНО !\n" : "");

    std::u16string expected;
    for (std::size_t index = 0; index < c.writes; ++index) {
        if (index > 0)
            expected += u'|';
        // Kept as a char16_t: adding it straight to a literal would move a pointer, hence the
        // one-character string below. Three writes give
        // "2004*12*0*Т0*Т1|2004*12*1*Т1*Т1|2004*12*2*Т2*Т1": the year, the number without its
        // spaces, the index, that field's text, and field 1's text every time.
        const char16_t digit = char16_t(u'0' + index);
        expected += u"2004*12*" + std::u16string(1, digit) + u"*Т" + digit + u"*Т1";
    }
    EXPECT_EQ(test::TestRegister::eval(u"$$CALLS^NKZTSTUB()"), expected);
}

// Before the last field a 2 lets the writes go on, while 0, text or an empty answer stops them, so
// a stop at index 2 means 3 writes. The last field must be answered exactly 1.
INSTANTIATE_TEST_SUITE_P(Answers, CliWrite,
                         testing::Values(AnswerCase{"allOne", {}, 5, 0},
                                         AnswerCase{"zeroAtFieldTwo", {{2, u"0"}}, 3, 1},
                                         AnswerCase{"zeroAtFieldZero", {{0, u"0"}}, 1, 1},
                                         AnswerCase{"notANumberAtFieldZero", {{0, u"x"}}, 1, 1},
                                         AnswerCase{"emptyAtFieldOne", {{1, u""}}, 2, 1},
                                         AnswerCase{"twoGoesOn", {{3, u"2"}}, 5, 0},
                                         AnswerCase{"lastAnswerTwo", {{4, u"2"}}, 5, 1},
                                         AnswerCase{"lastAnswerZero", {{4, u"0"}}, 5, 1}),
                         [](const testing::TestParamInfo<AnswerCase>& param) {
                             return param.param.what;
                         });

// A plain TEST has no fixture, so it starts and resets the register itself.
TEST(CliWriteReport, theLastWritesReportGoesToStandardError)
{
    test::TestRegister::start();
    ASSERT_EQ(test::TestRegister::eval(u"$$RESET^NKZTSTUB()"), u"1");
    test::TestRegister::eval(u"$$ANSWER^NKZTSTUB(P0)", u"1*ERR");
    const auto result = test::runCli({"write", "2004", "12", "a", "b", "c", "d", "e"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("DIVZERO"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("НЕ ЗАПИСАНО"), std::string::npos) << result.err;
    // The write that failed is in the list too, and nothing follows it.
    EXPECT_EQ(test::TestRegister::eval(u"$$CALLS^NKZTSTUB()"), u"2004*12*0*a*b|2004*12*1*b*b");
}

} // namespace
} // namespace nakazy
