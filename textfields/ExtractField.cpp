/*
 * Cuts numbered fields out of delimited text: from UTF-16 with a delimiter of any length, as
 * copies, and from UTF-8 with a one-byte delimiter, as views. The constructors search for the
 * delimiters and record where they stand, and field() cuts between two recorded positions without
 * searching again. The free functions build such an object for a single cut.
 */
#include "ExtractField.h"

#include <stdexcept>

namespace nakazy {

DelimitedText::DelimitedText(std::u16string_view text, std::u16string_view delimiter) : text_(text)
{
    if (delimiter.empty())
        throw std::invalid_argument("ExtractField: the delimiter must not be empty");
    std::size_t searchStart = 1;
    for (int k = 1; k <= kMaxDelimiters; ++k) {
        const std::size_t found = searchStart > text.size() ? std::u16string_view::npos
                                                            : text.find(delimiter, searchStart - 1);
        const std::size_t position = found == std::u16string_view::npos ? 0 : found + 1;
        positions_[k] = position;
        // The entries after this one keep the 0 they were initialised with, which field() reads as
        // no delimiter.
        if (position == 0)
            break;
        searchStart = position + 1;
    }
}

std::u16string DelimitedText::field(int index) const
{
    if (index < 1 || index > kMaxDelimiters || text_.empty())
        return {};
    // For "a*b", field 2 starts at 3 and takes a length of 3, which substr cuts down to "b". Field
    // 3 finds entry 2 at 0, so it starts at 1 and covers the whole text, which the comparison
    // below turns into an empty result.
    const std::size_t start = index == 1 ? 1 : positions_[index - 1] + 1;
    const std::size_t length = positions_[index] != 0 ? positions_[index] - start : text_.size();
    if (start > text_.size())
        return {};
    const std::u16string_view piece = text_.substr(start - 1, length);
    if (piece == text_)
        return {};
    return std::u16string(piece);
}

std::u16string ExtractField(std::u16string_view text, std::u16string_view delimiter, int index)
{
    return DelimitedText(text, delimiter).field(index);
}

Utf8DelimitedText::Utf8DelimitedText(std::string_view text, char delimiter, int lastField)
    : text_(text),
      lastField_(lastField < DelimitedText::kMaxDelimiters ? lastField
                                                           : DelimitedText::kMaxDelimiters)
{
    for (std::size_t found = text.find(delimiter);
         located_ < lastField_ && found != std::string_view::npos;
         found = text.find(delimiter, found + 1))
        positions_[static_cast<std::size_t>(++located_)] = found;
}

std::string_view Utf8DelimitedText::field(int index) const
{
    if (index < 1 || index > lastField_ || text_.empty())
        return {};
    // positions_ starts out unset, so only entries 1 to located_ may be read.
    if (index > located_ + 1)
        return {}; // no delimiter before the field: it lies beyond them all
    const std::size_t start = index == 1 ? 0 : positions_[static_cast<std::size_t>(index - 1)] + 1;
    if (index <= located_)
        return text_.substr(start, positions_[static_cast<std::size_t>(index)] - start);
    // The field runs to the end of the text, and is empty where that is the whole text.
    return start == 0 ? std::string_view{} : text_.substr(start);
}

std::string_view Utf8Field(std::string_view text, char delimiter, int index)
{
    return Utf8DelimitedText(text, delimiter, index).field(index);
}

} // namespace nakazy
