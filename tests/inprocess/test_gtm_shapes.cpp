// The register's fixed code texts on the real engine: the entry that runs them without compiling
// them answers exactly as the general runner does with the same text, errors included, and
// the link uses it whenever a text has one of the shapes.
#include "inprocess/GtmEngine.h"
#include "serverlink/CodeShape.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/ServerLink.h"
#include "serverlink/Utf16.h"
#include "tests/support/TestRegister.h"

#include <gtest/gtest.h>

namespace nakazy {
namespace {

using test::TestRegister;

struct Answer
{
    int status = 0;
    std::string value, p0, error;
    bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& answer, std::ostream* out)
{
    *out << "status " << answer.status << ", value " << testing::PrintToString(answer.value)
         << ", P0 " << testing::PrintToString(answer.p0) << ", error "
         << testing::PrintToString(answer.error);
}

Answer copied(const GtmEngine::RunnerOutcome& outcome)
{
    return {outcome.status, std::string(outcome.value), std::string(outcome.p0),
            std::string(outcome.error)};
}

class Shapes : public testing::Test
{
protected:
    void SetUp() override
    {
        static bool stored = false;
        if (!stored) {
            ASSERT_NO_THROW(store());
            stored = true;
        }
    }

    static void store()
    {
        TestRegister::start();
        TestRegister::clear();
        for (int index = 0; index < kFieldCount; ++index) {
            const std::u16string text = u"поле " + std::u16string(1, char16_t(u'0' + index));
            TestRegister::put(u"2004", u"15", index, text);
            TestRegister::put(u"20\"04", u"7", index, text);
            TestRegister::put(u"двотисячний", u"1", index, text);
        }
        TestRegister::put(u"2004", u"16", 2, u"лише поле 2");
    }

    // The code through its shape's entry, and through the general runner.
    static std::pair<Answer, Answer> bothWays(const std::string& code, const std::string& p0)
    {
        const RecognisedCode recognised = recogniseCode(code);
        EXPECT_NE(recognised.shape, CodeShape::Other) << code;
        const Answer shaped = copied(engine().callShape(recognised, p0));
        const Answer general = copied(engine().callRunner(code, p0));
        return {shaped, general};
    }

