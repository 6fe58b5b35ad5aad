// Which code texts count as the register's fixed shapes, and what is read out of them; and that
// every code text the register calls build is recognised as what it was built from.
#include "ScriptedEngine.h"
#include "serverlink/CodeShape.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/ServerLink.h"
#include "serverlink/Utf16.h"

#include <gtest/gtest.h>

namespace nakazy {

// Googletest finds this by argument-dependent lookup, which does not see into the unnamed
// namespace below, so it has to stand out here. The shape is written as its integer value, since a
// scoped enum has no stream output of its own.
void PrintTo(const RecognisedCode& code, std::ostream* out)
{
    *out << "shape " << static_cast<int>(code.shape) << ", year \"" << code.year << "\", number \""
         << code.number << "\", index " << code.index;
}

namespace {

struct ShapeCase
{
    // The code text is UTF-8, as the Cyrillic year in the table shows, and is also streamed as the
    // label when a row fails.
    std::string code;
    RecognisedCode expected;
};

// These texts carry no year, number or field, so a match must leave those parts empty and the
// index 0.
RecognisedCode fixed(CodeShape shape)
{
    return {shape, {}, {}, 0};
}

// The year is the one meant by the M literal, with doubled quotes undone: "20""04" in the code is
// expected here as 20"04. The number stays text, so 007 keeps its zeros and does not become 7.
// There is no field in this shape, hence index 0.
RecognisedCode exists(std::string year, std::string_view number)
{
    return {CodeShape::OrderExists, std::move(year), number, 0};
}

// Same reading of year and number as in exists(), plus the field index, for which the table
// accepts 0 to 4 only.
RecognisedCode read(std::string year, std::string_view number, int index)
{
    return {CodeShape::FieldRead, std::move(year), number, index};
}

// A default-made value is what each refused text must give, so a near miss may not leave behind a
// year or number that was read before the mismatch was met.
const RecognisedCode kOther;

// Matching covers the whole text and respects case: one trailing space, a lower-case routine name
// or something appended with _ turns a known shape into kOther.
TEST(CodeShape, recognisesExactlyTheRegistersTexts)
{
    // In the quoting rows a doubled quote stays inside the literal and a lone one ends it. So """"
    // is the year of one quote: opening, pair, closing. In "2004"") write ""x" the bracket and the
    // command are still part of the year, whereas "20"04" closes after 20 and is refused.
    const ShapeCase cases[] = {
        // the fixed texts, and near misses of them
        {"$$PIPP^NAKAZY(.P0)", fixed(CodeShape::OrderList)},
        {"$$DATA^NAKAZY(.P0)", fixed(CodeShape::YearList)},
        {"$$ZAPYS^NAKAZY(.P0)", fixed(CodeShape::FieldWrite)},
        {"$P($ZD($H),\"/\",3)", fixed(CodeShape::CurrentYear)},
        {"$$ROLE^NAKAZY()", fixed(CodeShape::Role)},
        {"$$ROLE^NAKAZY", kOther},
        {"$$ROLE^NAKAZY(.P0)", kOther},
        {"$$pipp^NAKAZY(.P0)", kOther},
        {"$$PIPP^NAKAZY(P0)", kOther},
        {"$$PIPP^NAKAZY(.P0) ", kOther},
        {" $$PIPP^NAKAZY(.P0)", kOther},
        {"$$PIPP^NAKAZY(.P0)_$$MARK^X", kOther},
        {"$$PIPP^NAKAZY(.P1)", kOther},
        {"$$ZAPYS^NAKAZY()", kOther},
        {"$p($zd($h),\"/\",3)", kOther},
        {"$P($ZD($H),\"/\",3)+1", kOther},
        {"", kOther},
        // the existence test
        {"$D(^NAKAZY(\"2004\",15))", exists("2004", "15")},
        {"$D(^NAKAZY(\"2004\",007))", exists("2004", "007")},
        {"$D(^NAKAZY(\"20\"\"04\",15))", exists("20\"04", "15")},
        {"$D(^NAKAZY(\"\"\"\",15))", exists("\"", "15")},
        {"$D(^NAKAZY(\"\",15))", exists("", "15")},
        {"$D(^NAKAZY(\"двотисячний\",1))", exists("двотисячний", "1")},
        {"$D(^NAKAZY(\"2004\"\") write \"\"x\",1))", exists("2004\") write \"x", "1")},
        {"$D(^NAKAZY(2004,15))", kOther},
        {"$D(^NAKAZY(\"20\"04\",15))", kOther},
        {"$D(^NAKAZY(\"2004,15))", kOther},
        {"$D(^NAKAZY(\"2004\",))", kOther},
        {"$D(^NAKAZY(\"2004\",-15))", kOther},
        {"$D(^NAKAZY(\"2004\",1.5))", kOther},
        {"$D(^NAKAZY(\"2004\",1E3))", kOther},
        {"$D(^NAKAZY(\"2004\", 15))", kOther},
        {"$D(^NAKAZY(\"2004\",15,1))", kOther},
        {"$D(^NAKAZY(\"2004\",15)", kOther},
        {"$D(^NAKAZY(\"2004\",15)))", kOther},
        {"$D(^NAKAZY(\"2004\",15))_$$MARK^X", kOther},
        {"$D(^NAKAZY(\"2004\",P0))", kOther},
        {"$D(^nakazy(\"2004\",15))", kOther},
        {"$DATA(^NAKAZY(\"2004\",15))", kOther},
        {"$D(NAKAZY(\"2004\",15))", kOther},
        // the field reads
        {"$G(^NAKAZY(\"2004\",15,0))", read("2004", "15", 0)},
        {"$G(^NAKAZY(\"2004\",15,4))", read("2004", "15", 4)},
        {"$G(^NAKAZY(\"\"\"\",0,2))", read("\"", "0", 2)},
        {"$G(^NAKAZY(\"2004\",15,5))", kOther},
        {"$G(^NAKAZY(\"2004\",15,12))", kOther},
        {"$G(^NAKAZY(\"2004\",15,01))", kOther},
        {"$G(^NAKAZY(\"2004\",15,a))", kOther},
        {"$G(^NAKAZY(\"2004\",15,))", kOther},
        {"$G(^NAKAZY(\"2004\",15))", kOther},
        {"$G(^NAKAZY(\"2004\",15,0),\"x\")", kOther},
        {"$G(^NAKAZY(\"2004\",15,0)) ", kOther},
        {"$D(^NAKAZY(\"2004\",15,0))", kOther},
    };
    for (const ShapeCase& c : cases)
        EXPECT_EQ(recogniseCode(c.code), c.expected) << c.code;
}

// Whatever year and number the register calls are given, their code texts come back as the
// shape with that year, number and index.
TEST(CodeShape, recognisesEveryTextTheRegisterCallsBuild)
{
    // Nothing is queued, so each run answers "" and only the recorded code text matters. The test
    // keeps its own pointer to the engine to read the runs that the link makes.
    auto engine = std::make_shared<test::ScriptedEngine>();
    ServerLink link(engine);
    // These years try to leave the literal or change its meaning: quotes, a closing bracket with a
    // command, an indirection sign and a line break, besides an empty and a Cyrillic one.
    const std::u16string years[] = {u"2004",         u"20\"04", u"\"",   u"",        u"двотисячний",
                                    u"2004\") halt", u"@P0",    u"\"\"", u"20\r\n04"};
    // The last number has 21 digits, but only 18 after its leading zeros, so it is still sent, and
    // must come back with the zeros.
    const std::u16string numbers[] = {u"15", u"007", u"0", u"000123456789012345678"};
    for (const std::u16string& year : years) {
        // A number GT.M would round onto another order's node is never sent at all.
        const std::size_t runs = engine->runs().size();
        OrderExists(link, year, u"123456789012345678901234567890");
        ReadOrderField(link, year, u"123456789012345678901234567890", 0);
        ASSERT_EQ(engine->runs().size(), runs);
        for (const std::u16string& number : numbers) {
            OrderExists(link, year, number);
            ASSERT_EQ(recogniseCode(toUtf8(engine->runs().back().code)),
                      exists(toUtf8(year), toUtf8(number)));
            // Each call makes one run, so back() is the text just built. The expected value is
            // made inside the assertion on purpose: exists() and read() take the number as a view,
            // and the temporary from toUtf8 lives only until the comparison is done.
            for (int index = 0; index < 5; ++index) {
                ReadOrderField(link, year, number, index);
                ASSERT_EQ(recogniseCode(toUtf8(engine->runs().back().code)),
                          read(toUtf8(year), toUtf8(number), index));
            }
        }
    }
    // The empty answer ends both lists after their first run, so these four calls add exactly four
    // runs.
    ListYears(link);
    ListOrders(link, u"2004");
    WriteOrderField(link, u"2004", u"15", 0, u"", u"");
    CurrentYear(link);
    std::vector<CodeShape> shapes;
    // Taking the last four runs relies on that count; a call that made a second run would shift
    // the window and the shapes would no longer line up.
    for (auto run = engine->runs().end() - 4; run != engine->runs().end(); ++run)
        shapes.push_back(recogniseCode(toUtf8(run->code)).shape);
    EXPECT_EQ(shapes, (std::vector<CodeShape>{CodeShape::YearList, CodeShape::OrderList,
                                              CodeShape::FieldWrite, CodeShape::CurrentYear}));
}

} // namespace
} // namespace nakazy
