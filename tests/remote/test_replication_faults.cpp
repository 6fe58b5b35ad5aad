// The pair's promise under faults: a save acknowledged while the register is protected is one
// the standby has applied, so that no such save is lost whatever then befalls the standby's
// receiver or the primary. Each fault is met in rounds drawn at random (the seed is printed;
// NAKAZY_FAULT_SEED repeats a run's), workstations writing throughout with a wait for the standby
// longer than a workstation waits for an answer, so that every save they had acknowledged was
// acknowledged as protected; then the standby is promoted and every one of them is looked for on
// it. And no stranger keeps the pair apart: a silent TCP connection to the standby's replication
// port, taken while the primary's was down, is dropped, and the pair is connected again.
#include "ReplicationPair.h"
#include "base/UniqueFd.h"
#include "replication/SocketDiag.h"
#include "replication/SyncState.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/ServerLink.h"
#include "serverlink/Utf16.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <iostream>
#include <netinet/in.h>
#include <random>
#include <sstream>
#include <sys/shm.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace nakazy {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using test::holds;
using test::Host;
using test::Workstation;

constexpr int kWorkstations = 8;
constexpr int kRounds = 3;

// The faults of the issue, each met while the workstations write.
enum class Fault
{
    UpdaterKilledThenPrimary, // the standby's update process killed, the primary's host 1 s later
    PrimaryStalled, // every process of the primary stopped 3 s and more, promote meanwhile
    SourceStopped,  // the primary's source server stopped across a promote
    UpdaterHung,    // the standby's update process stopped 10 s, the primary dying
};

struct FaultCase
{
    const char* name;
    Fault fault;
};
const FaultCase kFaults[] = {
    {"updaterKilledThenPrimary", Fault::UpdaterKilledThenPrimary},
    {"primaryStalled", Fault::PrimaryStalled},
    {"sourceStopped", Fault::SourceStopped},
    {"updaterHung", Fault::UpdaterHung},
};

unsigned drawnSeed()
{
    static const unsigned seed = [] {
        const char* given = std::getenv("NAKAZY_FAULT_SEED");
        return given ? static_cast<unsigned>(std::stoul(given)) : std::random_device{}();
    }();
    return seed;
}

class PairUnderFaults : public ::testing::Test, protected test::ReplicationPair
{
protected:
    // A wait for the standby far beyond a workstation's 10 s for an answer: a save that the
    // standby has not applied is never acknowledged.
    PairUnderFaults() { serverArguments_ = {"--sync-wait", "60000", "--max-per-address", "64"}; }

    void TearDown() override
    {
        if (HasFailure()) {
            std::cerr << replicationLogs() << "== the last promote: " << promoted_.out
                      << promoted_.err << "\n";
            for (const Host* host : {&primary_, &standby_})
                if (host->server)
                    std::cerr << "== " << host->name << "'s replication:\n"
                              << linesWith(host->server->log(), "Реплікація");
        }
        for (const pid_t pid : stopped_)
            kill(pid, SIGCONT);
        workstations_.clear();
        for (Host* host : {&standby_, &primary_})
            if (host->server)
                host->server->stop();
        if (primary_.server) {
            test::signalEveryProcessOf(primary_, SIGCONT);
            test::killEveryProcessOf(primary_);
            test::releaseSharedMemoryOf(primary_);
        }
    }

    void startWriting()
    {
        startWorkstations(kWorkstations);
        ASSERT_TRUE(test::pollUntil([&] { return acknowledgedSoFar() >= 100; }, 60s));
    }

    // Stops `pid` (SIGSTOP) until letGo; a test that fails meanwhile lets it go at its end.
    void hold(pid_t pid)
    {
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
        stopped_.push_back(pid);
    }
    void letGo(pid_t pid)
    {
        kill(pid, SIGCONT);
        std::erase(stopped_, pid);
    }

    bool promote()
    {
        promoted_ = administer({"promote", "--yes"}, standby_);
        return promoted_.exitCode == 0;
    }

    // Promote tried every 0.1 s until it succeeds, at most `deadline`.
    bool promoteWhenAllowed(std::chrono::milliseconds deadline)
    {
        const Clock::time_point end = Clock::now() + deadline;
        for (; Clock::now() < end; std::this_thread::sleep_for(100ms))
            if (promote())
                return true;
        return false;
    }