    static GtmEngine& engine() { return *TestRegister::engine(); }
};

TEST_F(Shapes, nodeReferencesAnswerAsTheirTexts)
{
    const std::string years[] = {
        "\"2004\"",
        "\"20\"\"04\"",
        "\"двотисячний\"",
        "\"1999\"",
        "\"\"",         // a null subscript: an error either way
        "\"\"\"\"",     // the year "
        "\"20\r\n04\"", // line breaks inside the literal
        std::string("\"20\0\x01\x07\"", 7),
        "\"" + std::string(1100, 'x') + "\"", // longer than a key may be
    };
    const std::string numbers[] = {
        "15",
        "007",
        "0",
        "16",
        "123456789012345678",
        "1234567890123456789",
        "12345678901234567890123",
        "000000000000000000000000015",
        "1" + std::string(46, '0'),
        "1" + std::string(47, '0'), // past GT.M's largest number
        std::string(60, '9'),
    };
    for (const std::string& year : years) {
        for (const std::string& number : numbers) {
            const std::string reference = "^NAKAZY(" + year + "," + number;
            const std::string codes[] = {"$D(" + reference + "))", "$G(" + reference + ",0))",
                                         "$G(" + reference + ",2))", "$G(" + reference + ",4))"};
            for (const std::string& code : codes) {
                const auto [shaped, general] = bothWays(code, "the P0");
                EXPECT_EQ(shaped, general) << testing::PrintToString(code);
            }
        }
    }
}

TEST_F(Shapes, labelCallsAndTheCurrentYearAnswerAsTheirTexts)
{
    const std::pair<std::string, std::string> runs[] = {
        {"$$DATA^NAKAZY(.P0)", ""},
        {"$$DATA^NAKAZY(.P0)", "2004"},
        {"$$DATA^NAKAZY(.P0)", "двотисячний"},
        {"$$PIPP^NAKAZY(.P0)", "2004*"},
        {"$$PIPP^NAKAZY(.P0)", "2004*15"},
        {"$$PIPP^NAKAZY(.P0)", "2004*16"},
        {"$$PIPP^NAKAZY(.P0)", "20\"04*"},
        {"$$PIPP^NAKAZY(.P0)", "*"},
        {"$$PIPP^NAKAZY(.P0)", ""},
        {"$$PIPP^NAKAZY(.P0)", "2004*" + std::string(1100, '9')}, // an error inside PIPP
        {"$$ZAPYS^NAKAZY(.P0)", "2004*15*3*поле 3*поле 1"},
        {"$$ZAPYS^NAKAZY(.P0)", "2004*15*5*x*y"},
        {"$$ZAPYS^NAKAZY(.P0)", "2004*1x*0*x*y"},
        {"$$ZAPYS^NAKAZY(.P0)", "*1*0*x*y"},
        {"$P($ZD($H),\"/\",3)", "left alone"},
    };
    for (const auto& [code, p0] : runs) {
        const auto [shaped, general] = bothWays(code, p0);
        EXPECT_EQ(shaped, general) << code << " with P0 " << testing::PrintToString(p0);
    }
}

// A shape run right after another skips clearing the locals (the register's labels new their
// own); whatever the order of the runs, failing ones included, the general runner's code never
// sees a local an earlier run left.
TEST_F(Shapes, noRunSeesTheLocalsOfAnother)
{
    const auto shaped = [](const std::string& code, const std::string& p0) {
        return copied(engine().callShape(recogniseCode(code), p0));
    };
    const auto general = [](const std::string& code) {
        return copied(engine().callRunner(code, "p")).value;
    };
    EXPECT_EQ(general("$I(left)"), "1");
    EXPECT_EQ(shaped("$G(^NAKAZY(\"2004\",15,0))", "").value, "поле 0");
    EXPECT_EQ(general("$D(left)"), "0");
    EXPECT_EQ(general("$I(left)"), "1");
    EXPECT_EQ(shaped("$$PIPP^NAKAZY(.P0)", "2004*").value.substr(0, 7), "2004*15");
    EXPECT_EQ(shaped("$$PIPP^NAKAZY(.P0)", "2004*" + std::string(1100, '9')).error.empty(), false);
    EXPECT_EQ(shaped("$D(^NAKAZY(\"2004\",16))", "").value, "10");
    EXPECT_EQ(general("$D(left)_$D(record)_$D(cursor)_$D(digits)"), "0000");
    EXPECT_EQ(general("$D(P0)_P0"), "1p");
}

// Through the link: the card's runs leave P0 as it was, the listing moves it, and the answers
// are the register's.
TEST_F(Shapes, theLinkRunsTheShapesWithTheirEffects)
{
    ServerLink link(TestRegister::engine());
    link.setP0(u"kept");
    EXPECT_EQ(OrderExists(link, u"20\"04", u"7"), 10);
    EXPECT_EQ(ReadOrderField(link, u"20\"04", u"007", 3), u"поле 3");
    EXPECT_EQ(link.P0(), u"kept");
    EXPECT_EQ(CurrentYear(link).size(), 4u);
    EXPECT_EQ(link.P0(), u"kept");
    const std::vector<OrderRow> rows = ListOrders(link, u"2004").rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (OrderRow{u"16", {u"", u"", u"лише поле 2", u"", u""}}));
    EXPECT_EQ(link.P0(), u"2004*16");
    EXPECT_EQ(ListYears(link), (std::vector<std::u16string>{u"2004", u"20\"04", u"двотисячний"}));

    EXPECT_EQ(ReadOrderField(link, std::u16string(1100, u'x'), u"1", 0), u"");
    EXPECT_NE(link.ErrorText().find(u"GVSUBOFLOW"), std::u16string::npos);
    EXPECT_FALSE(link.linkFailed()) << "an error of the code is no failure of the link";
    EXPECT_EQ(ReadOrderField(link, u"2004", u"15", 0), u"поле 0");
    EXPECT_EQ(link.ErrorText(), u"");
}

} // namespace
} // namespace nakazy
