#pragma once

#include <string>
#include <string_view>

namespace nakazy {

// UTF-16 <-> UTF-8, as texts cross to the M engine. Unpaired surrogates and malformed UTF-8
// become U+FFFD rather than failing: a text is always passed on.
std::string toUtf8(std::u16string_view text);
void appendUtf8(std::string& out, std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

// Where the first byte that starts no character of well-formed UTF-8 is (an overlong form, a
// surrogate, a value past U+10FFFF, a cut sequence); npos when the whole text is UTF-8.
std::size_t invalidUtf8At(std::string_view text);

} // namespace nakazy
