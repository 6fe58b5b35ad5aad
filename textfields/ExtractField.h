#pragma once

#include <string>
#include <string_view>

namespace nakazy {

// Field `index` (1 to 100) of `text`, whose fields are separated by `delimiter`.
//
// Only the first 100 delimiters are located; each search starts one character after the
// previous occurrence began, so occurrences of a longer delimiter may overlap, and a field
// starts one character after the delimiter before it began. The result is empty where the
// field is empty, lies beyond the located delimiters, or would be the whole text (so a text
// without any delimiter yields no field at all). An index outside 1 to 100 gives "".
//
// An empty delimiter is a caller's error: it throws std::invalid_argument.
std::u16string ExtractField(std::u16string_view text, std::u16string_view delimiter, int index);

} // namespace nakazy
