/*
 * Sends state lines to systemd through sd_notify and keeps the time of the next watchdog message.
 * The constructor asks once for the watchdog's interval; without one feedEvery_ stays empty and
 * feedIfDue sends nothing. Otherwise the caller's loop has to wake by nextFeed and call feedIfDue.
 */
#include "SystemdNotify.h"

#include <ctime>
#include <systemd/sd-daemon.h>

namespace nakazy::remote {

namespace {

// CLOCK_MONOTONIC in microseconds, which systemd asks beside RELOADING=1.
long long monotonicMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace

SystemdNotify::SystemdNotify()
{
    std::uint64_t every = 0;
    if (sd_watchdog_enabled(0, &every) > 0 && every > 0) {
        // An interval of 30 s gives a feed every 15 s, the first due at once.
        feedEvery_ = std::chrono::microseconds(every / 2);
        nextFeed_ = Clock::now();
    }
}

void SystemdNotify::send(const std::string& state) const
{
    sd_notify(0, state.c_str());
}

void SystemdNotify::ready(const std::string& status)
{
    // Remembered so that status() with the same text sends nothing.
    status_ = status;
    send("READY=1\nSTATUS=" + status);
}

void SystemdNotify::reloading()
{
    send("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(monotonicMicroseconds()));
}

void SystemdNotify::stopping()
{
    send("STOPPING=1");
}

void SystemdNotify::status(const std::string& status)
{
    if (status == status_)
        return;
    status_ = status;
    send("STATUS=" + status);
}

void SystemdNotify::feedIfDue(Clock::time_point now)
{
    if (!feedEvery_ || now < nextFeed_)
        return;
    send("WATCHDOG=1");
    // Counted from now, so a late turn sends one feed, not a burst.
    nextFeed_ = now + *feedEvery_;
}

std::optional<SystemdNotify::Clock::time_point> SystemdNotify::nextFeed() const
{
    if (!feedEvery_)
        return std::nullopt;
    return nextFeed_;
}

} // namespace nakazy::remote
