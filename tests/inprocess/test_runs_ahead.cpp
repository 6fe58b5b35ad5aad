// The runs GT.M in process makes ahead (a listing's next PIPP runs, an order's five field reads,
// in one call-in) answer exactly as the same runs made one by one: the same values, P0 and
// reports, the same last run; they are made in few call-ins; and any other run, a write above
// all, drops them, so that what follows it reads the register afresh.
#include "inprocess/GtmEngine.h"
#include "serverlink/CodeShape.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/RunsAhead.h"
#include "serverlink/Utf16.h"
#include "tests/support/TestRegister.h"

#include <array>
#include <gtest/gtest.h>

namespace nakazy {
namespace {

using test::TestRegister;

constexpr std::string_view kListing = "$$PIPP^NAKAZY(.P0)";

struct MadeRun
{
    std::string value, p0, error;
    bool linkFailed = false;
    bool operator==(const MadeRun&) const = default;
};

void PrintTo(const MadeRun& run, std::ostream* out)
{
    *out << "value " << testing::PrintToString(run.value.substr(0, 80)) << " (" << run.value.size()
         << " bytes), P0 " << testing::PrintToString(run.p0) << ", error "
         << testing::PrintToString(run.error) << (run.linkFailed ? ", link failed" : "");
}

GtmEngine& engine()
{
    return *TestRegister::engine();
}

// Through the engine as the link runs it: served from the runs made ahead where it can be.
MadeRun asLinked(std::string_view code, std::string_view p0)
{
    const Utf8RunOutcome outcome = engine().runUtf8(code, p0);
    return {std::string(outcome.value), std::string(outcome.p0), std::string(outcome.error),
            outcome.linkFailed};
}

// The same run alone: its shape's entry, one call-in, nothing made ahead.
MadeRun alone(std::string_view code, std::string_view p0)
{
    const GtmEngine::RunnerOutcome outcome = engine().callShape(recogniseCode(code), p0);
    EXPECT_EQ(outcome.status, 0) << code;
    return {std::string(outcome.value), std::string(outcome.p0), std::string(outcome.error), false};
}

// A save's five writes through the engine as the link makes them, on order "year*number";
// their answers, joined.
std::string savedAsLinked(const std::string& order,
                          const std::array<std::string, kFieldCount>& texts)
{
    std::string answers;
    for (int index = 0; index < kFieldCount; ++index)
        answers += asLinked("$$ZAPYS^NAKAZY(.P0)", order + "*" + std::to_string(index) + "*" +
                                                       texts[index] + "*" + texts[1])
                       .value;
    return answers;
}

using RunWay = MadeRun (*)(std::string_view, std::string_view);

// A listing's runs from `p0` to the one that answers "" or fails, as the register calls make them.
std::vector<MadeRun> listing(RunWay way, const std::string& p0)
{
    std::vector<MadeRun> runs{way(kListing, p0)};
    while (runs.back().error.empty() && !runs.back().value.empty() && runs.size() < 5000)
        runs.push_back(way(kListing, runs.back().p0));
    return runs;
}

// A card's load: the existence test, then the reads of fields 0 to 4 whatever it answered.
std::vector<MadeRun> cardLoad(RunWay way, const std::string& existsCode, const std::string& p0)
{
    std::vector<MadeRun> runs{way(existsCode, p0)};
    for (int index = 0; index < kFieldCount; ++index)
        runs.push_back(way(fieldReadAfter(existsCode, index), p0));
    return runs;
}

class RunsMadeAhead : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestRegister::start();
        TestRegister::clear();
        for (int index = 0; index < kFieldCount; ++index) {
            const std::u16string digit(1, char16_t(u'0' + index));
            TestRegister::put(u"2004", u"15", index, u"поле " + digit);
            TestRegister::put(u"20\"04", u"7", index, u"поле " + digit);
            // Records of 750 KB: no more than one fits beside another in a call-in's answer.
            for (const char16_t* number : {u"1", u"2", u"3"})
                TestRegister::put(u"велика", number, index, std::u16string(75000, u'ж') + digit);
        }
        TestRegister::put(u"2004", u"16", 2, u"лише поле 2");
        // More orders than one call-in makes ahead.
        for (int number = 1; number <= 600; ++number)
            TestRegister::put(u"2005", fromUtf8(std::to_string(number)), number % kFieldCount,
                              u"текст " + fromUtf8(std::to_string(number)));
        // A year whose listing fails after its orders: the last order's number is as long a
        // subscript as the key takes, so that reading its fields (one subscript more) fails.
        for (int number = 1; number <= 3; ++number)
            TestRegister::put(u"2006", fromUtf8(std::to_string(number)), 0, u"x");
        for (int length = 1019; length > 900; --length) {
            const std::string node = "^NAKAZY(\"2006\",$J(\"\"," + std::to_string(length) + "))";
            if (engine().callRunner("$I(" + node + ")", "").error.empty())
                break;
        }
    }
};

