#include "RegisterCode.h"

namespace nakazy::remote {

namespace {

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Takes `prefix` off the front of `text`.
bool take(std::u16string_view& text, std::u16string_view prefix)
{
    if (!text.starts_with(prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

// An M string literal: a quote, any characters with each quote doubled, a quote.
bool takeStringLiteral(std::u16string_view& text)
{
    if (!take(text, u"\""))
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'"')
            continue;
        if (i + 1 < text.size() && text[i + 1] == u'"') {
            ++i;
            continue;
        }
        text.remove_prefix(i + 1);
        return true;
    }
    return false;
}

bool takeDigits(std::u16string_view& text)
{
    std::size_t n = 0;
    while (n < text.size() && isDigit(text[n]))
        ++n;
    text.remove_prefix(n);
    return n > 0;
}

// "^NAKAZY(" year literal "," digits: the order's node without its closing parenthesis.
bool takeOrderNode(std::u16string_view& text)
{
    return take(text, u"^NAKAZY(") && takeStringLiteral(text) && take(text, u",") &&
           takeDigits(text);
}

} // namespace

std::optional<RegisterCodeKind> recogniseRegisterCode(std::u16string_view code)
{
    if (code == u"$$DATA^NAKAZY(.P0)")
        return RegisterCodeKind::Years;
    if (code == u"$P($ZD($H),\"/\",3)")
        return RegisterCodeKind::CurrentYear;
    if (code == u"$$PIPP^NAKAZY(.P0)")
        return RegisterCodeKind::NextOrder;
    if (code == u"$$ZAPYS^NAKAZY(.P0)")
        return RegisterCodeKind::Write;
    std::u16string_view rest = code;
    if (take(rest, u"$D(") && takeOrderNode(rest) && rest == u"))")
        return RegisterCodeKind::OrderExists;
    rest = code;
    if (take(rest, u"$G(") && takeOrderNode(rest) && rest.size() == 4 && rest[0] == u',' &&
        rest[1] >= u'0' && rest[1] <= u'4' && rest.substr(2) == u"))")
        return RegisterCodeKind::FieldRead;
    return std::nullopt;
}

} // namespace nakazy::remote
