#include "Escapes.h"

#include <algorithm>
#include <array>

namespace nakazy::cli {

namespace {

struct Escape
{
    char16_t character; // as it stands in a text
    char16_t letter;    // what follows the backslash
};
constexpr std::array<Escape, 4> kEscapes = {
    {{u'\\', u'\\'}, {u'\t', u't'}, {u'\r', u'r'}, {u'\n', u'n'}}};

const Escape* escapeOfCharacter(char16_t c)
{
    const auto found = std::find_if(kEscapes.begin(), kEscapes.end(),
                                    [c](const Escape& e) { return e.character == c; });
    return found == kEscapes.end() ? nullptr : &*found;
}

const Escape* escapeOfLetter(char16_t c)
{
    const auto found = std::find_if(kEscapes.begin(), kEscapes.end(),
                                    [c](const Escape& e) { return e.letter == c; });
    return found == kEscapes.end() ? nullptr : &*found;
}

} // namespace

std::u16string escapeText(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (const Escape* escape = escapeOfCharacter(c)) {
            out += u'\\';
            out += escape->letter;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::u16string> unescapeText(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\') {
            out += text[i];
            continue;
        }
        const Escape* escape = ++i < text.size() ? escapeOfLetter(text[i]) : nullptr;
        if (!escape)
            return std::nullopt; // a trailing backslash, or one before another letter
        out += escape->character;
    }
    return out;
}

} // namespace nakazy::cli
