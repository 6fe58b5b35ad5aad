// The synchronous wait's state shared by a primary's processes: a save waits for the standby's
// report, the wait running out makes the register unprotected once, and the standby catching
// up with every save makes it protected again; the status reads it from another mapping.
#include "replication/SyncState.h"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <unistd.h>

namespace nakazy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SyncStateFile : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "nakazy-sync-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    SyncState made(std::chrono::milliseconds limit = 60s) const
    {
        auto state = SyncState::create(folder_, limit);
        if (auto* problem = std::get_if<std::string>(&state))
            throw std::runtime_error(*problem);
        return std::get<SyncState>(std::move(state));
    }

    std::string folder_;
};

TEST_F(SyncStateFile, aSaveWaitsForTheStandbysReportOfItsTransaction)
{
    SyncState primary = made();
    primary.report(7);
    EXPECT_EQ(primary.awaitStandby(7, 60s), SyncState::Verdict::Protected);
    // Another process's report ends the wait (the deadline only bounds the test).
    auto saved = std::async(std::launch::async, [&] { return primary.awaitStandby(9, 60s); });
    EXPECT_EQ(saved.wait_for(50ms), std::future_status::timeout);
    primary.report(8);
    EXPECT_EQ(saved.wait_for(50ms), std::future_status::timeout);
    primary.report(9);
    ASSERT_EQ(saved.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(saved.get(), SyncState::Verdict::Protected);
    EXPECT_FALSE(primary.unprotectedSince());
}

TEST_F(SyncStateFile, theWaitRunningOutMakesTheRegisterUnprotectedUntilTheStandbyHasEverySave)
{
    SyncState primary = made();
    primary.report(3);
    EXPECT_EQ(primary.awaitStandby(4, 1ms), SyncState::Verdict::BecameUnprotected);
    ASSERT_TRUE(primary.unprotectedSince());
    // Unprotected, saves do not wait, and each is one the standby must have.
    EXPECT_EQ(primary.awaitStandby(6, 60s), SyncState::Verdict::Unprotected);
    EXPECT_FALSE(primary.report(5));
    EXPECT_TRUE(primary.unprotectedSince());
    EXPECT_TRUE(primary.report(6));
    EXPECT_FALSE(primary.unprotectedSince());
    EXPECT_FALSE(primary.report(6)); // caught up once
    EXPECT_EQ(primary.awaitStandby(6, 60s), SyncState::Verdict::Protected);
}

TEST_F(SyncStateFile, theStatusReadsTheStateOfTheRunningServer)
{
    EXPECT_FALSE(SyncState::openToRead(folder_));
    EXPECT_EQ(SyncState::toldOf(std::nullopt, 0).unprotected, false);
    SyncState primary = made();
    const std::optional<SyncState> status = SyncState::openToRead(folder_);
    ASSERT_TRUE(status);
    EXPECT_NE(SyncState::toldOf(status, std::time(nullptr)).line.find("(protected)"),
              std::string::npos);
    primary.awaitStandby(2, 1ms);
    const SyncState::Told told = SyncState::toldOf(status, std::time(nullptr));
    EXPECT_TRUE(told.unprotected);
    EXPECT_NE(told.line.find("(unprotected)"), std::string::npos) << told.line;
    // A server that does not wait at all runs unprotected.
    EXPECT_TRUE(SyncState::toldOf(made(0ms), 0).unprotected);
}

TEST(SequenceNumber, isGtmsHexTextAndNothingElse)
{
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"0x00000000000005DD", 0x5dd},
        {"0x1", 1},
        {"0xffffffffffffffff", UINT64_MAX},
        {"0x", std::nullopt},
        {"5DD", std::nullopt},
        {"0x00000000000005DG", std::nullopt},
        {"0x000000000000005DD", std::nullopt},
        {" 0x1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(sequenceNumberOf(text), number) << text;
}

} // namespace
} // namespace nakazy
