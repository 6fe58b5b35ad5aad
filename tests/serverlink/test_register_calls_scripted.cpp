// The register calls and the link's members against a scripted engine: the exact code texts,
// P0 values and number of runs that reach the server.
#include "ScriptedEngine.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/RegisterCallsDetail.h"
#include "serverlink/ServerLink.h"
#include "serverlink/Utf16.h"

#include <gtest/gtest.h>
#include <optional>

namespace nakazy {
namespace {

using test::ScriptedEngine;
using ScriptedRun = ScriptedEngine::Run;
using Runs = std::vector<ScriptedRun>;
using Texts = std::vector<std::u16string>;

// The dot passes P0 by reference in M, which is what lets a routine hand back a changed P0 along
// with its value.
const std::u16string kData = u"$$DATA^NAKAZY(.P0)";
const std::u16string kPipp = u"$$PIPP^NAKAZY(.P0)";
const std::u16string kZapys = u"$$ZAPYS^NAKAZY(.P0)";

// Googletest builds a new fixture for each test, so queue, runs and link members start empty every
// time.
class Scripted : public testing::Test
{
protected:
    // Declared before the link because members are initialised in this order and the link is built
    // from it. The shared pointer lets a test queue answers and read runs while the link uses the
    // same engine.
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    ServerLink link{engine};
};

// ---- the link's members ----

TEST_F(Scripted, resultValueWrittenIsReadBackBeforeAnyRun)
{
    link.setResultValue(u"1");
    EXPECT_EQ(link.ResultValue(), u"1");
    EXPECT_TRUE(engine->runs().empty());
}

// Both answers are queued up front. The second has no P0 and no error, so it shows that P0
// "changed" went from the first run into the second, and that the old report does not linger.
TEST_F(Scripted, aRunFillsTheMembersAndPassesItsP0ToTheNextRun)
{
    link.setP0(u"first");
    engine->queue({u"v1", u"changed", u"report"});
    engine->queue({u"v2"});
    link.RunCode(u"$$A^B(.P0)");
    EXPECT_EQ(link.ResultValue(), u"v1");
    EXPECT_EQ(link.P0(), u"changed");
    EXPECT_EQ(link.ErrorText(), u"report");
    link.RunNow(u"$$C^B(.P0)");
    EXPECT_EQ(link.ResultValue(), u"v2");
    EXPECT_EQ(link.ErrorText(), u"") << "a run without an error clears the report";
    EXPECT_EQ(engine->runs(), (Runs{{u"$$A^B(.P0)", u"first"}, {u"$$C^B(.P0)", u"changed"}}));
}

TEST_F(Scripted, aFailureOfTheLinkLastsUntilTheNextRun)
{
    // The fourth value sets linkFailed. The next answer leaves it false, and that run, not the
    // reading of the flag, is what clears it.
    engine->queue({u"", std::nullopt, u"no register", true});
    engine->queue({u"2"});
    link.RunCode(u"$D(^NAKAZY)");
    EXPECT_TRUE(link.linkFailed());
    EXPECT_EQ(link.ErrorText(), u"no register");
    link.RunCode(u"1+1");
    EXPECT_FALSE(link.linkFailed());
}

TEST_F(Scripted, onlyRunFlagOneRunsCodeText)
{
    // Values around 1 and both ends of the 16-bit range do nothing. Setting 1 twice runs twice, so
    // the flag acts on each write and not on a change of value.
    link.setCodeText(u"1+1");
    for (int flag : {0, 2, -1, 32767, -32768})
        link.setRunFlag(static_cast<std::int16_t>(flag));
    EXPECT_TRUE(engine->runs().empty());
    link.setRunFlag(1);
    link.setRunFlag(1);
    EXPECT_EQ(engine->runs(), (Runs{{u"1+1", u""}, {u"1+1", u""}}));
}

// Traced: RunNow sends "other" and CodeText is still "kept", which the flag then runs; RunCode
// sends "third" and stores it, so the second flag runs "third" again.
TEST_F(Scripted, runNowLeavesCodeTextAndRunCodeSetsIt)
{
    link.setCodeText(u"kept");
    link.RunNow(u"other");
    link.setRunFlag(1);
    link.RunCode(u"third");
    link.setRunFlag(1);
    EXPECT_EQ(engine->runs(),
              (Runs{{u"other", u""}, {u"kept", u""}, {u"third", u""}, {u"third", u""}}));
}

// ---- ListYears ----

TEST_F(Scripted, listYearsOfAnEmptyRegisterMakesOneRun)
{
    link.setResultValue(u""); // the call sets "1" itself before its loop
    link.setP0(u"stale");
    engine->queueValues({u""});
    EXPECT_EQ(ListYears(link), Texts{});
    EXPECT_EQ(engine->runs(), (Runs{{kData, u""}}));
}

// The year answered by one run is the P0 of the next: "" gives 2003, 2003 gives 2004, 2004 gives
// the end.
TEST_F(Scripted, listYearsRunsOncePerYearPlusTheEnd)
{
    engine->queue({u"2003", u"server's own"}); // a P0 left by DATA is overwritten
    engine->queue({u"2004"});
    engine->queue({u""});
    EXPECT_EQ(ListYears(link), (Texts{u"2003", u"2004"}));
    EXPECT_EQ(engine->runs(), (Runs{{kData, u""}, {kData, u"2003"}, {kData, u"2004"}}));
    // The last run went out with P0 "2004" and its answer carries no P0, so this "" can only have
    // been written by the call.
    EXPECT_EQ(link.P0(), u"");
    EXPECT_EQ(link.ResultValue(), u"");
    EXPECT_EQ(link.ErrorText(), u"");
}

TEST_F(Scripted, listYearsGoesOnAfterAnErrorWithAnAnswer)
{
    // Only an empty value ends the loop; a report beside a value does not. The next run's empty
    // report then replaces the warning.
    engine->queue({u"2003", std::nullopt, u"warning"});
    engine->queue({u""});
    EXPECT_EQ(ListYears(link), (Texts{u"2003"}));
    EXPECT_EQ(link.ErrorText(), u"") << "the last run's report stands";
}

TEST_F(Scripted, listYearsEndsAtAFailedRunAndKeepsItsReport)
{
    engine->queue({u"2003"});
    // The empty value ends the list, and no further run follows that would wipe the report.
    // Callers can tell this end from a normal one by ErrorText alone, since the years found so far
    // are returned either way.
    engine->queue({u"", std::nullopt, u"%GTM-E-DBFILERR, nakazy.dat"});
    EXPECT_EQ(ListYears(link), (Texts{u"2003"}));
    EXPECT_EQ(engine->runs().size(), 2u);
    EXPECT_EQ(link.ErrorText(), u"%GTM-E-DBFILERR, nakazy.dat");
}

TEST_F(Scripted, listYearsStopsAtAYearThatComesTwice)
{
    // The third run answers 2003 again. Going on from there would lead to 2004 and round for ever,
    // so the fourth answer is not fetched. None of the answers has an error, so the report comes
    // from the call itself.
    engine->queueValues({u"2003", u"2004", u"2003", u"2004"});
    EXPECT_EQ(ListYears(link), (Texts{u"2003", u"2004"}));
    EXPECT_EQ(engine->runs().size(), 3u);
    EXPECT_NE(link.ErrorText().find(u"2003"), std::u16string::npos) << "the report names the year";
}

TEST_F(Scripted, listYearsStopsAfterItsRunLimit)
{
    // The engine records a run before it asks whenEmpty, so the years are "1", "2", "3" and so on.
    // None repeats, which keeps the check for repeated years out of play and leaves the limit as
    // the only way to stop.
    engine->whenEmpty = [this](const ScriptedRun&) { // a new year every time, never ""
        const std::string year = std::to_string(engine->runs().size());
        return ScriptedEngine::Answer{std::u16string(year.begin(), year.end())};
    };
    EXPECT_EQ(ListYears(link).size(), static_cast<std::size_t>(detail::kMaxYearRuns));
    EXPECT_EQ(engine->runs().size(), static_cast<std::size_t>(detail::kMaxYearRuns));
    EXPECT_NE(link.ErrorText(), u"");
}

// ---- CurrentYear ----

TEST_F(Scripted, currentYearRunsTheDateCodeAtOnce)
{
    // CodeText must survive the call: the flag set afterwards still runs "kept". P0 is neither set
    // nor cleared, so both runs carry "p".
    link.setCodeText(u"kept");
    link.setP0(u"p");
    engine->queueValues({u"2026"});
    EXPECT_EQ(CurrentYear(link), u"2026");
    link.setRunFlag(1);
    EXPECT_EQ(engine->runs(), (Runs{{u"$P($ZD($H),\"/\",3)", u"p"}, {u"kept", u"p"}}));
}

TEST_F(Scripted, currentYearOfAFailedRunIsEmpty)
{
    engine->queue({u"", std::nullopt, u"error"});
    EXPECT_EQ(CurrentYear(link), u"");
}

// ---- ListOrders ----

TEST_F(Scripted, listOrdersOfAYearWithoutOrdersMakesOneRun)
{
    // An empty result left from earlier must not be taken for the end of the list before the first
    // run is made.
    link.setResultValue(u"");
    engine->queueValues({u""});
    EXPECT_TRUE(ListOrders(link, u"2004").empty());
    EXPECT_EQ(engine->runs(), (Runs{{kPipp, u"2004*"}}));
}

// Only the first P0, the year and an asterisk, comes from the call. After that each run sends what
// the previous one left, here c1 to c3, and the number inside the record plays no part in moving
// on.
TEST_F(Scripted, listOrdersWritesP0OnceAndLetsTheServerMoveIt)
{
    engine->queue({u"2004*1*a*b*c*d*e", u"c1"});
    engine->queue({u"2004*2*f*g*h*i*j", u"c2"});
    engine->queue({u"2004*3*k*l*m*n*o", u"c3"});
    engine->queue({u""});
    const std::vector<OrderRow> rows = ListOrders(link, u"2004").rows();
    EXPECT_EQ(rows, (std::vector<OrderRow>{{u"1", {u"a", u"b", u"c", u"d", u"e"}},
                                           {u"2", {u"f", u"g", u"h", u"i", u"j"}},
                                           {u"3", {u"k", u"l", u"m", u"n", u"o"}}}));
    EXPECT_EQ(engine->runs(),
              (Runs{{kPipp, u"2004*"}, {kPipp, u"c1"}, {kPipp, u"c2"}, {kPipp, u"c3"}}));
}

struct RecordCase
{
    // Also used as the test's name suffix, where googletest accepts only letters, digits and
    // underscores, and no duplicates.
    const char* what;
    std::u16string record;
    OrderRow row;
};

// Takes the engine and link from Scripted, so each record form runs against a fresh pair.
class RecordForms : public Scripted, public testing::WithParamInterface<RecordCase>
{
};

TEST_P(RecordForms, giveTheRowThatExtractFieldCuts)
{
    // The empty second answer ends the list after the one record.
    engine->queueValues({GetParam().record, u""});
    EXPECT_EQ(ListOrders(link, u"2004").rows(), std::vector<OrderRow>{GetParam().row});
}

// A record is cut at asterisks: piece 1, the year, is dropped, piece 2 is the number and pieces 3
// to 7 are the columns. In "more", f and g are pieces 8 and 9 and are ignored. "garbage" is all
// piece 1, so its row is blank but still counted. Blanks are not trimmed.
INSTANTIATE_TEST_SUITE_P(
    ListOrders, RecordForms,
    testing::Values(
        RecordCase{"seven", u"2004*15*a*b*c*d*e", {u"15", {u"a", u"b", u"c", u"d", u"e"}}},
        RecordCase{"two", u"2004*15", {u"15", {}}},
        RecordCase{"more", u"2004*15*a*b*c*d*e*f*g", {u"15", {u"a", u"b", u"c", u"d", u"e"}}},
        RecordCase{
            "blanks", u"2004* 15 * a *b*c*d*e ", {u" 15 ", {u" a ", u"b", u"c", u"d", u"e "}}},
        RecordCase{"emptyColumns", u"2004*15*****", {u"15", {}}},
        RecordCase{"noDelimiter", u"garbage", {}}),
    [](const testing::TestParamInfo<RecordCase>& param) { return param.param.what; });

TEST_F(Scripted, listOrdersOfAnEmptyYearStartsFromAnAsterisk)
{
    engine->queueValues({u"*7*a*b*c*d*e", u""});
    EXPECT_EQ(ListOrders(link, u"").size(), 1u);
    EXPECT_EQ(engine->runs().front(), (ScriptedRun{kPipp, u"*"}));
}

TEST_F(Scripted, listOrdersEndsAtAFailedRun)
{
    // The first answer moved P0 to c1, yet the empty value of the second ends the list all the
    // same; the row already read is kept.
    engine->queue({u"2004*1*a*b*c*d*e", u"c1"});
    engine->queue({u"", std::nullopt, u"%GTM-E-UNDEF"});
    EXPECT_EQ(ListOrders(link, u"2004").size(), 1u);
    EXPECT_EQ(link.ErrorText(), u"%GTM-E-UNDEF");
    EXPECT_EQ(engine->runs().size(), 2u);
}

TEST_F(Scripted, listOrdersGoesOnAtARecordAnsweredWithAReport)
{
    // The counterpart of the case above: a record that comes with a report is still a record, so
    // the list reads on until the empty answer.
    engine->queue({u"2004*1*a*b*c*d*e"});
    engine->queue({u"2004*2*f*g*h*i*j", std::nullopt, u"report"});
    engine->queue({u"2004*3*k*l*m*n*o"});
    engine->queue({u""});
    EXPECT_EQ(ListOrders(link, u"2004").size(), 3u);
    EXPECT_EQ(engine->pending(), 0u);
}

TEST_F(Scripted, listOrdersEndsAtALinkFailure)
{
    engine->queue({u"2004*1*a*b*c*d*e"});
    engine->queue({u"", std::nullopt, u"no register", true, LinkFailure::unreachable});
    // Must stay in the queue: the single pending answer shows that no run was tried after the link
    // failed.
    engine->queue({u"2004*3*k*l*m*n*o"});
    EXPECT_EQ(ListOrders(link, u"2004").size(), 1u);
    EXPECT_EQ(link.ErrorText(), u"no register");
    EXPECT_EQ(engine->pending(), 1u);
}

// ---- OrderExists and ReadOrderField ----

TEST_F(Scripted, orderExistsAsksDOfTheOrderNode)
{
    link.setP0(u"untouched");
    link.setResultValue(u"untouched");
    // $D gives 10 for a node that has descendants but no value of its own. The call returns that
    // number as it is and does not reduce it to 1.
    engine->queueValues({u"10"});
    EXPECT_EQ(OrderExists(link, u"2004", u"15"), 10);
    EXPECT_EQ(engine->runs(), (Runs{{u"$D(^NAKAZY(\"2004\",15))", u"untouched"}}));
}

TEST_F(Scripted, readOrderFieldAsksGOfEachField)
{
    Runs expected;
    for (int index = 0; index <= 4; ++index) {
        const std::u16string text = u"поле " + std::u16string(1, char16_t(u'0' + index));
        engine->queueValues({text});
        EXPECT_EQ(ReadOrderField(link, u"2004", u"15", index), text);
        expected.push_back(
            {u"$G(^NAKAZY(\"2004\",15," + std::u16string(1, char16_t(u'0' + index)) + u"))", u""});
    }
    EXPECT_EQ(engine->runs(), expected);
}

// M writes a quote inside a literal as two. The year of a single quote therefore becomes four:
// opening, doubled quote, closing. Left single, it would end the literal and the rest of the year
// would be read as code.
TEST_F(Scripted, aYearWithADoubleQuoteStaysOneLiteral)
{
    engine->queueValues({u"1", u"x"});
    OrderExists(link, u"20\"04", u"15");
    ReadOrderField(link, u"\"", u"15", 2);
    EXPECT_EQ(engine->runs(),
              (Runs{{u"$D(^NAKAZY(\"20\"\"04\",15))", u""}, {u"$G(^NAKAZY(\"\"\"\",15,2))", u""}}));
}

// The number goes into the code text without quotes, so only ASCII digits may pass, at most 18 of
// them after leading zeros. 00012345678901234567890 has 20 left after its three zeros and is
// refused.
TEST_F(Scripted, anUnusableNumberMakesNoRun)
{
    // 19 significant digits: GT.M would round it onto 1234567890123456780's node.
    for (std::u16string number : {u"", u" 12", u"12 ", u"-1", u"1.5", u"1a", u"+1", u"١٢",
                                  u"1234567890123456789", u"00012345678901234567890"}) {
        // A refused number gives the same values as an absent order and an empty field, so the
        // return value alone does not tell them apart.
        EXPECT_EQ(OrderExists(link, u"2004", number), 0);
        EXPECT_EQ(ReadOrderField(link, u"2004", number, 0), u"");
    }
    EXPECT_TRUE(engine->runs().empty());
    // 18 significant digits behind zeros name one order.
    ReadOrderField(link, u"2004", u"000123456789012345678", 0);
    // The zeros are sent as given; they are skipped only for the count.
    EXPECT_EQ(engine->runs(), (Runs{{u"$G(^NAKAZY(\"2004\",000123456789012345678,0))", u""}}));
}

TEST_F(Scripted, anExistenceAnswerThatIsNoNumberCountsZero)
{
    // The whole answer has to be a number: "1x" and " 1" count 0, as if the order did not exist,
    // and no leading part is salvaged.
    struct
    {
        std::u16string answer;
        long expected;
    } cases[] = {{u"", 0}, {u"x", 0}, {u"0", 0}, {u"1", 1}, {u"11", 11}, {u"1x", 0}, {u" 1", 0}};
    for (const auto& c : cases) {
        engine->queueValues({c.answer});
        EXPECT_EQ(OrderExists(link, u"2004", u"15"), c.expected);
    }
}

// ---- WriteOrderField ----

TEST_F(Scripted, writeOrderFieldPassesFivePiecesInP0)
{
    // The five arguments are joined with asterisks in the order given, and all travel in P0; the
    // code text stays the same for every write.
    engine->queueValues({u"1"});
    EXPECT_EQ(WriteOrderField(link, u"2004", u"15", 3, u"abc", u"xyz"), u"1");
    EXPECT_EQ(engine->runs(), (Runs{{kZapys, u"2004*15*3*abc*xyz"}}));
}

TEST_F(Scripted, writeOrderFieldKeepsEmptyPiecesAndSendsWhatItIsGiven)
{
    // Empty pieces keep their asterisks, so "2004*15*0**" still has five pieces. The number " 1x",
    // which OrderExists would refuse without a run, is sent here, because it is data in P0 and not
    // part of the code.
    engine->queueValues({u"0", u"2", u"1"});
    EXPECT_EQ(WriteOrderField(link, u"2004", u"15", 0, u"", u""), u"0");
    EXPECT_EQ(WriteOrderField(link, u"", u"", 4, u"", u""), u"2");
    EXPECT_EQ(WriteOrderField(link, u"2004", u" 1x", 1, u"текст", u"текст"), u"1");
    EXPECT_EQ(
        engine->runs(),
        (Runs{{kZapys, u"2004*15*0**"}, {kZapys, u"**4**"}, {kZapys, u"2004* 1x*1*текст*текст"}}));
}

// The first write leaves "1" in the link. The second must return its own empty answer, since a
// stale "1" would pass for the result of a write that failed.
TEST_F(Scripted, aWriteThatAnswersNothingNeverGivesTheAnswerBefore)
{
    engine->queue({u"1"});
    engine->queue({u"", std::nullopt, u"%GTM-E-TPFAIL"});
    EXPECT_EQ(WriteOrderField(link, u"2004", u"15", 0, u"a", u"b"), u"1");
    EXPECT_EQ(WriteOrderField(link, u"2004", u"15", 1, u"b", u"b"), u"");
    EXPECT_EQ(link.ErrorText(), u"%GTM-E-TPFAIL");
}

} // namespace
} // namespace nakazy

// An empty optional keeps "no number" apart from a real 0. Accepted are an optional sign and
// digits with at most one point, with at least one digit somewhere: ".5" and "1." pass, "." and
// "-" do not, nor does an exponent. The fractions used, 1.5 and 0.5, are exact in binary, so plain
// equality is enough.
TEST(AnswerReading, readsOnlyWholeNumbers)
{
    struct
    {
        std::u16string answer;
        std::optional<double> expected;
    } cases[] = {{u"1", 1},
                 {u"0", 0},
                 {u"11", 11},
                 {u"-2", -2},
                 {u"+1", 1},
                 {u"1.5", 1.5},
                 {u".5", 0.5},
                 {u"1.", 1},
                 {u"0.0", 0},
                 {u"", std::nullopt},
                 {u"x", std::nullopt},
                 {u" 1", std::nullopt},
                 {u"1x", std::nullopt},
                 {u"1e3", std::nullopt},
                 {u".", std::nullopt},
                 {u"-", std::nullopt},
                 {u"1.2.3", std::nullopt},
                 {u"١", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(nakazy::detail::numericAnswer(c.answer), c.expected) << nakazy::toUtf8(c.answer);
}
