#pragma once

#include "RemoteTestSupport.h"
#include "serverlink/RegisterCalls.h"
#include "tests/support/GtmLeftovers.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A register kept on two hosts, as the replication's tests and benchmarks start it: two
// nakazy-server processes on loopback ports, each with its own register folder, the primary's
// GT.M source server sending to the standby's receiver over GT.M's TLS with the pair's own
// certificates; workstations are nakazy-cli runs or links of this process.
namespace nakazy::test {

// A loopback port nobody listens on now, outside the ephemeral range (for a receiver, which
// GT.M starts itself, and for servers whose ports the pair must know before they start), and
// that no other test process was given: this process keeps it until it ends.
std::uint16_t freePort();

std::string fileText(const std::filesystem::path& file);

// One host of the pair.
struct Host
{
    std::string name;
    std::string folder;
    std::uint16_t replicationPort = 0;
    std::uint16_t serverPort = 0; // its nakazy-server's, for workstations and the other server
    std::unique_ptr<ServerProcess> server;
    std::string conf; // a workstation's server.conf for it
};

// Every process of a host, sent `signal` at once: its server, its connections' processes (the
// server's group) and GT.M's replication servers (daemons of their own, found by the folder in
// their command line or as their working folder). How many were found.
int signalEveryProcessOf(const Host& host, int signal);
// The host's death: every process of it killed with SIGKILL.
int killEveryProcessOf(const Host& host);
// What GT.M's processes of a killed host leave behind them: the shared memory of its database,
// journal pool and receive pool (and their semaphores), which nobody uses any more, removed.
void releaseSharedMemoryOf(const Host& host);

// What a nakazy-cli run may take at most before it is killed (timeout(1)): a rollback after
// a SIGKILL inside a commit waits about a minute for GT.M's journal.
constexpr int kCliDeadlineSeconds = 150;

// The card that workstations of the pair's tests save as order `number` of 2026.
CardTexts cardOf(long number);

// Whether the register behind `link` holds order `number` of 2026 as cardOf says.
bool holds(ServerLink& link, long number);

// The orders a rejoin's report names as rolled back ("  2026 NUMBER FIELD" lines).
std::set<long> ordersNamed(const std::string& report);

// A workstation that saves cards of 2026 one after another, numbers `first` and up, on a link
// of its own (a connection, and a process on the server) in a thread of its own, until told to
// stop or for at most four minutes; a save not acknowledged is followed by a pause of 0.1 s, as
// a clerk's retry would be.
class Workstation
{
public:
    using Clock = std::chrono::steady_clock;
    struct Save
    {
        long number;
        bool acknowledged;
        Clock::time_point answered;
    };

    Workstation(long first, remote::ServerSettings settings);
    ~Workstation() { finish(); }

    // Stops it after the save it is making, and waits for that.
    void finish();
    long acknowledged() const { return acknowledged_; }
    Clock::time_point lastAcknowledged() const
    {
        return Clock::time_point(Clock::duration(lastAcknowledged_.load()));
    }
    // Every save made, once finished.
    const std::vector<Save>& saves() const { return saves_; }

    Workstation(const Workstation&) = delete;
    Workstation& operator=(const Workstation&) = delete;

private:
    void write(long first, const remote::ServerSettings& settings);

    std::atomic<bool> stop_{false};
    std::atomic<long> acknowledged_{0};
    std::atomic<Clock::rep> lastAcknowledged_{0};
    std::vector<Save> saves_;
    std::thread thread_;
};

class ReplicationPair
{
public:
    // Two hosts, "A" (the primary) and "B", in folders of their own under the scratch folder.
    ReplicationPair();
    // Stops the servers, and removes what processes a test killed left of GT.M's objects for
    // the hosts' registers (their replication pools above all).
    ~ReplicationPair();
    ReplicationPair(const ReplicationPair&) = delete;
    ReplicationPair& operator=(const ReplicationPair&) = delete;

    // Starts `host` in `role` towards `peer`, each with the pair's own certificate for the
    // stream (pairCertificate of its name), with `serverArguments_`, the server's environment
    // changed by `environment`.
    void start(Host& host, const char* role, const Host& peer,
               const EnvironmentChanges& environment = {});
    // The standby first, then the primary.
    void startPair();

    // A workstation's server.conf naming `first`, then `second`.
    std::string confForBoth(const Host& first, const Host& second, const std::string& name) const;

    // nakazy-cli as a workstation of the host, or of the configuration `conf`.
    static ProgramResult cli(const std::vector<std::string>& arguments, const Host& host);
    static ProgramResult cli(std::vector<std::string> arguments, const std::string& conf);
    // nakazy-cli on the host's register folder itself, as its administrator runs it.
    static ProgramResult administer(std::vector<std::string> arguments, const Host& host);

    // Whether `host` shows order `number` of 2026 with these five lines, within 30 s.
    static bool shows(const Host& host, const std::string& number, const std::string& fields);

    // `nakazy-cli replication status` on `host`, lagging beyond `limit` seconds.
    static ProgramResult status(const Host& host, const std::string& limit = "10");
    // The GT.M receiver of the standby (or of `host`, the standby once the roles changed),
    // named by its log in its command line; -1 when none runs.
    pid_t receiverPid() const;
    static pid_t receiverPid(const Host& host);
    // GT.M's source server of `host` (active or passive), named by its log; -1 when none runs.
    static pid_t sourcePid(const Host& host);
    // GT.M's update process of `host` (the receiver's child); -1 when none runs.
    static pid_t updaterPid(const Host& host);
    // The shared memory segment of `host`'s receive pool, as its instance file names it; -1
    // when it names none.
    static int receivePoolOf(const Host& host);
    // The standby's process that reports to the primary's server, a child of `host`'s server
    // by its name; -1 when none runs.
    static pid_t reporterPid(const Host& host);
    // The last lines of each host's GT.M replication logs and its server's log.
    std::string replicationLogs() const;

protected:
    // `count` workstations writing (Workstation), each naming the primary, then the standby,
    // with the certificates ws-01 to ws-03 in turn; the n-th saves numbers n·100000+1 and up.
    void startWorkstations(int count);
    // The saves they have had acknowledged, in all.
    long acknowledgedSoFar() const;
    // Whatever a test left running, ended: the workstations and the servers stopped, then every
    // other process of either host's folder killed.
    void endBothHosts();

    Host primary_, standby_;
    std::vector<std::unique_ptr<Workstation>> workstations_; // stopped before the servers
    std::vector<std::string> serverArguments_;               // beyond the pair's own, at each start
    remote::TlsFiles serverFiles_ = certificates().server(); // both servers', at each start

private:
    std::vector<PoolObjects> pools_; // the hosts' replication pools, as each start left them
};

} // namespace nakazy::test
