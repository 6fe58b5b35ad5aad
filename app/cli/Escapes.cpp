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

// For every byte, the letter that follows the backslash when it is escaped, else 0.
constexpr std::array<char, 256> kEscapeLetters = [] {
    std::array<char, 256> letters{};
    for (const Escape& escape : kEscapes)
        letters[escape.character] = static_cast<char>(escape.letter);
    return letters;
}();

const Escape* escapeOfLetter(char16_t c)
{
    const auto found = std::find_if(kEscapes.begin(), kEscapes.end(),
                                    [c](const Escape& e) { return e.letter == c; });
    return found == kEscapes.end() ? nullptr : &*found;
}

} // namespace

void appendEscaped(std::string& out, std::string_view utf8)
{
    std::size_t plain = 0; // the start of the bytes not yet appended
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        const char letter = kEscapeLetters[static_cast<unsigned char>(utf8[at])];
        if (letter == 0)
            continue;
        out.append(utf8.substr(plain, at - plain));
        out += '\\';
        out += letter;
        plain = at + 1;
    }
    out.append(utf8.substr(plain));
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
