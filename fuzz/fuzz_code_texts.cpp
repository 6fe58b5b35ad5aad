// The code texts the register calls build, from any year and number: each must be one of the
// fixed codes, or name exactly one node of ^NAKAZY, the given year and number, in one of the
// few forms the calls use; where a number names no order, nothing runs at all. The engine here
// only records the codes; a strict reader of those forms checks them, and the engines'
// recogniser of the fixed forms (recogniseCode) must see in each the same node. Any text the
// recogniser takes for a node is that node's code written exactly.
#include "FuzzInput.h"
#include "serverlink/AdminCalls.h"
#include "serverlink/CodeShape.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/Utf16.h"

#include <memory>
#include <optional>

namespace {

using nakazy::fuzz::check;

class RecordingEngine final : public nakazy::Engine
{
public:
    std::vector<std::u16string> codes;
    std::u16string numberAnswered; // what the first $O of a year's numbers answers

    nakazy::RunOutcome run(std::u16string_view code, std::u16string_view p0) override
    {
        codes.emplace_back(code);
        if (code.starts_with(u"$O(") && p0.empty())
            return {numberAnswered, std::u16string(p0), u"", false};
        return {u"", std::u16string(p0), u"", false};
    }
};

// What a code names: the year of its string literal, the number (or P0) and the field.
struct Node
{
    std::u16string function; // D, G or O
    std::u16string year;
    std::u16string number;
    std::optional<char16_t> field;
};

bool digitsOnly(std::u16string_view text)
{
    if (text.empty())
        return false;
    for (char16_t c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

std::size_t significantDigits(std::u16string_view digits)
{
    const std::size_t first = digits.find_first_not_of(u'0');
    return first == std::u16string_view::npos ? 1 : digits.size() - first;
}

// $F(^NAKAZY("year",number[,field])) and nothing else; nullopt for any other text.
std::optional<Node> readNode(std::u16string_view code)
{
    Node node;
    for (std::u16string_view function : {u"$D(", u"$G(", u"$O("})
        if (code.starts_with(function))
            node.function = function.substr(1, 1);
    if (node.function.empty())
        return std::nullopt;
    code.remove_prefix(3);
    if (!code.starts_with(u"^NAKAZY(\""))
        return std::nullopt;
    code.remove_prefix(9);
    for (;;) { // the literal: "" stands for one quote, a lone quote ends it
        if (code.empty())
            return std::nullopt;
        if (code.front() == u'"') {
            if (code.starts_with(u"\"\"")) {
                node.year += u'"';
                code.remove_prefix(2);
                continue;
            }
            code.remove_prefix(1);
            break;
        }
        node.year += code.front();
        code.remove_prefix(1);
    }
    if (!code.starts_with(u","))
        return std::nullopt;
    code.remove_prefix(1);
    const std::size_t numberEnd = code.find_first_of(u",)");
    if (numberEnd == std::u16string_view::npos)
        return std::nullopt;
    node.number = code.substr(0, numberEnd);
    if (node.number != u"P0" && !digitsOnly(node.number))
        return std::nullopt;
    code.remove_prefix(numberEnd);
    if (code.size() == 4 && code[0] == u',' && code[1] >= u'0' && code[1] <= u'4') {
        node.field = code[1];
        code.remove_prefix(2);
    }
    if (code != u"))")
        return std::nullopt;
    return node;
}

std::string literal(std::string_view year)
{
    std::string out = "\"";
    for (char c : year) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + '"';
}

// What the recogniser makes of a code the strict reader took: the same year, number and field.
void checkRecognised(const std::u16string& code, const std::optional<Node>& node)
{
    const std::string utf8 = nakazy::toUtf8(code); // the recognised number is a view into it
    const nakazy::RecognisedCode seen = nakazy::recogniseCode(utf8);
    if (!node) {
        check(seen.shape != nakazy::CodeShape::OrderExists &&
                  seen.shape != nakazy::CodeShape::FieldRead,
              "a fixed code recognised as a node's");
        return;
    }
    if (node->number == u"P0") {
        check(seen.shape == nakazy::CodeShape::Other, "a walk by P0 recognised as a fixed form");
        return;
    }
    check(seen.shape ==
              (node->field ? nakazy::CodeShape::FieldRead : nakazy::CodeShape::OrderExists),
          "a node's code not recognised as one");
    check(seen.year == nakazy::toUtf8(node->year) && seen.number == nakazy::toUtf8(node->number),
          "the recogniser sees another node in " + nakazy::toUtf8(code));
    check(!node->field || seen.index == *node->field - u'0', "the recogniser sees another field");
}

// Any text: where the recogniser sees a node, the text is that node's code as the calls write it.
void checkRecogniserOnAnyText(std::string_view text)
{
    const nakazy::RecognisedCode seen = nakazy::recogniseCode(text);
    std::string written;
    if (seen.shape == nakazy::CodeShape::OrderExists)
        written = "$D(^NAKAZY(" + literal(seen.year) + "," + std::string(seen.number) + "))";
    else if (seen.shape == nakazy::CodeShape::FieldRead)
        written = "$G(^NAKAZY(" + literal(seen.year) + "," + std::string(seen.number) + "," +
                  std::to_string(seen.index) + "))";
    else
        return;
    check(written == text, "the recogniser took a text that is not a node's exact code");
    check(!seen.number.empty() && seen.number.find_first_not_of("0123456789") == std::string::npos,
          "the recogniser took a number that is not digits");
    check(seen.index >= 0 && seen.index <= 4, "the recogniser took a field outside 0 to 4");
}

bool fixedCode(std::u16string_view code)
{
    for (std::u16string_view fixed :
         {u"$$DATA^NAKAZY(.P0)", u"$P($ZD($H),\"/\",3)", u"$$PIPP^NAKAZY(.P0)",
          u"$$ZAPYS^NAKAZY(.P0)", u"$$CARD^NAKAZY(.P0)", u"$$DELETE^NAKAZY(.P0)",
          u"$$HISTORY^NAKAZY(.P0)", u"$$HISTTEXT^NAKAZY(P0)"})
        if (code == fixed)
            return true;
    return false;
}

void checkCodes(const RecordingEngine& engine, std::u16string_view year, std::u16string_view number)
{
    for (const std::u16string& code : engine.codes) {
        if (fixedCode(code)) {
            checkRecognised(code, std::nullopt);
            continue;
        }
        const std::optional<Node> node = readNode(code);
        check(node.has_value(), "a code text of another form: " + nakazy::toUtf8(code));
        checkRecognised(code, node);
        check(node->year == year, "a code names another year");
        if (node->number == u"P0") { // the listing's walk: the number is data, never code
            check(node->function != u"D", "$D with the number in P0");
            continue;
        }
        check(node->number == number, "a code names another number");
        check(significantDigits(node->number) <= nakazy::kMostNumberDigits,
              "a number too long to name one node reached a code");
        check(node->function != u"O", "$O with the number in the code");
        check((node->function == u"G") == node->field.has_value(),
              "a field where none belongs, or none where one does");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> parts = nakazy::fuzz::parts(data, size);
    const std::u16string year = nakazy::fromUtf8(parts[0]);
    const std::u16string number = parts.size() > 1 ? nakazy::fromUtf8(parts[1]) : u"1";
    const auto engine = std::make_shared<RecordingEngine>();
    engine->numberAnswered = parts.size() > 2 ? nakazy::fromUtf8(parts[2]) : u"";
    nakazy::ServerLink link(engine);

    nakazy::OrderExists(link, year, number);
    for (int index = 0; index < nakazy::kFieldCount; ++index)
        nakazy::ReadOrderField(link, year, number, index);
    const bool namesOne =
        nakazy::isUsableNumber(number) && significantDigits(number) <= nakazy::kMostNumberDigits;
    check(namesOne || engine->codes.empty(), "a number that names no order was run");
    nakazy::ListOrders(link, year);
    nakazy::ListYears(link);
    nakazy::CurrentYear(link);
    nakazy::writeOrderCard(link, year, number, {u"a", u"b", u"c", u"d", u"e"});
    nakazy::ReadWholeYear(link, year);
    nakazy::DeleteOrder(link, year, number);
    nakazy::ReadHistory(link, year, number);
    checkCodes(*engine, year, number);
    checkRecogniserOnAnyText(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
