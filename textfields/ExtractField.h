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

// The same rules on a UTF-8 text whose delimiter is one ASCII character: an ASCII byte never
// stands inside another character's bytes, so a field is the same characters whether it is
// cut from the bytes or from the characters. Only the delimiters up to the one that closes
// field `lastField` (1 to 100) are located, once; fields 1 to lastField can then be cut. The
// views point into the text, which must outlive this object.
class Utf8DelimitedText
{
public:
    Utf8DelimitedText(std::string_view text, char delimiter, int lastField);

    // Field `index`, 1 to lastField; "" for any other index.
    std::string_view field(int index) const;

private:
    std::string_view text_;
    int lastField_;
    int located_ = 0;
    // 0-based positions of delimiters 1 to located_; entry 0 is unused.
    std::array<std::size_t, DelimitedText::kMaxDelimiters + 1> positions_;
};

// Field `index` (1 to 100) of a UTF-8 text, as Utf8DelimitedText cuts it.
std::string_view Utf8Field(std::string_view text, char delimiter, int index);

} // namespace nakazy
