// The register calls on the real engine with the real NAKAZY routine on a throw-away register:
// what is written through ZAPYS comes back through $G, $D, PIPP and DATA, and no year or text,
// however it is built, gets run as M code.
#include "inprocess/GtmEngine.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/RegisterCallsDetail.h"
#include "serverlink/ServerLink.h"
#include "serverlink/Utf16.h"
#include "tests/support/TestRegister.h"

#include <array>
#include <ctime>
#include <gtest/gtest.h>

namespace nakazy {
namespace {

using Texts = std::vector<std::u16string>;
using Fields = CardTexts;

// Writes orders through a ServerLink to a real register and reads them back by the other register
// calls, then counts nodes and marks to see what was stored and whether any text ran. The register
// is emptied before each test, so the counts and lists can be exact. One parameterised suite sends
// awkward years and texts through a full round trip; another sends malformed parameters straight
// to ZAPYS. The remaining tests cover length limits, ordering, failing codes, P0 and the current
// year.
const std::u16string kZapys = u"$$ZAPYS^NAKAZY(.P0)";

std::u16string cyrillic(std::size_t length)
{
    // Each letter is one UTF-16 unit, so indexing by unit never splits one, and two bytes in
    // UTF-8: 142 letters go twice through the 66 here and 10 further, and take 284 bytes.
    const std::u16string alphabet =
        u"абвгґдеєжзиіїйклмнопрстуфхцчшщьюяАБВГҐДЕЄЖЗИІЇЙКЛМНОПРСТУФХЦЧШЩЬЮЯ";
    std::u16string text;
    for (std::size_t k = 0; k < length; ++k)
        text += alphabet[k % alphabet.size()];
    return text;
}

long toLong(const std::u16string& text)
{
    // An answer that is not a number counts as 0.
    return static_cast<long>(detail::numericAnswer(text).value_or(0));
}

class RealRegister : public testing::Test
{
protected:
    static void SetUpTestSuite() { test::TestRegister::start(); }
    // A fatal failure here skips the test's body, so no test works on a register that was not
    // emptied.
    void SetUp() override { ASSERT_EQ(test::TestRegister::eval(u"$$RESET^NKZTSL()"), u"1"); }

    // The counts are asked for outside the fixture's link, so they leave its P0, result and error
    // text as the test had them.
    static long storedNodes() { return toLong(test::TestRegister::eval(u"$$COUNT^NKZTSL()")); }
    static long marks() { return toLong(test::TestRegister::eval(u"$$MARKED^NKZTSL()")); }

    // The save's five writes; every answer must be "1".
    void writeOrder(const std::u16string& year, const std::u16string& number, const Fields& fields)
    {
        // fields[1] goes along with every write as the last argument, while only the field at the
        // index is the one being stored.
        for (int index = 0; index <= 4; ++index) {
            EXPECT_EQ(WriteOrderField(link, year, number, index, fields[index], fields[1]), u"1")
                << "field " << index;
            EXPECT_EQ(link.ErrorText(), u"");
        }
    }

