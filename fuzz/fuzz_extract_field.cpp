// ExtractField against a model written straight from its rules: a table of at most 100
// delimiter positions found by a naive search, each search one character after the previous
// occurrence began, then the field cut from the table. Any text, delimiter and index.
#include "FuzzInput.h"
#include "textfields/ExtractField.h"

#include <array>
#include <stdexcept>

namespace {

using nakazy::fuzz::check;

// Positions count from 1; 0 is none.
std::size_t naiveFind(std::u16string_view text, std::u16string_view delimiter, std::size_t from)
{
    for (std::size_t at = from; at + delimiter.size() <= text.size() + 1 && at <= text.size();
         ++at) {
        bool same = true;
        for (std::size_t k = 0; k < delimiter.size() && same; ++k)
            same = text[at - 1 + k] == delimiter[k];
        if (same)
            return at;
    }
    return 0;
}

std::u16string modelField(std::u16string_view text, std::u16string_view delimiter, int index)
{
    if (index < 1 || index > 100 || text.empty())
        return {};
    std::array<std::size_t, 101> entry{};
    std::size_t searchStart = 1;
    for (int k = 1; k <= 100; ++k) {
        entry[k] = naiveFind(text, delimiter, searchStart);
        searchStart = entry[k] + 1;
        if (entry[k] == 0)
            break;
    }
    const std::size_t start = index == 1 ? 1 : entry[index - 1] + 1;
    const std::size_t length = entry[index] != 0 ? entry[index] - start : text.size();
    std::u16string piece;
    for (std::size_t at = start; at <= text.size() && piece.size() < length; ++at)
        piece += text[at - 1];
    return piece == text ? std::u16string() : piece;
}

// Bytes as characters, two bytes to a character where the input is marked so: texts of any
// 16-bit characters, most of them short runs of a few letters that repeat.
std::u16string characters(const std::string& bytes)
{
    std::u16string out;
    const bool wide = !bytes.empty() && bytes.front() == '\x01';
    for (std::size_t k = wide ? 1 : 0; k < bytes.size(); k += wide ? 2 : 1) {
        const auto low = static_cast<unsigned char>(bytes[k]);
        const auto high =
            wide && k + 1 < bytes.size() ? static_cast<unsigned char>(bytes[k + 1]) : 0;
        out += static_cast<char16_t>(low | high << 8);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int index = static_cast<int>(static_cast<std::int8_t>(data[0]));
    const std::vector<std::string> parts = nakazy::fuzz::parts(data + 1, size - 1);
    const std::u16string text = characters(parts[0]);
    const std::u16string delimiter = parts.size() > 1 ? characters(parts[1]) : u"*";
    if (delimiter.empty()) {
        bool thrown = false;
        try {
            nakazy::ExtractField(text, delimiter, index);
        } catch (const std::invalid_argument&) {
            thrown = true;
        }
        check(thrown, "an empty delimiter is not refused");
        return 0;
    }
    const nakazy::DelimitedText cut(text, delimiter);
    for (int k : {index, 1, 2, 3, 7, 100, 101, 0}) {
        check(cut.field(k) == modelField(text, delimiter, k), "a field differs from the model");
        check(nakazy::ExtractField(text, delimiter, k) == cut.field(k),
              "ExtractField and DelimitedText differ");
    }
    return 0;
}
