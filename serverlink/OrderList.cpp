/*
 * Keeps a listing's records packed in mapped blocks and cuts them into fields only on request.
 * OrderList::append copies a record, its length first, behind the last one and notes its address
 * in an index that lives in the same blocks; operator[] looks that address up and hands out a
 * ListedOrder viewing the stored bytes. Blocks never move, so such a view outlasts later appends
 * and a move of the list, but not clear() or the list's end.
 */
#include "OrderList.h"

#include "Utf16.h"
#include "textfields/ExtractField.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace nakazy {

namespace {

constexpr char kRecordDelimiter = '*';
constexpr std::size_t kBlockSize = 2 * 1024 * 1024;
// Blocks a list fills on small pages before it asks for huge ones.
constexpr std::size_t kBlocksOnSmallPages = 4;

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
    // Fields past 2 + 5 = 7 are not wanted. texts[0] becomes field 2, the number, and texts[1]
    // field 3, which is column 0.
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

// Mapped with room to spare, then cut down to the part that starts at a block boundary.
OrderList::Block::Block(std::size_t size, bool hugePages)
    : size_((size + kBlockSize - 1) / kBlockSize * kBlockSize)
{
    // The spare 2 MiB makes sure a boundary lies inside the mapping. If it starts 4096 bytes past
    // one, data_ moves up by 2 MiB less 4096; that much is unmapped in front and 4096 bytes
    // behind.
    const std::size_t mapped = size_ + kBlockSize;
    void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        throw std::bad_alloc();
    char* const start = static_cast<char*>(area);
    const auto offset = reinterpret_cast<std::uintptr_t>(start) % kBlockSize;
    data_ = offset == 0 ? start : start + (kBlockSize - offset);
    if (data_ != start)
        munmap(start, static_cast<std::size_t>(data_ - start));
    if (data_ + size_ != start + mapped)
        munmap(data_ + size_, static_cast<std::size_t>(start + mapped - (data_ + size_)));
    // A hint: where the system has no huge pages to give (or gives them to nobody), the block
    // stays on small ones.
    if (hugePages)
        madvise(data_, size_, MADV_HUGEPAGE);
}

OrderList::Block::~Block()
{
    munmap(data_, size_);
}

// The counters of the list moved from must go to zero as well: with a stale size_ of 3, its next
// append would take no index piece and write through the back of an empty starts_.
OrderList::OrderList(OrderList&& other) noexcept
    : blocks_(std::move(other.blocks_)), blockFree_(std::exchange(other.blockFree_, 0)),
      blockEnd_(std::exchange(other.blockEnd_, nullptr)), starts_(std::move(other.starts_)),
      size_(std::exchange(other.size_, 0))
{
    other.blocks_.clear();
    other.starts_.clear();
}

OrderList& OrderList::operator=(OrderList&& other) noexcept
{
    if (this != &other) {
        clear();
        std::swap(blocks_, other.blocks_);
        std::swap(starts_, other.starts_);
        blockFree_ = std::exchange(other.blockFree_, 0);
        blockEnd_ = std::exchange(other.blockEnd_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

char* OrderList::take(std::size_t size, std::size_t alignment)
{
    std::size_t padding = reinterpret_cast<std::uintptr_t>(blockEnd_) % alignment;
    padding = padding == 0 ? 0 : alignment - padding;
    if (blocks_.empty() || padding + size > blockFree_) {
        // blocks_.size() does not count the new block yet, so the fifth is the first to ask for
        // huge pages. What was left of the previous block stays unused.
        blocks_.push_back(std::make_unique<Block>(size, blocks_.size() >= kBlocksOnSmallPages));
        blockEnd_ = blocks_.back()->data();
        blockFree_ = blocks_.back()->size();
        padding = 0; // a block begins at a block boundary
    }
    char* const at = blockEnd_ + padding;
    blockEnd_ = at + size;
    blockFree_ -= padding + size;
    return at;
}

void OrderList::append(std::string_view record)
{
    if (size_ % kStartsPerPiece == 0)
        starts_.push_back(reinterpret_cast<const char**>(
            take(kStartsPerPiece * sizeof(const char*), alignof(const char*))));
    const auto length = static_cast<RecordLength>(record.size());
    char* const at = take(sizeof length + record.size());
    // Records are packed without padding, so a length may lie at an address unfit for a direct
    // 32-bit access; memcpy works at any.
    std::memcpy(at, &length, sizeof length);
    if (!record.empty())
        std::memcpy(at + sizeof length, record.data(), record.size());
    starts_.back()[size_ % kStartsPerPiece] = at;
    ++size_;
}

void OrderList::clear()
{
    // Swapping with a temporary also frees the vector's own storage, which vector::clear would
    // keep.
    std::vector<const char**>().swap(starts_);
    size_ = 0;
    std::vector<std::unique_ptr<Block>>().swap(blocks_);
    blockEnd_ = nullptr;
    blockFree_ = 0;
}

ListedOrder OrderList::operator[](std::size_t at) const
{
    // `at` must be below size(), as nothing checks it. Record 8193 is slot 1 of piece 1.
    const char* start = starts_[at / kStartsPerPiece][at % kStartsPerPiece];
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
