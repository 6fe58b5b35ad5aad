#include "SourceCare.h"

#include "PairSettings.h"
#include "RoleLock.h"
#include "ServerState.h"
#include "Servers.h"
#include "TlsConfig.h"
#include "base/Pidfd.h"
#include "log/Log.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace nakazy::remote {

namespace {

using namespace replication;

volatile std::sig_atomic_t stopAsked = 0;

void askToStop(int)
{
    stopAsked = 1;
}

void takeStopSignals()
{
    struct sigaction stop
    {
    };
    stop.sa_handler = askToStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// The source server's log's last error since its last start, else its last line.
std::string sourceLastWords(const std::string& folder)
{
    std::ifstream in(std::filesystem::path(folder) / "replication-source.log");
    std::string line, last, error;
    while (std::getline(in, line)) {
        if (line.find("Source server") != std::string::npos &&
            line.find("started") != std::string::npos)
            error.clear();
        else if (line.find("-E-") != std::string::npos || line.find("-F-") != std::string::npos)
            error = line;
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            last = line;
    }
    return error.empty() ? last : error;
}

[[noreturn]] void end(int status)
{
    _exit(status);
}

// Whether `pid` runs: a process that has ended but is not reaped yet (a daemon's parent is
// init, which may reap it late) still answers kill(pid, 0), and so mupip's look.
bool runs(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The source server's pid while it runs; nothing once mupip no longer sees one, waited for a
// few seconds while mupip still sees one that has ended.
std::optional<int> runningSourceServer(const std::string& folder)
{
    constexpr int kLooks = 40;
    for (int look = 0; look < kLooks && !stopAsked; ++look) {
        const SourceHealth health = sourceHealth(folder);
        if (!health.active)
            return std::nullopt;
        if (health.pid > 0 && runs(health.pid))
            return health.pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return std::nullopt;
}

// The source server as the register's record has it, started; its pid, or nothing when it
// could not be (told in the log) or the register is no longer the primary (ends the care).
std::optional<int> startSourceServerAgain(const std::string& folder)
{
    // Promote changes the role under this lock; the receiver's care and the reporter only try
    // it, shared, and so does this.
    const RoleLock lock(folder, RoleLock::Take::Look);
    if (!lock.held())
        return std::nullopt;
    const std::optional<ReplicationSettings> recorded = recordedSettings(folder);
    if (!recorded || recorded->role != ReplicationRole::Primary)
        end(0);
    const std::string lastWords = sourceLastWords(folder);
    const ServerTools tools = serverTools(folder, *recorded);
    Status started = tools.ready;
    if (started)
        started = startSourceServer(folder, *recorded, tools);
    if (!started) {
        logEntry("Реплікація: сервер-джерело GT.M основного не працює і не запустився знову",
                 started.why());
        return std::nullopt;
    }
    logEntry("Реплікація: сервер-джерело GT.M основного не працював; запущено знову",
             "останнє в його журналі: " + lastWords);
    return runningSourceServer(folder);
}

// Waits until the process `pid` ends (true) or a SIGTERM came (false).
bool endedBeforeAStop(int pid)
{
    const Pidfd process = Pidfd::of(pid);
    if (!process)
        return true; // already gone
    pollfd fds{process.fd(), POLLIN, 0};
    while (!stopAsked)
        if (poll(&fds, 1, 200) > 0)
            return true;
    return false;
}

} // namespace

void runSourceCare(const std::string& folder)
{
    takeStopSignals();
    std::optional<int> pid = runningSourceServer(folder);
    if (!pid && !stopAsked)
        pid = startSourceServerAgain(folder);
    if (!pid)
        end(stopAsked ? 0 : 1);
    if (!endedBeforeAStop(*pid))
        end(0);
    if (stopAsked)
        end(0);
    logEntry("Реплікація: сервер-джерело GT.M основного завершився: без нього резервний нічого "
             "не отримує; буде запущено знову",
             "останнє в його журналі: " + sourceLastWords(folder));
    end(1);
}

} // namespace nakazy::remote
