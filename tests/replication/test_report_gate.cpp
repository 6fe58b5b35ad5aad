// What the standby may tell its primary: its applied number, read only while its register is
// recorded as the standby's and no promote holds the folder's role lock; a promote recorded
// between two readings ends them, a look at the receiver (the care, shared) does not.
#include "register/PairRecord.h"
#include "replication/ReportGate.h"
#include "replication/RoleLock.h"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <unistd.h>

namespace nakazy {
namespace {

namespace fs = std::filesystem;
using replication::ReportGate;
using replication::RoleLock;
using Now = ReportGate::Now;

class Gate : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "nakazy-gate-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        record("standby");
    }
    void TearDown() override { fs::remove_all(folder_); }

    void record(const char* role) const
    {
        ASSERT_TRUE(writePairRecord(folder_, {{"instance", "B"}, {"role", role}}));
    }
    // A reading through the gate, and whether the number was read at all.
    std::pair<ReportGate::Reading, bool> readThrough(ReportGate& gate) const
    {
        bool read = false;
        const ReportGate::Reading reading = gate.read([&] {
            read = true;
            return std::optional<std::uint64_t>(42);
        });
        return {reading, read};
    }

    std::string folder_;
};

TEST_F(Gate, readsOnlyWhileTheRegisterIsTheStandbysAndNoPromoteRuns)
{
    ReportGate gate(folder_);
    auto [reading, read] = readThrough(gate);
    EXPECT_EQ(reading.now, Now::Read);
    EXPECT_EQ(reading.number, 42u);

    {
        // The care looks at the receiver meanwhile: it does not stop the reports.
        const RoleLock care(folder_, RoleLock::Take::Look);
        ASSERT_TRUE(care.held());
        std::tie(reading, read) = readThrough(gate);
        EXPECT_EQ(reading.now, Now::Read);
    }
    {
        // Promote runs: nothing is read, so nothing is told, until it ends.
        const RoleLock promote(folder_, RoleLock::Take::Change);
        ASSERT_TRUE(promote.held());
        std::tie(reading, read) = readThrough(gate);
        EXPECT_EQ(reading.now, Now::Held);
        EXPECT_FALSE(read);
        // Nor does the care look while it runs.
        EXPECT_FALSE(RoleLock(folder_, RoleLock::Take::Look).held());
        // It made the register the primary before it let go.
        record("primary");
    }
    std::tie(reading, read) = readThrough(gate);
    EXPECT_EQ(reading.now, Now::NotStandby);
    EXPECT_FALSE(read) << "a promoted register's own number was read for the old primary";
    EXPECT_FALSE(gate.standby());

    // Rejoined as the standby, it tells again.
    record("standby");
    std::tie(reading, read) = readThrough(gate);
    EXPECT_EQ(reading.now, Now::Read);
}

TEST_F(Gate, aFolderWithoutARecordIsNoStandby)
{
    fs::remove(fs::path(folder_) / kPairRecordName);
    ReportGate gate(folder_);
    const auto [reading, read] = readThrough(gate);
    EXPECT_EQ(reading.now, Now::NotStandby);
    EXPECT_FALSE(read);
}

TEST_F(Gate, promoteWaitsForAReadingInProgress)
{
    ReportGate gate(folder_);
    std::promise<void> reading;
    std::promise<void> finish;
    std::future<void> finished = finish.get_future();
    auto reporter = std::async(std::launch::async, [&] {
        return gate.read([&] {
            reading.set_value();
            finished.wait();
            return std::optional<std::uint64_t>(7);
        });
    });
    reading.get_future().wait();
    auto promote = std::async(std::launch::async, [&] {
        const RoleLock lock(folder_, RoleLock::Take::Change);
        return lock.held();
    });
    EXPECT_EQ(promote.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "promote went on while the reporter read";
    finish.set_value();
    EXPECT_EQ(reporter.get().number, 7u);
    EXPECT_TRUE(promote.get());
}

} // namespace
} // namespace nakazy
