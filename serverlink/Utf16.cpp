/*
 * Converts text between UTF-16 and UTF-8 and finds the first malformed place in UTF-8. Both
 * directions work through code points: surrogate pairs are joined before encoding and split again
 * after decoding. The decoder and the checker share one table of lead bytes and apply the same
 * range tests, but the decoder replaces what is malformed and goes on, while the checker stops
 * there.
 */
#include "Utf16.h"

namespace nakazy {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Expects a code point that is no surrogate; the caller has replaced those. U+0406 takes the
// two-byte branch: 0x406 >> 6 is 0x10, giving D0, and the low six bits are 6, giving 86.
void putUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Length of the sequence that lead byte `b` starts, 0 when it cannot start one.
int sequenceLength(unsigned char b)
{
    if (b < 0x80)
        return 1;
    // C0 and C1 are left out because they could start only overlong forms, and lead bytes from F5
    // up would pass U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 0;
}

} // namespace

void appendUtf8(std::string& out, std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i skips
            // the low half, which would otherwise be replaced as unpaired.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
            c = kReplacement;
        }
        putUtf8(out, c);
    }
}

std::string toUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    appendUtf8(out, text);
    return out;
}

std::u16string fromUtf8(std::string_view text)
{
    // UTF-8 never takes fewer bytes than UTF-16 takes units: the text's size is room enough.
    std::u16string out(text.size(), u'\0');
    char16_t* put = out.data();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) { // the common cases first: ASCII and two-byte Cyrillic
            *put++ = lead;
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF && i + 1 < size && (bytes[i + 1] & 0xC0) == 0x80) {
            *put++ = static_cast<char16_t>(((lead & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
            i += 2;
            continue;
        }
        const int length = sequenceLength(lead);
        char32_t c = length == 3 ? lead & 0x0F : lead & 0x07;
        // A two-byte lead that gets here has already failed the test above, so lengths 0 and 2 are
        // both malformed. The size check comes before the loop so that a cut sequence is not read
        // past its end.
        bool valid = length >= 3 && i + length <= size;
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char next = bytes[i + k];
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        if (valid &&
            ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
             (c >= 0xD800 && c <= 0xDFFF)))
            valid = false;
        if (!valid) {
            *put++ = static_cast<char16_t>(kReplacement);
            // Moves on by one byte, not by the expected length, so a good character after a broken
            // sequence survives: E2 82 41 becomes U+FFFD, U+FFFD, A.
            ++i;
        } else if (c < 0x10000) {
            *put++ = static_cast<char16_t>(c);
            i += length;
        } else {
            c -= 0x10000;
            *put++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *put++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
            i += length;
        }
    }
    // Cuts off the units left over when multi-byte characters took less room than their bytes.
    out.resize(static_cast<std::size_t>(put - out.data()));
    return out;
}

std::size_t invalidUtf8At(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        const int length = sequenceLength(bytes[i]);
        // The position returned is that of the lead byte, even when a later byte of the sequence
        // is the bad one.
        if (length == 0 || i + length > text.size())
            return i;
        char32_t c = length == 1   ? bytes[i]
                     : length == 2 ? bytes[i] & 0x1F
                     : length == 3 ? bytes[i] & 0x0F
                                   : bytes[i] & 0x07;
        for (int k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return i;
            c = (c << 6) | (bytes[i + k] & 0x3F);
        }
        if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return i;
        i += length;
    }
    // Empty text also ends here and counts as well formed.
    return std::string_view::npos;
}

} // namespace nakazy
