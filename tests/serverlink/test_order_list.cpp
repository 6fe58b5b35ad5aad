// OrderList keeps every record as it came, whatever their number and sizes, in its blocks and
// the pieces of its index; a list moved from or cleared is empty and takes records again.
#include "serverlink/OrderList.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace nakazy {
namespace {

// Records of many lengths: empty, short Cyrillic, and some of half a megabyte, so that the
// records cross blocks (more than the four a short list keeps on small pages) and the index
// crosses its pieces, each taken from the blocks between the records.
std::vector<std::string> someRecords(std::size_t count)
{
    std::vector<std::string> records;
    for (std::size_t k = 0; k < count; ++k) {
        std::string record = "2004*" + std::to_string(k) + "*";
        if (k % 1000 == 1)
            record.append(512 * 1024, 'x');
        else
            for (std::size_t c = 0; c < k % 37; ++c)
                record += "ж";
        records.push_back(k % 1000 == 7 ? std::string() : record);
    }
    return records;
}

void expectHolds(const OrderList& list, const std::vector<std::string>& records)
{
    ASSERT_EQ(list.size(), records.size());
    EXPECT_EQ(list.empty(), records.empty());
    for (std::size_t k = 0; k < records.size(); ++k)
        ASSERT_EQ(list[k].record(), records[k]) << "record " << k;
}

TEST(OrderList, keepsEveryRecordAsItCame)
{
    const std::vector<std::string> records = someRecords(20000);
    OrderList list;
    for (const std::string& record : records)
        list.append(record);
    expectHolds(list, records);
    EXPECT_EQ(list[2].Number(), "2");
}

TEST(OrderList, movedFromOrClearedIsEmptyAndTakesRecordsAgain)
{
    const std::vector<std::string> records = someRecords(9000);
    OrderList first;
    for (const std::string& record : records)
        first.append(record);

    OrderList second(std::move(first));
    expectHolds(second, records);
    expectHolds(first, {}); // NOLINT(bugprone-use-after-move): what a move leaves is the point
    first.append("a*1");
    expectHolds(first, {"a*1"});

    OrderList third;
    third.append("b*2");
    third = std::move(second);
    expectHolds(third, records);
    expectHolds(second, {}); // NOLINT(bugprone-use-after-move)

    third.clear();
    expectHolds(third, {});
    for (const std::string& record : records)
        third.append(record);
    expectHolds(third, records);
}

} // namespace
} // namespace nakazy
