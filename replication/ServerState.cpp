/*
 * Runs GT.M's tools on a register's folder and picks states and numbers out of the text they
 * print. Nothing is kept between calls: each one starts its own process or processes, so an answer
 * is a picture of that moment. Waiting is built on top of this, by asking again until a condition
 * holds or the time is up; appliedAllReceived does so with the standby's two numbers.
 */
#include "ServerState.h"

#include "Mupip.h"
#include "register/Layout.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace nakazy::replication {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// The process mupip names in "PID 1234 Source server is alive in ACTIVE mode".
int sourcePidIn(const std::string& output)
{
    // Searched backwards from the phrase, so the nearest "PID " before it is taken. A line break
    // between the two means that the PID belongs to another line, and the answer is -1.
    const auto alive = output.find("Source server is alive");
    const auto pid = alive == std::string::npos ? alive : output.rfind("PID ", alive);
    if (pid == std::string::npos || output.find('\n', pid) < alive)
        return -1;
    const long number = std::strtol(output.c_str() + pid + 4, nullptr, 10);
    // strtol gives 0 when no digits follow, which is refused like a number of 4194304 or more, the
    // upper limit of Linux process numbers.
    return number > 0 && number < (1L << 22) ? static_cast<int>(number) : -1;
}

} // namespace

SourceHealth sourceHealth(const std::string& folder)
{
    const GtmToolRun run = runOn(folder, {mupip(), "replicate", "-source", "-checkhealth"});
    return {toolSaid(run, "alive in ACTIVE mode"), toolSaid(run, "alive in PASSIVE mode"),
            run.output, sourcePidIn(run.output)};
}

std::string peerOf(const std::string& folder)
{
    const GtmToolRun show = runOn(folder, {mupip(), "replicate", "-editinstance", "-show",
                                           (fs::path(folder) / kInstanceFileName).string()});
    const std::string label = "Secondary Instance Name";
    const auto at = show.output.find(label);
    if (at == std::string::npos)
        return "?";
    // Without a line break after the label the length comes out huge, and substr cuts it to the
    // end of the output.
    std::string name =
        show.output.substr(at + label.size(), show.output.find('\n', at) - at - label.size());
    name.erase(0, name.find_first_not_of(' '));
    return name;
}

Backlog primaryBacklog(const std::string& folder)
{
    const GtmToolRun run = runOn(folder, {mupip(), "replicate", "-source", "-showbacklog"});
    return {numberAfter(run.output, "sequence number posted"),
            numberAfter(run.output, "sequence number sent"),
            numberAfter(run.output, "sequence number acknowledged")};
}

// Read from the journal pool, which a process joins with an update that it rolls back.
bool sourceConnected(const std::string& folder)
{
    const GtmToolRun run =
        runOn(folder, {gtmTool("mumps"), "-run", "%XCMD",
                       "tstart ()  set ^NKZROLE=1  trollback  write \"state \",$$^%PEEKBYNAME("
                       "\"gtmsource_local_struct.gtmsource_state\",0),!"});
    const long long state = numberAfter(run.output, "state ");
    // 5: sending its journal records, 6: waiting for the standby's XON, 8: sending history.
    return state == 5 || state == 6 || state == 8;
}

ReceiverHealth receiverHealth(const std::string& folder)
{
    const GtmToolRun health = runOn(folder, {mupip(), "replicate", "-receiver", "-checkhealth"});
    const bool receiver = toolSaid(health, "Receiver server is alive");
    // The process number is looked for only once the receiver is known to be alive.
    return {receiver, toolSaid(health, "Update process is alive"),
            receiver ? numberBefore(health.output, " Receiver server is alive") : -1};
}

StandbyNumbers standbyNumbers(const std::string& folder)
{
    // Two separate runs of mupip: the health is a little older than the numbers beside it.
    const ReceiverHealth health = receiverHealth(folder);
    const GtmToolRun backlog = runOn(folder, {mupip(), "replicate", "-receiver", "-showbacklog"});
    return {health.receiver, health.updater,
            numberBefore(backlog.output, ": sequence number of last transaction received"),
            numberBefore(backlog.output, ": sequence number of last transaction processed")};
}

std::optional<std::chrono::nanoseconds> timeUntil(const std::function<bool()>& reached,
                                                  std::chrono::seconds limit)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point began = Clock::now();
    // With a limit of 9 s, looks go on until 10 s have passed.
    const Clock::time_point end = began + limit + std::chrono::seconds(1);
    for (;;) {
        // Looked at before the clock, so even a limit of zero gets a look, and one that succeeds
        // late still counts.
        if (reached())
            return Clock::now() - began;
        if (Clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool appliedAllReceived(const std::string& folder, std::chrono::seconds wait)
{
    return timeUntil(
               [&] {
                   const StandbyNumbers now = standbyNumbers(folder);
                   // Received 120 and applied 118 means another look; when neither is told, -1
                   // against -1 ends the wait at once.
                   return now.applied >= now.received;
               },
               wait)
        .has_value();
}

} // namespace nakazy::replication
