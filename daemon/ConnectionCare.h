#pragma once

#include "ChildTable.h"
#include "Listener.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The supervisor's rules for the connections' processes (the kinds Connection and
// StandbyReports of the ChildTable):
// - A connection is pending until its process reports its peer accepted (SupervisorLine.h);
//   pending ones are capped apart (at the cap the oldest of the addresses with the most pending
//   is dropped, the pair's other host's last) and killed outright when their handshake is not
//   over in time: they have not started GT.M. Only accepted workstations count against the
//   limits in all, per address and per certificate; the pair's own link counts against none.
// - A process that has started GT.M is never killed: when a run outlives the workstation's
//   wait, or the workstation closed the connection during a run, it gets SIGTERM, and GT.M ends
//   it once its commit is over. An idle process whose workstation has gone sees the close
//   itself and ends. Whether a process is inside a run, and since when, is read from its run
//   word (RunWord.h) at each look.
// - Each connection has one line in the log about its end: its own, when it ended by itself, or
//   the supervisor's, when the supervisor ended it or it was killed.
namespace nakazy::remote {

class ConnectionCare
{
public:
    using Clock = std::chrono::steady_clock;

    ConnectionCare(const ListenerSettings& settings, ChildTable& table);

    // Before a new connection is forked: at the cap of pending ones, one goes.
    void makeRoomForOnePending();
    // The numeric addresses of the pair's other host, whose pending connections go last.
    void reserveFor(std::vector<std::string> addresses) { reserved_ = std::move(addresses); }
    // What its process said on its line, or its peer's close.
    void readLine(pid_t pid, ChildTable::Child& child);
    void peerGone(ChildTable::Child& child, Clock::time_point now);
    // A connection's process has ended: what it said last is read, and its end logged.
    void ended(pid_t pid, ChildTable::Child& child, int status);

    // Pending ones past their handshake's time, runs past their limit or whose workstation has
    // gone; the report of pending ones given up, when due.
    void enforceDeadlines(Clock::time_point now);
    // The soonest moment at which enforceDeadlines has something to do.
    std::optional<Clock::time_point> nextDeadline() const;

    // SIGTERM to each connection whose peer's certificate may not go on: those that have said
    // it is accepted since the last look, or, after a reload (`again`), all of them. A
    // connection forked before a reload may be accepted after it by the list it was forked
    // with; the supervisor's look at its report, with the list now in use, ends it then.
    void endThoseRefused(const std::function<bool(const std::string& serial)>& mayGoOn,
                         bool again = false);

    // SIGTERM to every workstation's connection (not the pair's own link), for `why`: the
    // revocation list in use has gone out of date.
    void endWorkstations(const std::string& why);

    // The server stops: pending ones are dropped, the others asked to end.
    void endAll();
    std::size_t count() const;

private:
    int pendingCount() const;
    pid_t salvaging(Clock::time_point now) const;
    void drop(ChildTable::Child& child);
    void end(ChildTable::Child& child, const std::string& why);
    void take(pid_t pid, ChildTable::Child& child, const struct SupervisorMessage& message);
    void admit(pid_t pid, ChildTable::Child& child);
    void tellEnd(pid_t pid, const ChildTable::Child& child, int status);

    // How many pending connections were given up, told at most once a minute.
    struct PendingReport
    {
        long dropped = 0;
        long timedOut = 0;
        Clock::time_point nextAt{};
        std::optional<Clock::time_point> due() const;
        void tellIfDue(const ListenerSettings& settings, Clock::time_point now);
    };

    const ListenerSettings& settings_;
    ChildTable& table_;
    PendingReport report_;
    std::optional<Clock::time_point> salvageUntil_;
    std::vector<std::string> reserved_;
};

} // namespace nakazy::remote
