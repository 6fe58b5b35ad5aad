#pragma once

#include "ForkChild.h"
#include "RunWord.h"
#include "base/Pidfd.h"
#include "base/UniqueFd.h"

#include <chrono>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <vector>

// Every process nakazy-server starts, in one table: what kind it is, its pidfd (it is reaped by
// it, and nothing else reaps), and when it was asked to end. The supervisor (Supervisor.h)
// forks them (ForkChild.h) and decides what each kind's end means: ConnectionCare.h for the
// connections, KeptChildren.h for the processes the pair's role keeps running.
namespace nakazy::remote {

enum class ChildKind
{
    Connection,      // a workstation's connection (or one not yet known to be anything)
    StandbyReports,  // on a primary, the standby's reports (StandbyLink.h)
    Reporter,        // on a standby, the process that reports to the primary
    ReceiverCare,    // on a standby, the care of GT.M's receiver (ReceiverCare.h)
    SourceCare,      // on a primary, the care of GT.M's source server (SourceCare.h)
    PrimaryNotice,   // on a promoted standby, its word to the old primary (PrimaryNotice.h)
    RevocationWatch, // on either host of a pair, the register's revocation list (RevocationWatch.h)
    RegisterHolder,  // on a single server, the register kept open (RegisterHolder.h)
};

// What the supervisor sees of a connection's process beside the process itself.
struct ConnectionWatch
{
    using Clock = std::chrono::steady_clock;
    std::string address;  // the peer's numeric address
    std::string peer;     // ADDRESS:PORT
    UniqueFd socket;      // the supervisor's copy of the connection: watched for the peer's close
    UniqueFd line;        // the supervisor's end of its socket pair with the process
    std::string received; // of what the process said there, the part of a line not yet whole
    bool speaks = false;  // its peer has sent something: a handshake, not a silent socket
    std::string serial;   // its peer's certificate's, once accepted
    bool judged = false;  // the serial was held against the revocation list in use
    bool accepted = false;
    bool endsItself = false;                 // it said it ends, and logs its own end
    RunWord run;                             // when its current request's runs began
    std::optional<Clock::time_point> goneAt; // the peer closed the connection then
    std::string endedBecause;                // why the supervisor asked it to end, for the log
};

// A child's standard error, when it is a pipe to the supervisor (forkLoggedChild): what comes
// there, GT.M's own lines above all, goes into the log one entry a line, in the child's name.
struct ChildErrors
{
    UniqueFd pipe; // its read end
    std::string name; // what each entry says first: "з'єднання ADDRESS:PORT", "процес, що ..."
    std::string received; // the part of a line not yet whole

    // Each whole line of what has come, logged; at the pipe's end the rest too, and it closes.
    // Once the process has `ended`, what has come is all there is.
    void read(pid_t pid, bool ended = false);
};

class ChildTable
{
public:
    using Clock = std::chrono::steady_clock;

    struct Child
    {
        ChildKind kind = ChildKind::Connection;
        Pidfd process;
        Clock::time_point startedAt;
        std::optional<Clock::time_point> endingFrom; // sent SIGTERM then
        std::optional<Clock::time_point> killAt;     // SIGKILL then if it has not ended
        bool killed = false;                         // sent SIGKILL
        bool ended = false;                          // its pidfd polled ready: to be reaped
        ChildErrors errors;
        std::optional<ConnectionWatch> connection; // the connections' kinds
    };

    // A process just forked, logged by `name` (ChildErrors); its pid.
    pid_t add(ChildKind kind, ForkedChild process, std::string name = {},
              std::optional<ConnectionWatch> connection = {});

    std::map<pid_t, Child>& children() { return children_; }
    const std::map<pid_t, Child>& children() const { return children_; }
    bool empty() const { return children_.empty(); }
    std::size_t count() const { return children_.size(); }
    std::size_t count(ChildKind kind) const;

    // SIGTERM; SIGKILL too if it has not ended `killAfter` later (never without one).
    void askToEnd(Child& child, std::optional<Clock::duration> killAfter = {});
    // SIGKILL now; its connection's descriptors closed.
    void kill(Child& child);
    // SIGKILL to those asked to end whose time is up.
    void killOverdue(Clock::time_point now);
    std::optional<Clock::time_point> nextKill() const;

    // What to poll for every child: its pidfd and standard error, and a connection's line and
    // socket (the socket while its peer is there).
    enum class Polled
    {
        Ended,
        Line,
        Errors,
        Socket,
    };
    struct Owner
    {
        pid_t pid;
        Polled what;
    };
    void addPolled(std::vector<pollfd>& fds, std::vector<Owner>& owners) const;

    // Those whose pidfd said they ended, reaped and taken out of the table, with their wait
    // status (-1 when it is not known); what they wrote on standard error is in the log by then.
    struct Ended
    {
        pid_t pid;
        Child child;
        int status;
    };
    std::vector<Ended> reapEnded();

private:
    std::map<pid_t, Child> children_;
};

} // namespace nakazy::remote
