// The link between the two hosts cut while workstations write to the primary, and the standby
// promoted meanwhile, as an administrator would after seconds of silence: in a strict pair the
// old primary stops taking writes before the promote completes, and no acknowledged save is
// lost; in a degrade pair both hosts take writes until the cut heals, and what the old primary
// loses was acknowledged unprotected and is named by its rejoin. In either mode the old primary,
// told by the new one once the cut heals, refuses every write until it rejoins. The cut, on
// loopback: the primary's GT.M source server and the standby's reporter stopped (SIGSTOP), so
// that neither the stream nor the reports and the lease's answers cross.
#include "ReplicationPair.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/Utf16.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <set>
#include <string>
#include <thread>

namespace nakazy {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using test::holds;
using test::Host;
using test::ordersNamed;
using test::Workstation;

constexpr int kWorkstations = 4;

// Whether the process holds a lock (flock) on some file, as /proc/locks lists them.
bool holdsAFileLock(pid_t pid)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    const std::string holder = " " + std::to_string(pid) + " ";
    while (std::getline(locks, line))
        if (line.find("->") == std::string::npos && line.find(holder) != std::string::npos)
            return true;
    return false;
}

// The cut between the hosts, healed when the object goes.
class HostsCut
{
public:
    HostsCut(pid_t primarysSource, pid_t standbysReporter)
        : stopped_{primarysSource, standbysReporter}
    {
        kill(primarysSource, SIGSTOP);
        // A cable cut never freezes the reporter inside its look at the applied number, which
        // it makes under the role's lock (shared): stopped there, it would hold off promote.
        for (int tries = 0;; ++tries) {
            kill(standbysReporter, SIGSTOP);
            if (!holdsAFileLock(standbysReporter) || tries == 1000)
                break;
            kill(standbysReporter, SIGCONT);
            std::this_thread::sleep_for(1ms);
        }
    }
    ~HostsCut() { heal(); }
    void heal()
    {
        for (const pid_t pid : stopped_)
            kill(pid, SIGCONT);
        stopped_.clear();
    }

    HostsCut(const HostsCut&) = delete;
    HostsCut& operator=(const HostsCut&) = delete;

private:
    std::vector<pid_t> stopped_;
};

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// true: the strict mode; false: the default, degrade.
class CutAndPromote : public ::testing::TestWithParam<bool>, protected test::ReplicationPair
{
protected:
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << replicationLogs();
        endBothHosts();
    }

    test::ProgramResult writeOn(const Host& host, const std::string& number)
    {
        return cli({"write", "2026", number, "під час", "", "", "", ""}, host);
    }
};

