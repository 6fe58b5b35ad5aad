#pragma once

#include "PairSettings.h"
#include "TlsConfig.h"
#include "base/Status.h"

#include <string>

// GT.M's replication servers of this host, started and stopped as its nakazy-server starts
// and stops: on the primary a source server towards the peer; on the standby a passive source
// server and a receiver (with its update process).
namespace nakazy {

// The servers of this host's role, started (the role the record names, once promote, switchover
// or rejoin changed it, over the configured one; the settings recorded). Any left running by a
// server that died is stopped first. The servers' logs are FOLDER/replication-*.log. A standby
// restored from the primary's backup (restoreRegister) starts its receiver once with GT.M's
// -updateresync, from the primary's instance file the backup carried, and records it in the
// folder's replication.state.
Status startReplication(const std::string& folder, const ReplicationSettings& settings);

// Stops this host's replication servers (what startReplication started): a standby's receiver
// once its update process applied what it took in (10 s at most), since what it holds alone
// goes with it; a primary's source server once the standby's receive pool has everything (2 s
// at most), which is then recorded in the folder for a switchover.
void stopReplication(const std::string& folder);

} // namespace nakazy

// Within the room: each server as its start, its care, promote and switchover start it.
namespace nakazy::replication {

// Each side's pool: a transaction that replaces a field of 1 MiB is about 2 MiB with the
// audit's copy, and a pool of 1 MiB ends the receiver (REPLTRANS2BIG).
inline constexpr const char* kBufferSize = "-buffsize=67108864";
// The standby acknowledges what it received with its heartbeat: every second, not every 15.
inline constexpr const char* kConnectParameters = "-connectparams=5,500,5,0,1,60";

// The primary's source server towards the standby, as the server starts it and as a
// switchover starts it alone to hand the standby what it has not yet.
Status startSourceServer(const std::string& folder, const ReplicationSettings& settings,
                         const ServerTools& tools);

// A standby's passive source server: what promote activates to make the register the
// primary's.
Status startPassiveSource(const std::string& folder, const ReplicationSettings& settings,
                          const ServerTools& tools);

// The standby's receiver (with its update process), as the server starts it and as its care
// starts it again; the first start of a standby made from the primary's backup takes the
// primary's history (-updateresync), once.
Status startReceiver(const std::string& folder, const ReplicationSettings& settings,
                     const ServerTools& tools);

// The standby's update process alone, started again after it ended while its receiver runs:
// the receive pool keeps what it holds, and the new one applies it.
Status startUpdateProcess(const std::string& folder, const ServerTools& tools);

} // namespace nakazy::replication
