// The synchronous wait's state shared by a primary's processes: a save waits for the standby's
// report, the wait running out makes the register unprotected once, and the standby catching
// up with every save makes it protected again; the status reads it from another mapping.
#include "register/PairRecord.h"
#include "replication/Lease.h"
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

// A strict pair's primary writes only while its lease runs: from the standby's answer to a probe
// until the probe's time and kLease, and not while the register lags; a promoted register needs
// none until its first standby answers; a fence (the other host is the primary) closes writes
// in either mode. Every other process of the server sees it.
TEST_F(SyncStateFile, writesRunOnTheStrictPairsLeaseAndStopAtTheFence)
{
    using Gate = SyncState::WriteGate;
    auto created = SyncState::create(folder_, 60s, false, true);
    SyncState strict = std::get<SyncState>(std::move(created));
    EXPECT_EQ(strict.writeGate(), Gate::Cutoff) << "no standby has answered yet";
    EXPECT_TRUE(strict.standbyNeeded());
    strict.renewLease(leaseClockMilliseconds());
    EXPECT_EQ(strict.writeGate(), Gate::Open);
    EXPECT_EQ(SyncState::openToRead(folder_)->writeGate(), Gate::Open);
    // An answer to a probe sent long ago lends nothing: the lease counts from the probe.
    strict.renewLease(leaseClockMilliseconds() - kLease.count() - 1);
    EXPECT_EQ(strict.writeGate(), Gate::Open) << "a later lease is kept";
    SyncState late = std::get<SyncState>(SyncState::create(folder_, 60s, false, true));
    late.renewLease(leaseClockMilliseconds() - kLease.count() - 1);
    EXPECT_EQ(late.writeGate(), Gate::Cutoff);
    late.renewLease(leaseClockMilliseconds());
    late.report(3);
    EXPECT_EQ(late.awaitStandby(4, 1ms), SyncState::Verdict::BecameUnprotected);
    EXPECT_EQ(late.writeGate(), Gate::Cutoff) << "the standby lags";
    late.report(4);
    EXPECT_EQ(late.writeGate(), Gate::Open);
    late.fence();
    EXPECT_EQ(late.writeGate(), Gate::PeerIsPrimary);
    EXPECT_EQ(SyncState::openToRead(folder_)->writeGate(), Gate::PeerIsPrimary);

    SyncState promoted = std::get<SyncState>(SyncState::create(folder_, 60s, true, true));
    EXPECT_EQ(promoted.writeGate(), Gate::Open);
    EXPECT_FALSE(promoted.standbyNeeded());
    promoted.renewLease(leaseClockMilliseconds() - kLease.count() - 1);
    EXPECT_EQ(promoted.writeGate(), Gate::Cutoff) << "its standby answered once: the lease rules";

    SyncState degrade = made();
    EXPECT_EQ(degrade.writeGate(), Gate::Open);
    EXPECT_FALSE(degrade.standbyNeeded());
    degrade.fence();
    EXPECT_EQ(degrade.writeGate(), Gate::PeerIsPrimary);
}

// The standby's reporter answers a probe only while its register is the standby and promote
// does not hold the record; promote, holding it, waits out the lease it may have lent.
TEST_F(SyncStateFile, promoteWaitsOutTheLeaseTheStandbyLastLentAndStopsItsLending)
{
    ASSERT_TRUE(writePairRecord(folder_, {{"role", "standby"}}).ok());
    HeardRecord record(folder_);
    int answers = 0;
    const auto answer = [&answers] { ++answers; };
    ASSERT_TRUE(record.heard(answer));
    EXPECT_EQ(answers, 1);
    {
        UniqueFd bar;
        ASSERT_TRUE(outlastPrimarysLease(folder_, true, bar).ok());
        EXPECT_FALSE(record.heard(answer)) << "promote holds the record";
    }
    ASSERT_TRUE(record.heard(answer));
    const auto began = std::chrono::steady_clock::now();
    {
        UniqueFd bar;
        ASSERT_TRUE(outlastPrimarysLease(folder_, false, bar).ok());
        EXPECT_GE(std::chrono::steady_clock::now() - began, kLease + kLeaseMargin - 10ms);
        EXPECT_FALSE(record.heard(answer));
    }
    EXPECT_EQ(answers, 2);
    // Never heard: nothing to wait for. A register no longer the standby lends nothing.
    fs::remove(fs::path(folder_) / kHeardRecordName);
    const auto again = std::chrono::steady_clock::now();
    {
        UniqueFd bar;
        ASSERT_TRUE(outlastPrimarysLease(folder_, false, bar).ok());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - again, 1s);
    ASSERT_TRUE(writePairRecord(folder_, {{"role", "primary"}}).ok());
    HeardRecord promoted(folder_);
    EXPECT_FALSE(promoted.heard(answer));
    EXPECT_EQ(answers, 2);
}

TEST(Lease, promoteSaysWhatThePairsModeAndForceRisk)
{
    EXPECT_NE(promoteRisk(false, false).find("дві машини приймають записи водночас"),
              std::string::npos);
    EXPECT_NE(promoteRisk(false, false).find("rejoin назве кожен"), std::string::npos);
    EXPECT_NE(promoteRisk(true, false).find("колишній основний перестав приймати записи"),
              std::string::npos);
    EXPECT_NE(promoteRisk(true, true).find("promote --force не чекав"), std::string::npos);
    EXPECT_NE(promoteRisk(true, true).find("ще стільки часу міг приймати записи"),
              std::string::npos);
}

TEST(Lease, itsLinesAreAWordAndDigits)
{
    EXPECT_EQ(probeLine(42), "probe 42\n");
    EXPECT_EQ(leaseLine(42), "lease 42\n");
    EXPECT_EQ(probeOf("probe 42"), 42);
    EXPECT_EQ(leaseOf("lease 42"), 42);
    for (const char* line : {"probe", "probe ", "probe -1", "probe 4 2",
                             "probe 1234567890123456789", "lease 42", "Probe 42"})
        EXPECT_FALSE(probeOf(line)) << line;
    EXPECT_FALSE(leaseOf("probe 42"));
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
