/*
 * Sorts a code text into one of the known shapes without running it. The text is first compared
 * whole with the fixed forms; failing that, a Reader consumes it from the front as a reference to
 * one node, and the first mismatch gives up with a default result, which is Other. Nothing is
 * skipped or tried twice, so a blank or a trailing character is enough to make a text Other.
 */
#include "CodeShape.h"

#include <array>
#include <optional>

namespace nakazy {

namespace {

struct FixedText
{
    std::string_view text;
    CodeShape shape;
};

constexpr std::array<FixedText, 5> kFixedTexts = {{
    {"$$PIPP^NAKAZY(.P0)", CodeShape::OrderList},
    {"$$DATA^NAKAZY(.P0)", CodeShape::YearList},
    {"$$ZAPYS^NAKAZY(.P0)", CodeShape::FieldWrite},
    {"$P($ZD($H),\"/\",3)", CodeShape::CurrentYear},
    {"$$ROLE^NAKAZY()", CodeShape::Role},
}};

// Reads the code from left to right; every read takes what it matched off the front.
class Reader
{
public:
    explicit Reader(std::string_view code) : rest_(code) {}

    // A mismatch takes nothing, so another text can be tried at the same place, as nodeReference
    // does with "$D(" and "$G(".
    bool take(std::string_view text)
    {
        if (rest_.substr(0, text.size()) != text)
            return false;
        rest_.remove_prefix(text.size());
        return true;
    }

    // A string literal: a quote, characters with every quote among them doubled, a quote.
    std::optional<std::string> literal()
    {
        if (!take("\""))
            return std::nullopt;
        std::string text;
        for (std::size_t at = 0; at < rest_.size(); ++at) {
            if (rest_[at] != '"') {
                text += rest_[at];
            } else if (at + 1 < rest_.size() && rest_[at + 1] == '"') {
                // Two quotes stand for one and both are passed over: "20""04" is read as 20"04,
                // and the quote after 4 closes it.
                text += '"';
                ++at;
            } else {
                rest_.remove_prefix(at + 1);
                return text;
            }
        }
        return std::nullopt; // never closed
    }

    // Empty when no digit stands in front; the view points into the code given to the Reader.
    std::string_view digits()
    {
        std::size_t count = 0;
        while (count < rest_.size() && rest_[count] >= '0' && rest_[count] <= '9')
            ++count;
        const std::string_view taken = rest_.substr(0, count);
        rest_.remove_prefix(count);
        return taken;
    }

    bool atEnd() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

// $D(^NAKAZY("year",number)) or $G(^NAKAZY("year",number,index)).
RecognisedCode nodeReference(std::string_view code)
{
    Reader reader(code);
    RecognisedCode found;
    if (reader.take("$D(^NAKAZY("))
        found.shape = CodeShape::OrderExists;
    else if (reader.take("$G(^NAKAZY("))
        found.shape = CodeShape::FieldRead;
    else
        return {};
    std::optional<std::string> year = reader.literal();
    // An empty literal is still a year, of no characters; only a missing or unclosed one stops
    // here.
    if (!year || !reader.take(","))
        return {};
    found.year = std::move(*year);
    found.number = reader.digits();
    if (found.number.empty())
        return {};
    if (found.shape == CodeShape::FieldRead) {
        const std::string_view index = reader.take(",") ? reader.digits() : std::string_view{};
        // Leading zeros are refused with the length: "04" is no index, nor is "5". digits() has
        // already ruled out anything below '0'.
        if (index.size() != 1 || index[0] > '4')
            return {};
        found.index = index[0] - '0';
    }
    if (!reader.take("))") || !reader.atEnd())
        return {};
    return found;
}

} // namespace

// The number in the result is a view into `code`, so the caller must keep that text alive as long
// as it uses the number.
RecognisedCode recogniseCode(std::string_view code)
{
    for (const FixedText& fixed : kFixedTexts)
        if (code == fixed.text)
            return {fixed.shape, {}, {}, 0};
    return nodeReference(code);
}

} // namespace nakazy
