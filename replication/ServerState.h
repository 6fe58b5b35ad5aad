#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// What this host's GT.M replication servers tell of themselves, asked with mupip (and, for the
// source server's link, GT.M's own structures read in a mumps process).
namespace nakazy::replication {

// The source server's health: alive as the primary's (active) or the standby's (passive), or
// not running; `output` is what mupip said, `pid` its process's (-1 when not told).
struct SourceHealth
{
    bool active = false, passive = false;
    std::string output;
    int pid = -1;
};
SourceHealth sourceHealth(const std::string& folder);

// The other host's instance name, as this host's instance file has it; "?" when it has none.
std::string peerOf(const std::string& folder);

// The primary's numbers: the last transaction posted, sent, and acknowledged by the standby
// (-1 each when not told).
struct Backlog
{
    long long posted = -1, sent = -1, acknowledged = -1;
};
Backlog primaryBacklog(const std::string& folder);

// Whether the primary's source server has its standby connected (sending, or waiting for it
// to take more).
bool sourceConnected(const std::string& folder);

// Whether the standby's receiver and its update process are alive, and the receiver's process
// (-1 when it is not).
struct ReceiverHealth
{
    bool receiver = false, updater = false;
    long long receiverPid = -1;
};
ReceiverHealth receiverHealth(const std::string& folder);

// The standby's numbers: the last transaction its receiver took in and the last its update
// process applied (-1 each when not told), with the two processes' health.
struct StandbyNumbers
{
    bool receiver = false, updater = false;
    long long received = -1, applied = -1;
};
StandbyNumbers standbyNumbers(const std::string& folder);

// How long until `reached()` holds, looked at every 0.1 s up to `limit` and a second beyond;
// nothing when it did not hold by then.
std::optional<std::chrono::nanoseconds> timeUntil(const std::function<bool()>& reached,
                                                  std::chrono::seconds limit);

// Whether the standby's update process has applied everything its receiver took in, waited
// for up to `wait` and a second beyond: what is in the receive pool alone goes with the
// receiver when it stops.
bool appliedAllReceived(const std::string& folder, std::chrono::seconds wait);

} // namespace nakazy::replication