    // Every save acknowledged so far (the workstations finished) that the standby's register
    // lacks, looked for through its server.
    struct Looked
    {
        long checked = 0;
        std::vector<long> missing;
        std::string firstReport; // a failed read's, when the first missing one was not read
    };
    Looked lookForAcknowledgedSaves(const std::vector<Workstation::Save>& saves)
    {
        ServerLink reader(
            std::make_shared<remote::RemoteEngine>(test::workstationSettings(*standby_.server)));
        Looked looked;
        for (const Workstation::Save& save : saves) {
            if (!save.acknowledged)
                continue;
            ++looked.checked;
            if (holds(reader, save.number))
                continue;
            // A read the standby's server could not answer is told apart from an order it
            // does not have.
            if (looked.missing.empty() && !reader.ErrorText().empty())
                looked.firstReport = toUtf8(reader.ErrorText());
            looked.missing.push_back(save.number);
        }
        return looked;
    }
    // With the primary dead (nothing more is acknowledged), before anything is promoted: every
    // save acknowledged is in the standby's database already, not only in its receive pool.
    void expectEverySaveApplied(const char* when)
    {
        const Looked looked = lookForAcknowledgedSaves(finishWriting());
        std::printf("%s: %ld acknowledged saves checked, %zu missing from the standby's "
                    "database\n",
                    when, looked.checked, looked.missing.size());
        EXPECT_TRUE(looked.missing.empty())
            << looked.missing.size() << " acknowledged and not applied " << when << ", the first "
            << looked.missing.front()
            << " (its read: " << (looked.firstReport.empty() ? "answered" : looked.firstReport)
            << ")";
    }
    std::vector<Workstation::Save> finishWriting()
    {
        std::vector<Workstation::Save> saves;
        for (const auto& workstation : workstations_) {
            workstation->finish();
            saves.insert(saves.end(), workstation->saves().begin(), workstation->saves().end());
        }
        return saves;
    }

    static std::string linesWith(const std::string& text, const std::string& what)
    {
        std::string lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.find(what) != std::string::npos)
                lines += line + "\n";
        return lines;
    }

    std::vector<pid_t> stopped_;
    test::ProgramResult promoted_;
};

class PairFault : public PairUnderFaults,
                  public ::testing::WithParamInterface<std::tuple<FaultCase, int>>
{
protected:
    // The fault met, then the standby promoted, the primary dead by then.
    void meet(Fault fault, std::mt19937& draw)
    {
        const auto between = [&](int low, int high) {
            return std::chrono::milliseconds(std::uniform_int_distribution<int>(low, high)(draw));
        };
        switch (fault) {
        case Fault::UpdaterKilledThenPrimary: {
            std::this_thread::sleep_for(between(0, 1000));
            const pid_t updater = updaterPid(standby_);
            ASSERT_GT(updater, 0);
            ASSERT_EQ(kill(updater, SIGKILL), 0);
            std::this_thread::sleep_for(1s);
            test::killEveryProcessOf(primary_);
            expectEverySaveApplied("once the primary died");
            EXPECT_TRUE(promoteWhenAllowed(60s));
            break;
        }
        case Fault::PrimaryStalled:
        case Fault::SourceStopped: {
            // Held still for 3 s and a random while more, promote tried from 2.5 s on: the
            // primary goes on at some moment of the promote's run, or before it.
            const bool whole = fault == Fault::PrimaryStalled;
            const pid_t source = sourcePid(primary_);
            ASSERT_GT(source, 0);
            if (whole)
                test::signalEveryProcessOf(primary_, SIGSTOP);
            else
                hold(source);
            const Clock::time_point began = Clock::now();
            const Clock::time_point resume = began + 3s + between(0, 1000);
            auto promoted = std::async(std::launch::async, [&] {
                std::this_thread::sleep_until(began + 2500ms);
                return promoteWhenAllowed(8s);
            });
            std::this_thread::sleep_until(resume);
            if (whole)
                test::signalEveryProcessOf(primary_, SIGCONT);
            else
                letGo(source);
            const bool done = promoted.get();
            std::printf("went on %.1f s after it stopped; promote %s while it was alive\n",
                        std::chrono::duration<double>(resume - began).count(),
                        done ? "succeeded" : "was refused");
            // A primary that went on sending before promote looked stays the primary until
            // it dies; what it wrote in between is looked for as well.
            std::this_thread::sleep_for(500ms);
            test::killEveryProcessOf(primary_);
            if (!done) {
                EXPECT_TRUE(promoteWhenAllowed(60s));
            }
            break;
        }
        case Fault::UpdaterHung: {
            const pid_t updater = updaterPid(standby_);
            hold(updater);
            const Clock::time_point began = Clock::now();
            std::this_thread::sleep_until(began + between(2000, 8000));
            test::killEveryProcessOf(primary_);
            std::this_thread::sleep_until(began + 10s);
            expectEverySaveApplied("while the update process hung");
            letGo(updater);
            EXPECT_TRUE(promoteWhenAllowed(60s));
            break;
        }
        }
    }
};

