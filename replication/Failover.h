#pragma once

#include <string>

// The pair's roles changed by the administrator (nakazy-cli): a standby made the primary
// (promote), a primary handing over to its standby while nothing writes (switchover), an old
// primary following the new one after a failover (rejoin). Each records the new role in the
// register's folder (replication.state), so that the next start of its server keeps it.
namespace nakazy {

struct PairChange
{
    bool done = false;
    std::string text; // what was done, or why not
};

// `nakazy-cli promote`: this host's standby made the primary by GT.M's activation (its receiver
// stopped, its passive source server made active towards the old primary, which becomes the
// standby once it rejoins). First it holds the folder's role lock, so that the standby's
// reporter tells the old primary nothing more (RoleLock.h, ReportGate.h). Refused while the old
// primary still answers: its source server holds a connection to this host's receiver on which
// something came in the last 3 s (it sends a heartbeat every second). Then the receiver is held
// still (SIGSTOP), taking no more from the old primary, while the update process (started again
// if it had ended) applies what the receiver took in, waited for up to 60 s: a receiver that
// stops drops what its update process has not applied. Nothing so dropped was promised (the
// standby reports only what it applied), but it may hold saves acknowledged unprotected.
// Workstations need no restart: their next connection asks again which host takes writes. In a
// strict pair (Lease.h) it then waits, unless `force`, until the old primary's lease has run
// out, so that it has stopped writing; the text says what the pair's mode and `force` risk.
PairChange promoteStandby(const std::string& folder, bool force = false);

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
// number, field); none is the rule for saves acknowledged while the standby kept up. Refused at
// once, nothing changed, while the peer's receiver listens: the peer is then a standby, and
// this host is the primary still (or, after a switchover, waits for the peer's promote). Called
// under the folder's lock (the caller's start, which mended the register after a crash).
PairChange rejoinAsStandby(const std::string& folder);

} // namespace nakazy
