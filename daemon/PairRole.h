#pragma once

#include "base/Status.h"
#include "replication/ReplicationOptions.h"
#include "replication/SyncState.h"

#include <optional>
#include <string>

// The server's part in a pair, as an explicit state read from one place: the register's record
// of its role (register/PairRecord.h), read at the start and then, on a standby, once a second
// by the supervisor. Every change is one line in the log. What each process the supervisor
// forks is given follows from the role at that moment (Supervisor.h).
//
//   Alone    a register of its own; no pair.
//   Primary  takes the writes; each save waits for the standby (its SyncState), whose reports
//            come on a connection of their own.
//   Standby  follows the primary; keeps the reporter and the care of GT.M's receiver running.
//   Promoted a standby that `nakazy-cli promote` made the primary while its server ran: as the
//            primary, unprotected until a standby has caught up; the connections opened while
//            it was the standby go on as they were, not waiting.
namespace nakazy::remote {

enum class PairRole
{
    Alone,
    Primary,
    Standby,
    Promoted,
};

// "без пари", "основний", "резервний", "основний після promote".
const char* roleText(PairRole role);

class PairRoleState
{
public:
    // The role as the start finds it in `folder`: its record's, or the settings' before the
    // first start; Alone without replication.
    PairRoleState(std::string folder, std::optional<ReplicationSettings> replication,
                  PairLinkSettings link);

    PairRole role() const { return role_; }
    const std::string& folder() const { return folder_; }
    bool isPrimary() const { return role_ == PairRole::Primary || role_ == PairRole::Promoted; }
    const ReplicationSettings& replication() const { return *replication_; }
    const PairLinkSettings& link() const { return link_; }

    // The role taken up once the pair's servers run: on the primary its synchronous wait's
    // state is made. Logged.
    Status takeUp();
    // One look at the record on a standby: true when it changed the role (promote made the
    // register the primary's, and its wait's state is made).
    bool look();

    // The primary's wait, which every connection forked from now on shares (none but on the
    // primary).
    const std::optional<SyncState>& sync() const { return sync_; }

    // The role and whether saves are protected, as systemd's status shows it.
    std::string statusText() const;

private:
    void become(PairRole role, const std::string& meaning);

    std::string folder_;
    std::optional<ReplicationSettings> replication_;
    PairLinkSettings link_;
    PairRole role_ = PairRole::Alone;
    std::optional<SyncState> sync_;
    std::string promotionProblem_; // told once for each kind of failure
};

} // namespace nakazy::remote
