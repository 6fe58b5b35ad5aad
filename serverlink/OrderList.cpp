#include "OrderList.h"

#include "ExtractField.h"
#include "Utf16.h"

#include <cstdint>
#include <cstring>

namespace nakazy {

namespace {

constexpr char kRecordDelimiter = '*';
constexpr std::size_t kBlockSize = 256 * 1024;

using RecordLength = std::uint32_t; // a record is one M string, at most 1 MiB

} // namespace

std::string_view ListedOrder::Number() const
{
    return Utf8Field(record_, kRecordDelimiter, 2);
}

std::string_view ListedOrder::Column(int column) const
{
    return Utf8Field(record_, kRecordDelimiter, column + 3);
}

std::array<std::string_view, 1 + kFieldCount> ListedOrder::texts() const
{
    constexpr int kNumberField = 2;
    const Utf8DelimitedText fields(record_, kRecordDelimiter, kNumberField + kFieldCount);
    std::array<std::string_view, 1 + kFieldCount> texts;
    for (std::size_t k = 0; k < texts.size(); ++k)
        texts[k] = fields.field(kNumberField + static_cast<int>(k));
    return texts;
}

OrderRow ListedOrder::row() const
{
    const auto cut = texts();
    OrderRow row;
    row.Number = fromUtf8(cut[0]);
    for (std::size_t column = 0; column < row.Columns.size(); ++column)
        row.Columns[column] = fromUtf8(cut[column + 1]);
    return row;
}

void OrderList::append(std::string_view record)
{
    const std::size_t needed = sizeof(RecordLength) + record.size();
    if (needed > blockFree_) {
        const std::size_t size = needed > kBlockSize ? needed : kBlockSize;
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        blockEnd_ = blocks_.back().get();
        blockFree_ = size;
    }
    const auto length = static_cast<RecordLength>(record.size());
    std::memcpy(blockEnd_, &length, sizeof length);
    if (!record.empty())
        std::memcpy(blockEnd_ + sizeof length, record.data(), record.size());
    starts_.push_back(blockEnd_);
    blockEnd_ += needed;
    blockFree_ -= needed;
}

void OrderList::clear()
{
    std::vector<const char*>().swap(starts_);
    std::vector<std::unique_ptr<char[]>>().swap(blocks_);
    blockEnd_ = nullptr;
    blockFree_ = 0;
}

ListedOrder OrderList::operator[](std::size_t at) const
{
    const char* start = starts_[at];
    RecordLength length = 0;
    std::memcpy(&length, start, sizeof length);
    return ListedOrder({start + sizeof length, length});
}

std::vector<OrderRow> OrderList::rows() const
{
    std::vector<OrderRow> rows;
    rows.reserve(size());
    for (std::size_t at = 0; at < size(); ++at)
        rows.push_back((*this)[at].row());
    return rows;
}

} // namespace nakazy
