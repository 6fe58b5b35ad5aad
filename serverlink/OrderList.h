#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nakazy {

// An order's five fields, 0 to 4.
inline constexpr int kFieldCount = 5;

// One order as the lists show it.
struct OrderRow
{
    std::u16string Number;
    std::array<std::u16string, kFieldCount> Columns;

    bool operator==(const OrderRow&) const = default;
};

// One listed order: the record the server answered for it (UTF-8, fields joined by "*"), cut
// only when one of its texts is asked for, by ExtractField's rules.
class ListedOrder
{
public:
    explicit ListedOrder(std::string_view record) : record_(record) {}

    std::string_view record() const { return record_; }
    // Field 2 of the record.
    std::string_view Number() const;
    // Columns[column], column 0 to 4: fields 3 to 7 of the record.
    std::string_view Column(int column) const;
    // The number and the five column texts at once, the record read through once.
    std::array<std::string_view, 1 + kFieldCount> texts() const;
    // The same texts in UTF-16.
    OrderRow row() const;

private:
    std::string_view record_;
};

// The orders of one listing in the server's order, each kept as its record, one after the
// other in large blocks: a listed order costs its record's own bytes and about twelve more.
// A block is 2 MiB at a 2 MiB boundary. A list that has filled four blocks (8 MiB) is a long
// one: its later blocks ask the system for huge pages (madvise), each block then one page
// fault where it would be 512, so that a million orders take a few thousand page faults
// rather than some hundred and fifty thousand (on a virtual machine a fault costs
// microseconds); a short list stays on small pages, and leaves no huge page mostly unused.
class OrderList
{
public:
    OrderList() = default;
    // A list moved from is empty, and can be filled again.
    OrderList(OrderList&& other) noexcept;
    OrderList& operator=(OrderList&& other) noexcept;

    void append(std::string_view record);
    // Gives every block back.
    void clear();

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    ListedOrder operator[](std::size_t at) const;

    // Every order as an OrderRow, for a caller that wants all the texts at once.
    std::vector<OrderRow> rows() const;

private:
    class Block
    {
    public:
        Block(std::size_t size, bool hugePages);
        ~Block();
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        char* data() const { return data_; }
        std::size_t size() const { return size_; }

    private:
        char* data_;
        std::size_t size_;
    };

    // Room for `size` bytes at the end of the last block (a new block when it has not that
    // much left), aligned to `alignment`.
    char* take(std::size_t size, std::size_t alignment = 1);

    std::vector<std::unique_ptr<Block>> blocks_;
    std::size_t blockFree_ = 0; // bytes left at the end of the last block
    char* blockEnd_ = nullptr;  // where the next record goes in it
    // Each record's place (its length, then its bytes), in pieces of kStartsPerPiece taken
    // from the blocks like the records: an index that grew by doubling would hold its old and
    // new copies at once, and leave both sizes behind in the heap for the next listing.
    static constexpr std::size_t kStartsPerPiece = 8192;
    std::vector<const char**> starts_;
    std::size_t size_ = 0;
};

} // namespace nakazy
