/*
 * Matches an expression's text against the few shapes the register uses and picks out the year,
 * number and index it names. The fixed expressions are compared whole; the two that name a node
 * are read from left to right, each helper cutting what it matched off the front of the same view.
 * A text that does not fit to its last character gives a default result.
 */
#include "RegisterCode.h"

#include <optional>

namespace nakazy {

namespace {

// Takes `prefix` off the front of `text`.
bool take(std::string_view& text, std::string_view prefix)
{
    if (!text.starts_with(prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

// An M string literal: a quote, any characters with each quote doubled, a quote.
std::optional<std::string> takeStringLiteral(std::string_view& text)
{
    if (!take(text, "\""))
        return std::nullopt;
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"') {
            value += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
            value += '"';
            // Steps over the second quote of a pair, so that "a""b" gives a"b, while a quote
            // standing alone closes the literal.
            ++i;
        } else {
            text.remove_prefix(i + 1);
            return value;
        }
    }
    return std::nullopt;
}

std::string_view takeDigits(std::string_view& text)
{
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9')
        ++n;
    const std::string_view digits = text.substr(0, n);
    text.remove_prefix(n);
    return digits;
}

} // namespace

RecognisedCode recogniseCode(std::string_view code)
{
    if (code == "$$DATA^NAKAZY(.P0)")
        return {CodeShape::YearList, {}, {}, 0};
    if (code == "$$PIPP^NAKAZY(.P0)")
        return {CodeShape::OrderList, {}, {}, 0};
    if (code == "$$ZAPYS^NAKAZY(.P0)")
        return {CodeShape::FieldWrite, {}, {}, 0};
    if (code == "$P($ZD($H),\"/\",3)")
        return {CodeShape::CurrentYear, {}, {}, 0};

    RecognisedCode found;
    std::string_view rest = code;
    if (take(rest, "$D(^NAKAZY("))
        found.shape = CodeShape::OrderExists;
    else if (take(rest, "$G(^NAKAZY("))
        found.shape = CodeShape::FieldRead;
    else
        return {};
    std::optional<std::string> year = takeStringLiteral(rest);
    if (!year || !take(rest, ","))
        return {};
    found.year = std::move(*year);
    found.number = takeDigits(rest);
    if (found.number.empty())
        return {};
    if (found.shape == CodeShape::FieldRead) {
        const std::string_view index = take(rest, ",") ? takeDigits(rest) : std::string_view{};
        // Exactly one digit from 0 to 4: "12" fails by its length, "5" by its value, and a missing
        // comma leaves the index empty, which fails too.
        if (index.size() != 1 || index[0] > '4')
            return {};
        found.index = index[0] - '0';
    }
    // One parenthesis closes the subscripts and the other the function; requiring nothing after
    // them keeps further code from following a recognised read.
    if (rest != "))")
        return {};
    return found;
}

} // namespace nakazy