TEST_F(RunsMadeAhead, aListingAnswersAsItsRunsMadeOneByOne)
{
    const std::string starts[] = {
        "2004*",   "2005*", "2005*17", "велика*", "2006*",
        "20\"04*", "1999*", "*",       "",        "2004*" + std::string(1100, '9'), // fails at once
    };
    for (const std::string& p0 : starts) {
        const std::vector<MadeRun> single = listing(alone, p0);
        const std::vector<MadeRun> linked = listing(asLinked, p0);
        EXPECT_EQ(linked, single) << "from " << testing::PrintToString(p0);
    }
    const std::vector<MadeRun> failing = listing(asLinked, "2006*");
    ASSERT_EQ(failing.size(), 4u);
    EXPECT_NE(failing.back().error.find("GVSUBOFLOW"), std::string::npos) << failing.back().error;
}

TEST_F(RunsMadeAhead, aCardLoadAnswersAsItsRunsMadeOneByOne)
{
    const std::string tests[] = {
        "$D(^NAKAZY(\"2004\",15))",
        "$D(^NAKAZY(\"2004\",16))",
        "$D(^NAKAZY(\"2004\",17))",
        "$D(^NAKAZY(\"20\"\"04\",007))",
        "$D(^NAKAZY(\"велика\",2))",
        "$D(^NAKAZY(\"" + std::string(1000, 'x') + "\",1))", // the longest key the reads take
        "$D(^NAKAZY(\"" + std::string(1005, 'x') + "\",1))", // the test passes, the reads fail
        "$D(^NAKAZY(\"" + std::string(1100, 'x') + "\",1))", // the test fails
        "$D(^NAKAZY(\"\",1))",
    };
    for (const std::string& code : tests) {
        for (const std::string& p0 :
             {std::string(), std::string("2004*16"), std::string(5000, 'p')}) {
            const std::vector<MadeRun> single = cardLoad(alone, code, p0);
            const std::vector<MadeRun> linked = cardLoad(asLinked, code, p0);
            EXPECT_EQ(linked, single) << testing::PrintToString(code.substr(0, 40)) << " with P0 "
                                      << testing::PrintToString(p0.substr(0, 10));
        }
    }
}

TEST_F(RunsMadeAhead, theRunsAreMadeInFewCallIns)
{
    const long before = engine().callIns();
    ServerLink link(TestRegister::engine());
    EXPECT_EQ(ListOrders(link, u"2005").size(), 600u);
    EXPECT_EQ(engine().callIns() - before, 10) << "601 runs, at most 64 to a call-in";

    const long beforeCard = engine().callIns();
    EXPECT_EQ(OrderExists(link, u"2004", u"15"), 10);
    for (int index = 0; index < kFieldCount; ++index)
        EXPECT_EQ(ReadOrderField(link, u"2004", u"15", index),
                  u"поле " + std::u16string(1, char16_t(u'0' + index)));
    EXPECT_EQ(engine().callIns() - beforeCard, 1);
}

// A save, or any run that is not the next one made, drops the runs made ahead: the runs after
// it read the register as it is then.
TEST_F(RunsMadeAhead, anyOtherRunDropsThemAndTheRunsAfterItReadAfresh)
{
    const MadeRun first = asLinked(kListing, "2004*");
    ASSERT_EQ(first.p0, "2004*15");
    ASSERT_EQ(savedAsLinked("2004*16", {"", "", "записано між", "", ""}), "11111");
    const MadeRun second = asLinked(kListing, first.p0);
    EXPECT_EQ(second.value, "2004*16***записано між**");

    const std::string test = "$D(^NAKAZY(\"2004\",15))";
    EXPECT_EQ(asLinked(test, "").value, "10");
    ASSERT_EQ(savedAsLinked("2004*15", {"нове поле 0", "поле 1", "поле 2", "поле 3", "поле 4"}),
              "11111");
    EXPECT_EQ(asLinked(fieldReadAfter(test, 0), "").value, "нове поле 0");

    // Asked out of turn, or with another P0: made afresh, as alone.
    EXPECT_EQ(asLinked(test, "").value, "10");
    EXPECT_EQ(asLinked(fieldReadAfter(test, 1), "").value, "поле 1");
    EXPECT_EQ(asLinked(fieldReadAfter(test, 0), "").value, "нове поле 0");
    EXPECT_EQ(asLinked(test, "").value, "10");
    EXPECT_EQ(asLinked(fieldReadAfter(test, 0), "other P0"),
              alone(fieldReadAfter(test, 0), "other P0"));
    EXPECT_EQ(asLinked(kListing, "2004*"), alone(kListing, "2004*"));
    EXPECT_EQ(asLinked(kListing, "2004*"), alone(kListing, "2004*"));

    // The register calls' own view: a listing after a save shows what was saved.
    ServerLink link(TestRegister::engine());
    EXPECT_EQ(ListOrders(link, u"2004").rows().size(), 2u);
    EXPECT_EQ(
        writeOrderCard(link, u"2004", u"16", {u"", u"", u"записано між", u"ще одне", u""}).verdict,
        SaveVerdict::Written);
    const std::vector<OrderRow> rows = ListOrders(link, u"2004").rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].Columns[3], u"ще одне");
}

} // namespace
} // namespace nakazy