TEST_P(PairFault, losesNoSaveAcknowledgedAsProtected)
{
    const auto& [faultCase, round] = GetParam();
    std::mt19937 draw(drawnSeed() + static_cast<unsigned>(round) * 7919u +
                      static_cast<unsigned>(faultCase.fault) * 104729u);
    std::printf("seed %u, %s round %d\n", drawnSeed(), faultCase.name, round);
    startPair();
    startWriting();
    meet(faultCase.fault, draw);
    const std::vector<Workstation::Save> saves = finishWriting();
    const Looked looked = lookForAcknowledgedSaves(saves);
    std::printf("%s: %ld acknowledged saves checked on the promoted standby, %zu missing\n",
                faultCase.name, looked.checked, looked.missing.size());
    RecordProperty("acknowledged_checked", static_cast<int>(looked.checked));
    RecordProperty("missing", static_cast<int>(looked.missing.size()));
    EXPECT_GT(looked.checked, 0);
    // Every one of them was acknowledged as protected: no wait ran out.
    EXPECT_EQ(primary_.server->log().find("резервний відстає"), std::string::npos)
        << primary_.server->log();
    EXPECT_TRUE(looked.missing.empty())
        << looked.missing.size() << " acknowledged saves lost, the first "
        << looked.missing.front();
}

INSTANTIATE_TEST_SUITE_P(Faults, PairFault,
                         ::testing::Combine(::testing::ValuesIn(kFaults),
                                            ::testing::Range(0, kRounds)),
                         [](const ::testing::TestParamInfo<std::tuple<FaultCase, int>>& each) {
                             return std::string(std::get<0>(each.param).name) + "_round" +
                                    std::to_string(std::get<1>(each.param));
                         });

// A plain TCP connection to `port` from the loopback address `from`, which says nothing.
UniqueFd silentConnection(const std::string& from, std::uint16_t port)
{
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in far{};
    far.sin_family = AF_INET;
    far.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &far.sin_addr);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd.get(), reinterpret_cast<sockaddr*>(&far), sizeof far) != 0)
        fd.reset();
    return fd;
}

// Whether the other end closed the connection `fd` (or reset it), within `deadline`.
bool closedByTheOtherEnd(int fd, std::chrono::seconds deadline)
{
    return test::pollUntil(
        [&] {
            char byte;
            const ssize_t got = recv(fd, &byte, 1, MSG_DONTWAIT);
            return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        },
        deadline);
}

// The stranger's address: the peer's own (a silent connection from the primary's host, told
// by its silence), or another (told by its address at once).
class StrangerOnTheReplicationPort : public PairUnderFaults,
                                     public ::testing::WithParamInterface<const char*>
{
};

