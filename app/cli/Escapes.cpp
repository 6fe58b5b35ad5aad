#include "Escapes.h"

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The position of the first byte at or after `from` that is escaped, or the text's size.
// Sixteen bytes are looked at in one step where the processor can: most texts hold no such
// byte, and a listing escapes every text it prints.
std::size_t nextEscaped(std::string_view text, std::size_t from)
{
#if defined(__SSE2__)
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; from + 16 <= text.size(); from += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
        const __m128i escaped =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, backslash), _mm_cmpeq_epi8(bytes, tab)),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
        if (const int found = _mm_movemask_epi8(escaped))
            return from + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(found)));
    }
#endif
    for (; from < text.size(); ++from)
        if (kEscapeLetters[static_cast<unsigned char>(text[from])] != 0)
            return from;
    return text.size();
}

} // namespace

void appendEscaped(std::string& out, std::string_view utf8)
{
    std::size_t plain = 0; // the start of the bytes not yet appended
    for (std::size_t at = nextEscaped(utf8, 0); at < utf8.size(); at = nextEscaped(utf8, at + 1)) {
        out.append(utf8.substr(plain, at - plain));
        out += '\\';
        out += kEscapeLetters[static_cast<unsigned char>(utf8[at])];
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
