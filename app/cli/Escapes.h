#pragma once

#include <optional>
#include <string>
#include <string_view>

// Texts on the command line and in the output are one line each: backslash, tab, CR and LF
// travel as \\, \t, \r and \n.
namespace nakazy::cli {

// Appends the UTF-8 text escaped: the four characters are ASCII, and an ASCII byte never
// stands inside another character's bytes, so the bytes are escaped as they are.
void appendEscaped(std::string& out, std::string_view utf8);

// The text with \\, \t, \r and \n turned back; nullopt when a backslash starts anything else.
std::optional<std::u16string> unescapeText(std::u16string_view text);

} // namespace nakazy::cli