    // Each test gets a new link, with its own P0 and error text, on the engine the whole process
    // shares.
    ServerLink link{test::TestRegister::engine()};
};

struct OrderCase
{
    const char* what;
    std::u16string year;
    Fields fields;
};

// GoogleTest finds this by the argument's type and prints the case's name in place of its bytes.
void PrintTo(const OrderCase& c, std::ostream* out)
{
    *out << c.what;
}

class RoundTrip : public RealRegister, public testing::WithParamInterface<OrderCase>
{
};

TEST_P(RoundTrip, whatIsWrittenIsReadBackAndNothingElseRuns)
{
    const OrderCase& c = GetParam();
    EXPECT_EQ(OrderExists(link, c.year, u"15"), 0);
    writeOrder(c.year, u"15", c.fields);

    // 10 is M's $DATA answer for a node that has descendants but no value of its own: the five
    // fields lie one level below the order.
    EXPECT_EQ(OrderExists(link, c.year, u"15"), 10);
    for (int index = 0; index <= 4; ++index)
        EXPECT_EQ(ReadOrderField(link, c.year, u"15", index), c.fields[index]) << "field " << index;
    EXPECT_EQ(ListOrders(link, c.year).rows(), (std::vector<OrderRow>{{u"15", c.fields}}));
    EXPECT_EQ(ListYears(link), Texts{c.year});
    EXPECT_EQ(link.ErrorText(), u"");

    // A sixth node would mean that the extra argument of a write, or a piece of the year, had been
    // stored by itself.
    EXPECT_EQ(storedNodes(), 5) << "exactly the five fields are stored";
    EXPECT_EQ(marks(), 0) << "no part of the year or the texts ran as code";
}

const Fields kPlain{u"Наказ", u"Про відпустку", u"Іваненко", u"01.02.2004", u"ґ"};

INSTANTIATE_TEST_SUITE_P(
    RealEngine, RoundTrip,
    testing::Values(
        OrderCase{"cyrillic", u"2004", kPlain},
        OrderCase{"crlf", u"2004", {u"рядок 1\r\nрядок 2", u"\r\n", u"\n", u"\r", u"a\r\n\r\nb"}},
        OrderCase{"longCyrillic", u"2004", {cyrillic(142), cyrillic(142), cyrillic(100), u"", u""}},
        OrderCase{"emptyFields", u"2004", {u"", u"", u"", u"", u""}},
        OrderCase{"controlCharacters",
                  u"2004",
                  {std::u16string(u"\x01\x02\x07\x1b[2J", 7), u"\t", std::u16string(u"a\0b", 3),
                   u"\x7f", u"\\"}},
        OrderCase{
            "textsLookingLikeCode",
            u"2004",
            {u"\")) halt ;", u"$$MARK^NKZTSL()", u"\"_$$MARK^NKZTSL()_\"", u"@P0", u"\"\"\"\""}},
        OrderCase{"yearWithQuote", u"20\"04", kPlain}, OrderCase{"yearOnlyQuotes", u"\"\"", kPlain},
        OrderCase{"yearCyrillic", u"двотисячний", kPlain},
        OrderCase{"yearWithCrLf", u"20\r\n04", kPlain},
        OrderCase{"yearWithControl",
                  u"20\x01\x07"
                  u"04",
                  kPlain},
        OrderCase{"yearWrite", u"2004\") write \"x", kPlain},
        OrderCase{"yearHalt", u"2004\",1)) halt ;", kPlain},
        OrderCase{"yearConcatenation", u"\"_$$MARK^NKZTSL()_\"", kPlain},
        OrderCase{"yearExtraSubscript", u"2004\",$$MARK^NKZTSL()) ;", kPlain},
        OrderCase{"yearPreDoubled", u"2004\"\"),$$MARK^NKZTSL(),(\"\"", kPlain},
        OrderCase{"yearIndirection", u"@P0", kPlain}),
    [](const testing::TestParamInfo<OrderCase>& param) { return param.param.what; });

// The trace that the round trip relies on does see a code that runs.
// The longest field a record holds (the longest M string less the year, the number and the
// record's six delimiters) is written and then replaced through the link, the history keeping
// both texts in the same transactions; one byte more is refused.
TEST_F(RealRegister, theLongestFieldIsWrittenAndReplaced)
{
    const std::size_t longest = (std::size_t{1} << 20) - 4 - 1 - 6;
    for (const char16_t letter : {u'a', u'b'}) {
        const std::u16string text(longest, letter);
        EXPECT_EQ(writeOrderCard(link, u"2026", u"1", {text, u"", u"", u"", u""}).verdict,
                  SaveVerdict::Written)
            << toUtf8(link.ErrorText());
        EXPECT_EQ(ReadOrderField(link, u"2026", u"1", 0), text);
    }
    const SaveOutcome tooLong = writeOrderCard(
        link, u"2026", u"1", {std::u16string(longest + 1, u'c'), u"", u"", u"", u""});
    EXPECT_EQ(tooLong.verdict, SaveVerdict::Refused);
    EXPECT_EQ(tooLong.lastIndex, 0) << "the fields so far already pass the longest string";
    EXPECT_NE(toUtf8(link.ErrorText()).find("(TOOLONG)"), std::string::npos)
        << toUtf8(link.ErrorText());
    EXPECT_EQ(ReadOrderField(link, u"2026", u"1", 0), std::u16string(longest, u'b'));
}

// Shows that the mark count moves when MARK runs; without this, the zero marks of the round trip
// would prove nothing.
TEST_F(RealRegister, theTraceSeesACodeThatRuns)
{
    link.RunCode(u"$$MARK^NKZTSL()");
    EXPECT_EQ(marks(), 1);
}

TEST_F(RealRegister, listOrdersGivesNumericOrderAndYearsTheirCollation)
{
    // Written out of order on purpose: as text they would come back as 10, 100, 2.
    for (const char16_t* number : {u"100", u"2", u"10"})
        writeOrder(u"2004", number, {number, u"", u"", u"", u""});
    writeOrder(u"abc", u"1", kPlain);
    writeOrder(u"2003", u"007", kPlain); // stored under the number 7

    Texts numbers;
    for (const OrderRow& row : ListOrders(link, u"2004").rows())
        numbers.push_back(row.Number);
    EXPECT_EQ(numbers, (Texts{u"2", u"10", u"100"}));
    EXPECT_EQ(ListOrders(link, u"2003").rows(), (std::vector<OrderRow>{{u"7", kPlain}}));
    // An empty year and a year without orders both give an empty list.
    EXPECT_TRUE(ListOrders(link, u"").empty());
    EXPECT_TRUE(ListOrders(link, u"1999").empty());
    // M's collation puts numeric subscripts before text, so abc comes last.
    EXPECT_EQ(ListYears(link), (Texts{u"2003", u"2004", u"abc"}));
    EXPECT_EQ(OrderExists(link, u"2003", u"7"), 10);
    EXPECT_EQ(ReadOrderField(link, u"2003", u"7", 1), kPlain[1]);
}

struct RefusalCase
{
    const char* what;
    std::u16string parameter;
    std::u16string rule; // the rule the report names
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.what;
}

class ZapysRefusal : public RealRegister, public testing::WithParamInterface<RefusalCase>
{
};

// Sets P0 and runs ZAPYS directly, because WriteOrderField builds its own parameter and could not
// send one with too few pieces.
TEST_P(ZapysRefusal, answersZeroStoresNothingAndSaysWhichRuleRefused)
{
    link.setP0(GetParam().parameter);
    // Cleared first, so that the "0" below can only come from this run.
    link.setResultValue(u"");
    link.RunCode(kZapys);
    EXPECT_EQ(link.ResultValue(), u"0");
    // The brackets make the match exact: (YEAR) is not found in a report that names (YEARLONG).
    EXPECT_NE(link.ErrorText().find(u"(" + GetParam().rule + u")"), std::u16string::npos)
        << testing::PrintToString(link.ErrorText());
    // A refusal is an answer of the register, so the link itself must not count as failed.
    EXPECT_FALSE(link.linkFailed());
    EXPECT_EQ(storedNodes(), 0);
    EXPECT_TRUE(ListYears(link).empty());
}

INSTANTIATE_TEST_SUITE_P(
    RealEngine, ZapysRefusal,
    testing::Values(RefusalCase{"fourPieces", u"2004*15*0*abc", u"PIECES"},
                    RefusalCase{"sixPieces", u"2004*15*0*a*b*c", u"PIECES"},
                    RefusalCase{"onePiece", u"2004", u"PIECES"},
                    RefusalCase{"empty", u"", u"PIECES"},
                    RefusalCase{"emptyYear", u"*15*0*abc*x", u"YEAR"},
                    RefusalCase{"yearTooLong", std::u16string(256, u'y') + u"*15*0*abc*x",
                                u"YEARLONG"},
                    RefusalCase{"emptyNumber", u"2004**0*abc*x", u"NUMBER"},
                    RefusalCase{"numberWithLetter", u"2004*1a*0*abc*x", u"NUMBER"},
                    RefusalCase{"numberWithBlank", u"2004* 15*0*abc*x", u"NUMBER"},
                    RefusalCase{"negativeNumber", u"2004*-15*0*abc*x", u"NUMBER"},
                    RefusalCase{"numberWithPoint", u"2004*1.5*0*abc*x", u"NUMBER"},
                    RefusalCase{"numberTooLong", u"2004*1234567890123456789*0*abc*x", u"NUMBER"},
                    RefusalCase{"indexFive", u"2004*15*5*abc*x", u"INDEX"},
                    RefusalCase{"indexLetter", u"2004*15*a*abc*x", u"INDEX"},
                    RefusalCase{"indexTwoDigits", u"2004*15*12*abc*x", u"INDEX"},
                    RefusalCase{"indexEmpty", u"2004*15**abc*x", u"INDEX"},
                    RefusalCase{"indexNegative", u"2004*15*-1*abc*x", u"INDEX"},
                    RefusalCase{"yearOfBlanks", u"   *15*0*abc*x", u"YEAR"},
                    RefusalCase{"aFieldAlone", u"2004*15*2*abc*x", u"NOSAVE"},
                    RefusalCase{"aLastFieldAlone", u"2004*15*4*abc*x", u"NOSAVE"}),
    [](const testing::TestParamInfo<RefusalCase>& param) { return param.param.what; });

// A save takes a year without the blanks about it, so that none makes a year of its own that
// looks like another; a year the register holds with blanks is read and written as it is.
TEST_F(RealRegister, aSaveTrimsTheBlanksAboutAYearTheRegisterDoesNotHoldSo)
{
    writeOrder(u" 2004  ", u"15", kPlain);
    EXPECT_EQ(OrderExists(link, u"2004", u"15"), 10);
    EXPECT_EQ(ReadOrderField(link, u"2004", u"15", 1), kPlain[1]);
    EXPECT_EQ(OrderExists(link, u" 2004  ", u"15"), 0);

    test::TestRegister::put(u"2003 ", u"1", 0, u"старе");
    writeOrder(u"2003 ", u"1", kPlain);
    EXPECT_EQ(ReadOrderField(link, u"2003 ", u"1", 0), kPlain[0]);
    EXPECT_EQ(ListYears(link), (Texts{u"2004", u"2003 "}));

    // The card of "2004 " showed nothing of order 2004/15: its save does not go over it.
    EXPECT_EQ(writeOrderCard(link, u"2004 ", u"15", {u"чуже", u"", u"", u"", u""}).verdict,
              SaveVerdict::Refused);
    EXPECT_NE(toUtf8(link.ErrorText()).find("(YEARBLANK)"), std::string::npos)
        << toUtf8(link.ErrorText());
    EXPECT_EQ(ReadOrderField(link, u"2004", u"15", 0), kPlain[0]);
}

TEST_F(RealRegister, writeOrderFieldIsRefusedForTextsThatHoldTheDelimiter)
{
    // Joined with asterisks, a text a*b would give 2004*15*0*a*b*, six pieces in place of five,
    // and the pieces after it would shift.
    EXPECT_EQ(WriteOrderField(link, u"2004", u"15", 0, u"a*b", u""), u"0");
    EXPECT_EQ(WriteOrderField(link, u"2004", u"15", 0, u"", u"a*b"), u"0");
    EXPECT_EQ(WriteOrderField(link, u"20*04", u"15", 0, u"", u""), u"0");
    EXPECT_EQ(WriteOrderField(link, u"", u"15", 0, u"x", u""), u"0");
    // The trailing blank is refused, not trimmed.
    EXPECT_EQ(WriteOrderField(link, u"2004", u"12 ", 0, u"x", u""), u"0");
    EXPECT_EQ(storedNodes(), 0);
}

TEST_F(RealRegister, aFailingCodeGivesAReportAndTheNextRunWorks)
{
    // The codes fail in different ways: while running, on a missing label, routine or global, on
    // syntax, and on a parameter left out.
    for (const char16_t* code : {u"1/0", u"$$NOSUCH^NAKAZY(.P0)", u"$$X^NOSUCHROUTINE", u"1+",
                                 u"^NOSUCHGLOBAL", u"$$ZAPYS^NAKAZY()"}) {
        link.setP0(u"keep");
        link.RunCode(code);
        EXPECT_EQ(link.ResultValue(), u"")
            << "code " << testing::PrintToString(std::u16string(code));
        EXPECT_NE(link.ErrorText(), u"");
        EXPECT_EQ(link.P0(), u"keep");
        // The register is empty, so DATA finds no year and answers with an empty text; the empty
        // error text shows that the earlier report was cleared.
        link.RunCode(u"$$DATA^NAKAZY(.P0)");
        EXPECT_EQ(link.ErrorText(), u"");
        EXPECT_EQ(link.ResultValue(), u"");
        link.RunCode(u"1+2");
        EXPECT_EQ(link.ResultValue(), u"3");
    }
}

TEST_F(RealRegister, aRunChangingP0PassesItOn)
{
    link.setP0(u"2004*");
    writeOrder(u"2004", u"1", kPlain);
    writeOrder(u"2004", u"2", kPlain);
    // Set again after the writes, so the walk starts at the year whatever they left in P0. Each
    // PIPP call then moves P0 to the order it found, from 2004* to 2004*1, and the next call goes
    // on from there.
    link.setP0(u"2004*");
    link.RunCode(u"$$PIPP^NAKAZY(.P0)");
    EXPECT_EQ(link.P0(), u"2004*1");
    link.RunCode(u"$$PIPP^NAKAZY(.P0)");
    EXPECT_EQ(link.ResultValue().substr(0, 7), u"2004*2*");
}

TEST_F(RealRegister, currentYearIsTheServersFourDigitYear)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900, so 126 stands for 2026. Local time is used because the answer
    // comes from the server's local date.
    const std::string year = std::to_string(local.tm_year + 1900);
    EXPECT_EQ(CurrentYear(link), std::u16string(year.begin(), year.end()));
    EXPECT_EQ(link.ErrorText(), u"");
}

} // namespace
} // namespace nakazy
