#pragma once

#include <chrono>
#include <optional>
#include <string>

// What the server tells systemd (sd_notify; nothing when it was not started by systemd's
// Type=notify): READY=1 once it listens, RELOADING=1 and READY=1 around a reload, STOPPING=1 at
// its stop, STATUS= with its role and whether saves are protected, and WATCHDOG=1 at half the
// unit's WatchdogSec= while the supervisor's loop turns (a loop that stalls is not fed, and
// systemd ends the server).
namespace nakazy::remote {

class SystemdNotify
{
public:
    using Clock = std::chrono::steady_clock;

    SystemdNotify();

    void ready(const std::string& status);
    void reloading();
    void stopping();
    // The status line, told when it changed.
    void status(const std::string& status);

    // The watchdog fed when it is due.
    void feedIfDue(Clock::time_point now);
    // When it is due next; none without a watchdog.
    std::optional<Clock::time_point> nextFeed() const;

private:
    void send(const std::string& state) const;

    std::optional<std::chrono::microseconds> feedEvery_;
    Clock::time_point nextFeed_{};
    std::string status_;
};

} // namespace nakazy::remote
