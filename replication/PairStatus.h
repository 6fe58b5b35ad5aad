#pragma once

#include <chrono>
#include <functional>
#include <string>

// What `nakazy-cli replication status` tells of this host's part: its role, its peer, whether
// they are connected, the last transaction posted, sent and acknowledged (the primary) or
// received and applied (the standby), and the lag in transactions and in seconds (how long
// the peer took to have what was posted when the status began, measured up to `lagLimit`
// and a second beyond); on the primary also whether its saves are protected (each acknowledged
// once the standby has it: SyncState.h) or the register runs "unprotected", which counts as
// lagging; on the standby how long since its primary last sent anything: a standby whose
// primary holds no connection to its receiver is broken, and one that has heard nothing for
// longer than the pair's lease (kLease, Lease.h) lags, whatever it has applied;
// and the revocation list in force on this host's server (its number and next update).
namespace nakazy {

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
// The line of the revocation list in force in the folder is `listLine`'s (remote::inForceListLine,
// which reads the list with libcrypto: nakazy-cli has it from the library it loads for that).
using ListLine = std::function<std::string(const std::string& folder)>;
ReplicationStatus replicationStatus(const std::string& folder, std::chrono::seconds lagLimit,
                                    const ListLine& listLine);

} // namespace nakazy