TEST_P(CutAndPromote, theOldPrimaryStopsWritingAsThePairsModeSays)
{
    const bool strict = GetParam();
    if (strict)
        serverArguments_ = {"--pair-mode", "strict"};
    startPair();
    test::ProgramResult status;
    ASSERT_TRUE(test::pollUntil([&] { return (status = this->status(primary_)).exitCode == 0; }))
        << status.out;
    EXPECT_NE(status.out.find(strict ? "режим пари: strict" : "режим пари: degrade"),
              std::string::npos)
        << status.out;
    startWorkstations(kWorkstations);
    ASSERT_TRUE(test::pollUntil([&] { return acknowledgedSoFar() >= 50; }, 60s));

    HostsCut cut(sourcePid(primary_), reporterPid(standby_));
    const Clock::time_point cutAt = Clock::now();
    // The old primary, cut off: strict, it refuses writes once its lease has run out, before
    // anything of them is written; degrade, it goes on taking them.
    test::ProgramResult meanwhile;
    if (strict) {
        // (A save made as the cut began waits for the standby, and is not acknowledged.)
        EXPECT_TRUE(test::pollUntil([&] {
            meanwhile = writeOn(primary_, "1");
            return meanwhile.err.find("(CUTOFF)") != std::string::npos;
        })) << meanwhile.out
            << meanwhile.err;
        EXPECT_NE(meanwhile.err.find("Запис відхилено (CUTOFF): основний реєстр пари зараз не "
                                     "чує резервного"),
                  std::string::npos)
            << meanwhile.err;
        std::printf("strict: the old primary refused writes %.2f s after the cut\n",
                    secondsBetween(cutAt, Clock::now()));
    }
    const Clock::time_point refusingFrom = Clock::now();

    test::ProgramResult promoted;
    EXPECT_TRUE(test::pollUntil(
        [&] {
            promoted = administer({"promote", "--yes"}, standby_);
            return promoted.exitCode == 0;
        },
        60s))
        << promoted.out << promoted.err;
    const Clock::time_point promotedAt = Clock::now();
    std::printf("%s: promoted %.2f s after the cut\n", strict ? "strict" : "degrade",
                secondsBetween(cutAt, promotedAt));
    EXPECT_NE(promoted.out.find(strict ? "Суворий режим пари (pair-mode strict): колишній "
                                         "основний перестав приймати записи"
                                       : "дві машини приймають записи водночас"),
              std::string::npos)
        << promoted.out;
    if (strict) {
        // Still cut off, it still refuses.
        meanwhile = writeOn(primary_, "2");
        EXPECT_EQ(meanwhile.exitCode, 1) << meanwhile.err;
    } else {
        // Two hosts take writes while the cut lasts, until the new primary's word reaches the
        // old one: the cut here is GT.M's stream alone, so that word may already have come
        // over the workstations' port, and then the old primary refuses.
        meanwhile = writeOn(primary_, "2");
        EXPECT_TRUE(meanwhile.exitCode == 0 || meanwhile.err.find("(REJOIN)") != std::string::npos)
            << meanwhile.err;
    }
    ASSERT_TRUE(standby_.server->waitForLog("promote зробив реєстр основним"))
        << standby_.server->log();
    EXPECT_EQ(writeOn(standby_, "3").exitCode, 0);

    // The cut healed: the new primary tells the old one, which refuses every write from then.
    cut.heal();
    EXPECT_TRUE(primary_.server->waitForLog("сказала, що вона тепер основна"))
        << primary_.server->log();
    EXPECT_TRUE(standby_.server->waitForLog("колишній основний (сервер "));
    const test::ProgramResult fenced = writeOn(primary_, "4");
    EXPECT_EQ(fenced.exitCode, 1);
    EXPECT_NE(fenced.err.find("Запис відхилено (REJOIN)"), std::string::npos) << fenced.err;
    EXPECT_NE(fenced.err.find("nakazy-cli rejoin"), std::string::npos) << fenced.err;
    // The workstations, which ask each host in turn, go on against the new primary.
    const Clock::time_point fencedAt = Clock::now();
    EXPECT_TRUE(test::pollUntil(
        [&] {
            for (const auto& workstation : workstations_)
                if (workstation->lastAcknowledged() < fencedAt)
                    return false;
            return true;
        },
        60s));
    for (const auto& workstation : workstations_)
        workstation->finish();

    // Every save acknowledged before the cut, and in a strict pair every one at all, is on the
    // new primary; the rest were acknowledged unprotected, during the cut, and rejoin names
    // every one of them.
    ServerLink reader(
        std::make_shared<remote::RemoteEngine>(test::workstationSettings(*standby_.server)));
    long checked = 0, duringCut = 0, notAcknowledged = 0;
    std::set<long> missing, present;
    for (const auto& workstation : workstations_)
        for (const Workstation::Save& save : workstation->saves()) {
            if (!save.acknowledged) {
                ++notAcknowledged;
                continue;
            }
            ++checked;
            const bool cutOff = save.answered > cutAt && save.answered < fencedAt;
            duringCut += cutOff ? 1 : 0;
            if (holds(reader, save.number)) {
                present.insert(save.number);
                continue;
            }
            missing.insert(save.number);
            EXPECT_TRUE(!strict && cutOff)
                << save.number << " acknowledged " << secondsBetween(cutAt, save.answered)
                << " s after the cut, and lost";
            if (strict) {
                EXPECT_LT(save.answered, refusingFrom) << save.number;
            }
        }
    std::printf("%s: acknowledged saves checked on the new primary %ld (%ld of them answered "
                "while the hosts were cut off), missing %zu, not acknowledged %ld\n",
                strict ? "strict" : "degrade", checked, duringCut, missing.size(), notAcknowledged);
    if (strict) {
        EXPECT_TRUE(missing.empty());
    } else {
        EXPECT_FALSE(missing.empty()) << "the old primary took no write during the cut";
    }

    EXPECT_EQ(primary_.server->stop(), 0);
    const test::ProgramResult rejoined = administer({"rejoin"}, primary_);
    ASSERT_EQ(rejoined.exitCode, 0) << rejoined.out << rejoined.err;
    const std::set<long> rolledBack = ordersNamed(rejoined.out);
    std::printf("%s: rejoin rolled back %zu orders\n", strict ? "strict" : "degrade",
                rolledBack.size());
    for (const long number : missing)
        EXPECT_TRUE(rolledBack.contains(number)) << number << " lost and not named";
    for (const long number : rolledBack)
        EXPECT_FALSE(present.contains(number)) << number << " named, but it is there";
}

INSTANTIATE_TEST_SUITE_P(Pair, CutAndPromote, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                             return mode.param ? "strict" : "degrade";
                         });

} // namespace
} // namespace nakazy
