// The primary's host dies while twenty workstations write: every process of it is killed with
// SIGKILL at a moment drawn at random, the administrator promotes the standby, and the
// workstations, each naming both hosts, go on against it without a restart; every save
// acknowledged is there; the old primary rejoins, follows, and both registers are sound.
#include "ReplicationPair.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/ServerLink.h"
#include "serverlink/Utf16.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <thread>

namespace nakazy {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using test::holds;
using test::Host;
using test::ordersNamed;
using test::Workstation;

constexpr int kWorkstations = 20;

class ReplicationKills : public ::testing::Test, protected test::ReplicationPair
{
protected:
    ReplicationKills() { serverArguments_ = {"--max-per-address", "64"}; }

    // Whatever an assertion left running: the servers stopped, then anything of the folders.
    void TearDown() override { endBothHosts(); }
};

TEST_F(ReplicationKills, thePrimaryKilledAtARandomMomentLosesNoAcknowledgedSave)
{
    startPair();
    const std::string bothConf = confForBoth(primary_, standby_, "kills");
    startWorkstations(kWorkstations);
    ASSERT_TRUE(test::pollUntil([&] { return acknowledgedSoFar() >= 200; }, 60s));

    // While they write, the pair is healthy: the standby acknowledges what was posted.
    const test::ProgramResult status = administer({"replication", "status", "10"}, primary_);
    EXPECT_EQ(status.exitCode, 0) << status.out << status.err;
    EXPECT_NE(status.out.find("стан: справна"), std::string::npos) << status.out;

    // The moment of the host's death, drawn anew at each run: somewhere in the next 3 s of
    // writes (the seed is printed; NAKAZY_KILL_SEED repeats a run's).
    const char* given = std::getenv("NAKAZY_KILL_SEED");
    const unsigned seed = given ? static_cast<unsigned>(std::stoul(given)) : std::random_device{}();
    std::mt19937 draw(seed);
    const auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 3000)(draw));
    std::this_thread::sleep_for(delay);
    const int processes = test::killEveryProcessOf(primary_);
    // Every save acknowledged so far was answered before this moment: nothing answers writes
    // until the promote.
    const long acknowledgedBefore = acknowledgedSoFar();
    const Clock::time_point killed = Clock::now();
    std::printf("seed %u: killed %d processes of the primary %lld ms after the status, %ld "
                "saves acknowledged by then\n",
                seed, processes, static_cast<long long>(delay.count()), acknowledgedBefore);

    // The administrator's promote, retried as an administrator would (it is refused while the
    // old primary's stream may still be alive).
    test::ProgramResult promoted;
    EXPECT_TRUE(test::pollUntil(
        [&] {
            promoted = administer({"promote", "--yes"}, standby_);
            return promoted.exitCode == 0;
        },
        60s))
        << promoted.out << promoted.err;
    const Clock::time_point promotedAt = Clock::now();
    EXPECT_NE(promoted.out.find("тепер основний (B)"), std::string::npos) << promoted.out;

    // Every workstation saves again, on the connection it makes to the new primary itself
    // (about a tenth of a second after the promote; the deadline is a loaded machine's).
    const bool allWriting = test::pollUntil(
        [&] {
            for (const auto& workstation : workstations_)
                if (workstation->lastAcknowledged() < promotedAt)
                    return false;
            return true;
        },
        90s);
    for (const auto& workstation : workstations_)
        workstation->finish();
    EXPECT_TRUE(allWriting);

    // Every acknowledged save reads back on the new primary, whole. A save is acknowledged once
    // the standby has it, unless the standby lagged beyond the wait (the primary's log says
    // so): only then may one be missing, and the rejoin below must name it.
    ServerLink reader(
        std::make_shared<remote::RemoteEngine>(test::workstationSettings(*standby_.server)));
    long checked = 0, checkedBefore = 0, afterPromote = 0, refused = 0;
    std::set<long> missing, present;
    for (const auto& workstation : workstations_)
        for (const Workstation::Save& save : workstation->saves()) {
            if (!save.acknowledged) {
                ++refused;
                continue;
            }
            ++checked;
            checkedBefore += save.answered < killed ? 1 : 0;
            afterPromote += save.answered > promotedAt ? 1 : 0;
            (holds(reader, save.number) ? present : missing).insert(save.number);
        }
    std::printf("acknowledged saves checked on the new primary: %ld (%ld before the kill, %ld "
                "after the promote); missing %zu; not acknowledged %ld\n",
                checked, checkedBefore, afterPromote, missing.size(), refused);
    RecordProperty("acknowledged_before_kill", static_cast<int>(checkedBefore));
    RecordProperty("acknowledged_checked", static_cast<int>(checked));
    EXPECT_GE(checkedBefore, acknowledgedBefore);
    const bool unprotected =
        primary_.server->log().find("Реплікація: резервний відстає") != std::string::npos;
    std::printf("the register ran unprotected before the kill: %s\n", unprotected ? "yes" : "no");
    if (!unprotected) {
        EXPECT_TRUE(missing.empty())
            << missing.size() << " acknowledged saves lost, the first " << *missing.begin();
    }

    // The old primary rejoins as the standby of the new one.
    const test::ProgramResult rejoined = administer({"rejoin"}, primary_);
    ASSERT_EQ(rejoined.exitCode, 0) << rejoined.out << rejoined.err;
    EXPECT_NE(rejoined.out.find("тепер резервний (A)"), std::string::npos) << rejoined.out;
    const std::set<long> rolledBack = ordersNamed(rejoined.out);
    std::printf("rejoin rolled back %zu orders\n", rolledBack.size());
    for (const long number : missing)
        EXPECT_TRUE(rolledBack.contains(number)) << number << " lost and not named\n"
                                                 << rejoined.out;
    for (const long number : rolledBack)
        EXPECT_FALSE(present.contains(number)) << number << " named, but it is there\n"
                                               << rejoined.out;

    // Started again with its old configuration, it follows the new primary.
    start(primary_, "primary", standby_);
    EXPECT_TRUE(primary_.server->waitForLog("Реплікація: роль реєстру - standby"));
    const test::ProgramResult written =
        cli({"write", "2026", "7", "після", "", "", "", ""}, bothConf);
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_TRUE(shows(primary_, "7", "після\n\n\n\n\n"));

    // Both registers sound (mupip integ).
    for (const Host* host : {&standby_, &primary_}) {
        const test::ProgramResult check = administer({"check"}, *host);
        EXPECT_EQ(check.exitCode, 0) << host->name << ": " << check.out << check.err;
        EXPECT_NE(check.out.find("цілий"), std::string::npos) << check.out << check.err;
    }
}

} // namespace
} // namespace nakazy