TEST_P(StrangerOnTheReplicationPort, isDroppedAndThePairConnectsAgainWithinSeconds)
{
    serverArguments_ = {"--sync-wait", "120000"};
    startPair();
    ASSERT_EQ(cli({"write", "2026", "1", "до", "", "", "", ""}, primary_).exitCode, 0);
    // The primary's connection down while its server runs: its source server held still, the
    // standby's receiver killed (its care starts it again).
    const pid_t source = sourcePid(primary_);
    hold(source);
    const pid_t receiver = receiverPid();
    ASSERT_GT(receiver, 0);
    ASSERT_EQ(kill(receiver, SIGKILL), 0);

    // The new receiver listens, and takes the stranger's connection, the only one it takes.
    UniqueFd stranger;
    ASSERT_TRUE(test::pollUntil([&] {
        const pid_t again = receiverPid();
        if (again == -1 || again == receiver)
            return false;
        stranger = silentConnection(GetParam(), standby_.replicationPort);
        return static_cast<bool>(stranger);
    }));
    const Clock::time_point connected = Clock::now();
    ASSERT_TRUE(test::pollUntil([&] {
        for (const replication::PortConnection& held :
             replication::connectionsOn(standby_.replicationPort))
            if (held.accepted)
                return true;
        return false;
    }));

    // The primary's source server goes on and tries to reach the standby: refused while the
    // stranger holds the receiver, until the standby's care starts the receiver anew.
    letGo(source);
    EXPECT_TRUE(closedByTheOtherEnd(stranger.get(), 30s));
    EXPECT_TRUE(standby_.server->waitForLog("тримав чуже з'єднання")) << standby_.server->log();
    const Clock::time_point dropped = Clock::now();
    // A save is acknowledged once the standby has applied it: the pair is connected again.
    test::ProgramResult written;
    EXPECT_TRUE(test::pollUntil(
        [&] {
            written = cli({"write", "2026", "2", "після", "", "", "", ""}, primary_);
            return written.exitCode == 0;
        },
        60s))
        << written.err;
    const auto seconds = [](Clock::duration duration) {
        return std::chrono::duration<double>(duration).count();
    };
    std::printf("a stranger from %s held the receiver %.1f s; the pair connected again %.1f s "
                "after the stranger's connection\n",
                GetParam(), seconds(dropped - connected), seconds(Clock::now() - connected));
    EXPECT_LT(Clock::now() - connected, 30s);
    EXPECT_TRUE(shows(standby_, "2", "після\n\n\n\n\n"));
    EXPECT_EQ(primary_.server->log().find("резервний відстає"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Strangers, StrangerOnTheReplicationPort,
                         ::testing::Values("127.0.0.1", "127.0.0.2"),
                         [](const ::testing::TestParamInfo<const char*>& each) {
                             return std::string(each.param) == "127.0.0.1" ? "fromThePeersAddress"
                                                                           : "fromAnotherAddress";
                         });

// The standby's reports count only from the standby's host: the pair's server certificate and
// the reports' greeting from another address are taken for a workstation's, which the gate
// refuses as a server's certificate, and a save waiting for the standby goes on waiting.
TEST_F(PairUnderFaults, theStandbysReportsAreTakenOnlyFromItsAddress)
{
    startPair();
    ASSERT_EQ(cli({"write", "2026", "1", "a", "", "", "", ""}, primary_).exitCode, 0);
    // The standby's receiver held still: a save waits for it.
    const pid_t receiver = receiverPid();
    hold(receiver);
    auto saved = std::async(std::launch::async, [this] {
        return cli({"write", "2026", "2", "b", "", "", "", ""}, primary_);
    });
    const remote::TlsFiles server = test::certificates().server();
    test::RawConnection forged(*primary_.server,
                               {server.ca, server.certificate, server.key, "127.0.0.2"});
    ASSERT_TRUE(forged.encrypted());
    forged.send("nakazy-standby 1\n4611686018427387904\n");
    EXPECT_TRUE(forged.closedByServer());
    EXPECT_EQ(saved.wait_for(2s), std::future_status::timeout)
        << "a report from another address acknowledged a save the standby does not have";
    EXPECT_NE(linesWith(primary_.server->log(), "127.0.0.2:").find("сертифікат сервера"),
              std::string::npos)
        << primary_.server->log();
    // The standby's own reports go on: once it has the save, it is acknowledged as protected.
    letGo(receiver);
    const test::ProgramResult written = saved.get();
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(primary_.server->log().find("резервний відстає"), std::string::npos);
    EXPECT_TRUE(shows(standby_, "2", "b\n\n\n\n\n"));
}

// Whether `pid` has the System V shared memory segment `id` attached (its maps name it by id).
bool attaches(pid_t pid, int id)
{
    std::istringstream maps(test::fileText("/proc/" + std::to_string(pid) + "/maps"));
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, mode, offset, device, inode;
        if (line.find("/SYSV") != std::string::npos &&
            fields >> range >> mode >> offset >> device >> inode && inode == std::to_string(id))
            return true;
    }
    return false;
}

// The reporter reads the database's header alone: it keeps no receive pool attached, so that
// promote's stop of the receiver removes the pool and leaves none of its shared memory behind.
TEST_F(PairUnderFaults, promoteLeavesNoReceivePoolBehind)
{
    startPair();
    ASSERT_EQ(cli({"write", "2026", "1", "a", "", "", "", ""}, primary_).exitCode, 0);
    ASSERT_TRUE(standby_.server->waitForLog("резервний повідомляє основному серверу"));
    const int pool = receivePoolOf(standby_);
    ASSERT_GT(pool, 0);
    const pid_t reporter = reporterPid(standby_);
    ASSERT_GT(reporter, 0);
    ASSERT_TRUE(attaches(receiverPid(), pool)) << "not the receiver's pool";
    EXPECT_FALSE(attaches(reporter, pool));
    test::killEveryProcessOf(primary_);
    ASSERT_TRUE(promoteWhenAllowed(60s)) << promoted_.err;
    shmid_ds segment{};
    EXPECT_NE(shmctl(pool, IPC_STAT, &segment), 0)
        << "the receive pool stayed, " << segment.shm_nattch << " attached";
}

} // namespace
} // namespace nakazy
