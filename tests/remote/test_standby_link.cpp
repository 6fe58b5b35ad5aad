// What the standby's reports may be: a number, strictly, and bounded; how the server backs off
// from what fails again and again (its pair's processes, the standby's receiver).
#include "base/Backoff.h"
#include "replication/StandbyLink.h"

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

// What does not start is tried again after 1 s, then twice as long, never after more than 30 s,
// and never sooner than a second.
TEST(Backoff, backsOffFromOneSecondToThirty)
{
    using std::chrono::seconds;
    const std::pair<seconds, seconds> cases[] = {
        {seconds(0), seconds(1)},  {seconds(1), seconds(2)},   {seconds(2), seconds(4)},
        {seconds(8), seconds(16)}, {seconds(16), seconds(30)}, {seconds(30), seconds(30)},
    };
    for (const auto& [previous, next] : cases)
        EXPECT_EQ(nextRetry(previous), next) << previous.count();
    seconds retry{0};
    for (int failure = 0; failure < 100; ++failure) {
        retry = nextRetry(retry);
        EXPECT_GE(retry, kFirstRetry);
        EXPECT_LE(retry, kLongestRetry);
    }
}

// What ends soon after each start waits longer each time; what ran for 30 s before it ended is
// started again after a second, as at the first failure.
TEST(Backoff, startsAgainFromOneSecondAfterALongRun)
{
    using std::chrono::seconds;
    Backoff backoff;
    EXPECT_EQ(backoff.failed(seconds(2)), seconds(1));
    EXPECT_EQ(backoff.failed(seconds(2)), seconds(2));
    EXPECT_EQ(backoff.failed(std::chrono::milliseconds(29999)), seconds(4));
    EXPECT_EQ(backoff.failed(seconds(30)), seconds(1));
    EXPECT_EQ(backoff.failed(), seconds(2));
    backoff.succeeded();
    EXPECT_EQ(backoff.failed(), seconds(1));
}

} // namespace
} // namespace nakazy::remote
