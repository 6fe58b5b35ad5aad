#pragma once

#include <optional>
#include <string>
#include <string_view>

// Texts on the command line and in the output are one line each: backslash, tab, CR and LF
// travel as \\, \t, \r and \n.
namespace nakazy::cli {

std::u16string escapeText(std::u16string_view text);

// The text with \\, \t, \r and \n turned back; nullopt when a backslash starts anything else.
std::optional<std::u16string> unescapeText(std::u16string_view text);

} // namespace nakazy::cli
