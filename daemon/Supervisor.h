#pragma once

#include "ChildTable.h"
#include "Connection.h"
#include "ConnectionCare.h"
#include "GateCare.h"
#include "KeptChildren.h"
#include "Listener.h"
#include "PairRole.h"
#include "PreparedTls.h"
#include "SystemdNotify.h"
#include "base/UniqueFd.h"

#include <chrono>
#include <optional>
#include <string>

// nakazy-server's one supervising process: one poll loop over the signals (a signalfd), the
// listening socket, every child's pidfd and the timers, and one table of every process it
// starts (ChildTable.h). It accepts each connection and forks it a process of its own right
// after accept, so that a connection's GT.M process (its locks, locals and transactions) is its
// own and ends with it; on a standby it keeps the pair's own processes running (KeptChildren.h).
// Each child is given its settings by value, as the gate and the role (PairRole.h) are at its
// fork. This process itself never starts GT.M, Qt or a thread.
//
// SIGTERM or SIGINT stops it: no new connections, SIGTERM to every child, and it returns once
// they have all ended (a connection's process is never killed: it may be inside a commit; the
// pair's own are, when they outlast their grace). SIGHUP rereads the revocation list (GateCare);
// SIGUSR1, from the watch of the register's list on a pair (RevocationWatch.h), takes the list
// it offers.
// About once a second it looks at the register's role, before the connections that follow are
// forked.
namespace nakazy::remote {

class Supervisor
{
public:
    using Clock = std::chrono::steady_clock;

    // `base` is what every connection is given beside what the gate and the role add.
    Supervisor(ListenerSettings listener, ConnectionSettings base, GateCare& gate,
               PairRoleState& role);

    // Runs until it is stopped; the exit status.
    int run();

private:
    // Listening, the role's processes started, systemd told: 0, else the exit status.
    int prepare();
    bool keepTheRolesChildren();
    void reserveForThePeer();
    void turn();
    int pollTimeout() const;
    void handlePolled(const std::vector<pollfd>& fds, const std::vector<ChildTable::Owner>& owners,
                      std::size_t from);
    void takeSignals();
    void reload();
    void endWorkstationsOnALapsedList();
    void endWorkstationsOnceFenced();
    void takeOfferedList();
    void reapEnded();
    void lookAtTheRole(Clock::time_point now);
    void beginStop();
    void tellWhileStopping(Clock::time_point now);
    void endConnectionsWhenDue(Clock::time_point now);
    void accept();
    void forkConnection(UniqueFd socket, const std::string& address, const std::string& peer);
    ConnectionSettings connectionSettings() const;
    KeptKind reporter() const;
    KeptKind receiverCare() const;
    KeptKind sourceCare() const;
    KeptKind primaryNotice() const;
    KeptKind revocationWatch() const;
    KeptKind registerHolder() const;
    void keepTheRevocationWatch();
    void keepTheRegisterHolder();

    const ListenerSettings listener_;
    ConnectionSettings base_;
    GateCare& gate_;
    PairRoleState& role_;
    PreparedTls tls_;
    ChildTable table_;
    ConnectionCare connections_;
    KeptChildren kept_;
    SystemdNotify notify_;
    UniqueFd listening_;
    UniqueFd signals_;
    bool stopping_ = false;
    bool failed_ = false;
    bool fenceTold_ = false;
    Clock::time_point nextDaily_{};
    Clock::time_point nextWatch_{};
    Clock::time_point nextStopReport_{};
    std::optional<Clock::time_point> stopGraceEnds_; // until then the stop ends no workstation
};

} // namespace nakazy::remote
