#include "ExtractField.h"

#include <array>
#include <cstddef>
#include <stdexcept>

namespace nakazy {

namespace {

constexpr int kMaxDelimiters = 100;

// Positions count from 1; 0 means "none". size_t holds any text length.
using PositionTable = std::array<std::size_t, kMaxDelimiters + 1>;

PositionTable locateDelimiters(std::u16string_view text, std::u16string_view delimiter)
{
    PositionTable positions{};
    std::size_t searchStart = 1;
    for (int k = 1; k <= kMaxDelimiters; ++k) {
        std::size_t found = searchStart > text.size() ? std::u16string_view::npos
                                                      : text.find(delimiter, searchStart - 1);
        std::size_t position = found == std::u16string_view::npos ? 0 : found + 1;
        positions[k] = position;
        if (position == 0)
            break;
        searchStart = position + 1;
    }
    return positions;
}

} // namespace

std::u16string ExtractField(std::u16string_view text, std::u16string_view delimiter, int index)
{
    if (delimiter.empty())
        throw std::invalid_argument("ExtractField: the delimiter must not be empty");
    if (index < 1 || index > kMaxDelimiters || text.empty())
        return {};

    const PositionTable positions = locateDelimiters(text, delimiter);
    const std::size_t start = index == 1 ? 1 : positions[index - 1] + 1;
    const std::size_t length = positions[index] != 0 ? positions[index] - start : text.size();

    if (start > text.size())
        return {};
    const std::u16string_view piece = text.substr(start - 1, length);
    if (piece == text)
        return {};
    return std::u16string(piece);
}

} // namespace nakazy
