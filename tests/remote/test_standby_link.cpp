// What the standby's reports may be: a number, strictly, and bounded.
#include "StandbyLink.h"

#include <gtest/gtest.h>

namespace nakazy::remote {
namespace {

TEST(StandbyReports, areDecimalNumbersWithinTheirBound)
{
    const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
        {"0", 0},
        {"1", 1},
        {"1501", 1501},
        {"4611686018427387904", kLargestSequenceNumber},
        {"4611686018427387905", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"01", std::nullopt},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
        {"1 ", std::nullopt},
        {"1\r", std::nullopt},
        {"0x10", std::nullopt},
        {std::string("1\0", 2), std::nullopt},
    };
    for (const auto& [line, number] : cases)
        EXPECT_EQ(reportedNumber(line), number) << line;
}

} // namespace
} // namespace nakazy::remote
