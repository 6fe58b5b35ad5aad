#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A register kept on two hosts by GT.M's own replication: the primary's source server sends
// every transaction to the standby's receiver, whose update process applies it; the standby
// keeps a passive source server so that it can become primary. The stream goes over TLS
// (GT.M's plugin, gtm/TlsDist.h) on which each side takes only the other's own certificate.
// Everything GT.M needs is made and started from here, so that an administrator never runs mupip
// for it.
namespace nakazy {

enum class ReplicationRole
{
    Primary,
    Standby,
};

// One host's part of a pair, as its server's configuration names it.
struct ReplicationSettings
{
    ReplicationRole role = ReplicationRole::Primary;
    std::string instance;     // this host's instance name
    std::string peerInstance; // the other host's
    std::string peerHost;     // where the other host's receiver listens
    std::uint16_t peerPort = 0;
    std::uint16_t port = 0; // where this host's receiver listens while it is the standby
    // This host's certificate and key for the stream (PEM, each signed by its own key) and the
    // peer's certificate, the stream's only trust anchor: each side takes only the other.
    std::string certificate, key, peerCertificate;
};

// GT.M's instance file of the register in `folder`, beside its global directory.
std::string instanceFileIn(const std::string& folder);

// Turns replication on for the register in `folder` when it is off: the instance file named
// `instance` (and named in the global directory, so that every process on the register finds
// it), replication on in the database. A register replicated already keeps its instance file;
// one of another name is refused. Needs the register closed (the start's lock). "" or a report.
std::string makeReplicated(const std::string& folder, const std::string& instance);

// Whether the register in `folder` is replicated (replication on in its database's header).
bool isReplicated(const std::string& folder);

// The servers of this host's role, started: on the primary a source server towards the
// peer; on the standby a passive source server and a receiver (with its update process). Any
// left running by a server that died is stopped first. "" or a report (the servers' logs are
// FOLDER/replication-*.log). A standby restored from the primary's backup (restoreRegister)
// starts its receiver once with GT.M's -updateresync, from the primary's instance file the
// backup carried, and records it in the folder's replication.state.
std::string startReplication(const std::string& folder, const ReplicationSettings& settings);

// Why this host must not start as the primary, asked before startReplication starts one: its
// peer is the primary already (promoted while this host was down: two would take writes), and
// this host must rejoin first. A standby's receiver takes a connection at the peer's port;
// else this host's replication port is listened on for 7 s, and a connection from the peer's
// address is a primary's source server trying to reach its standby. A peer that does neither
// is down: the primary may start alone, and the log says so. "" when it may start.
std::string secondPrimaryRefusal(const std::string& folder, const ReplicationSettings& settings);

// The register's role as its folder records it (startReplication records the role it
// started, promote, rejoin and switchover the one they made); nothing when it was never
// replicated.
std::optional<ReplicationRole> recordedRole(const std::string& folder);

// Stops this host's replication servers (what startReplication started): a standby's receiver
// once its update process applied what it took in (10 s at most), since what it holds alone
// goes with it; a primary's source server once the standby's receive pool has everything (2 s
// at most), which is then recorded in the folder for a switchover.
void stopReplication(const std::string& folder);

// The care of a standby's receiver while its server runs: GT.M's receiver server ends after
// any connection to its port whose TLS handshake it refuses (and whoever reaches the port can
// make one), and a standby without it follows nobody. Looked at by mendReceiver: when the
// receiver or its update process has ended, the receiver is started again, as its server
// started it; the passive source server too, which promote makes the primary's (without it
// the standby cannot be promoted while its server runs). Never while promote runs (it stops the
// receiver on purpose: both hold the folder's flock, promote waiting for it, the care only trying),
// nor once the register's recorded role is no longer the standby's.
enum class ReceiverCare
{
    Running,         // all alive: nothing done
    Restarted,       // it had ended and runs again
    SourceRestarted, // the passive source server had ended and runs again
    NotRestarted,    // it (or the passive source server) had ended and did not start
    Busy,            // promote holds the register's role: not looked at
    NotStandby,      // the register is no standby (a promote made it the primary)
};
struct ReceiverMending
{
    ReceiverCare care = ReceiverCare::Running;
    // The receiver log's last line before the start; or why it did not start, with that line.
    std::string text;
};
ReceiverMending mendReceiver(const std::string& folder);

// `nakazy-cli promote`: this host's standby made the primary by GT.M's activation (its receiver
// stopped, its passive source server made active towards the old primary, which becomes the
// standby once it rejoins); the role is recorded in the register's folder, so that the next
// start of its server keeps it. Refused while the old primary still answers: its source server
// holds a connection to this host's receiver on which something came in the last 3 s (it
// sends a heartbeat every second). What the receiver took in is applied first (a receiver that
// stops drops what its update process has not applied yet), waited for up to 60 s. Workstations
// need no restart: their next connection asks again which host takes writes.
struct PairChange
{
    bool done = false;
    std::string text; // what was done, or why not
};
PairChange promoteStandby(const std::string& folder);

// `nakazy-cli switchover` on the primary, its server stopped (so that nothing writes and every
// workstation's connection has ended): GT.M's source server started alone sends the standby
// what it lacks and stops once the standby's receive pool has every transaction (GT.M's
// REPL0BACKLOG), the standby connected within 10 s and given 30 s for it; then the role is
// recorded as the standby. A stop of the server that found the standby with everything (and
// nothing written since, as the register's sequence number shows) spares the second send.
// The old primary has nothing the standby lacks, so it needs no rollback: once `nakazy-cli
// promote` made the other host the primary, this host's server, started again, follows it.
// Refused, the role unchanged, when the standby did not take everything in time.
PairChange handOverToStandby(const std::string& folder);

// `nakazy-cli rejoin` on the old primary, its server stopped: the register rolled back to what
// the new primary has (`mupip journal -rollback -fetchresync`: the new primary's source server
// connects to this host's replication port and tells where their histories part), its role
// recorded as the standby, so that its server's next start follows the new primary. What the
// rollback took out is written to FOLDER/lost-TIME.txt, and the text names its orders (year,
// number, field); none is the rule for saves acknowledged while the standby kept up. Called
// under the folder's lock (the caller's start, which mended the register after a crash).
PairChange rejoinAsStandby(const std::string& folder);

// What `nakazy-cli replication status` tells of this host's part: its role, its peer, whether
// they are connected, the last transaction posted, sent and acknowledged (the primary) or
// received and applied (the standby), and the lag in transactions and in seconds (how long
// the peer took to have what was posted when the status began, measured up to `lagLimit`
// and a second beyond); on the primary also whether its saves are protected (each acknowledged
// once the standby has it: SyncState.h) or the register runs "unprotected", which counts as
// lagging.
struct ReplicationStatus
{
    enum class Health
    {
        Healthy,
        Lagging, // behind by more than the limit
        Broken,  // a server is not running, the pair is not connected, no replication at all
    };
    Health health = Health::Broken;
    std::string text; // lines for the administrator
};
ReplicationStatus replicationStatus(const std::string& folder, std::chrono::seconds lagLimit);

} // namespace nakazy
