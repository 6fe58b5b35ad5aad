#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace nakazy {

// One text whose fields are separated by a delimiter, its delimiters located once so that
// several fields can be cut from it.
//
// Only the first 100 delimiters are located; each search starts one character after the
// previous occurrence began, so occurrences of a longer delimiter may overlap, and a field
// starts one character after the delimiter before it began. A field is empty where it is
// empty, lies beyond the located delimiters, or would be the whole text (so a text without
// any delimiter yields no field at all). An index outside 1 to 100 gives "".
class DelimitedText
{
public:
    static constexpr int kMaxDelimiters = 100;

    // An empty delimiter is a caller's error: it throws std::invalid_argument.
    // The text must outlive this object.
    DelimitedText(std::u16string_view text, std::u16string_view delimiter);

    // Field `index`, counted from 1.
    std::u16string field(int index) const;

private:
    std::u16string_view text_;
    // Positions count from 1; 0 means "none". Entry 0 is unused.
    std::array<std::size_t, kMaxDelimiters + 1> positions_{};
};

// Field `index` (1 to 100) of `text`, as DelimitedText cuts it.
std::u16string ExtractField(std::u16string_view text, std::u16string_view delimiter, int index);

} // namespace nakazy
