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
        if (position == 0)
            break;
        searchStart = position + 1;
    }
}

std::u16string DelimitedText::field(int index) const
{
    if (index < 1 || index > kMaxDelimiters || text_.empty())
        return {};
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

} // namespace nakazy
