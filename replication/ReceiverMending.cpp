#include "ReceiverMending.h"

#include "Mupip.h"
#include "PairSettings.h"
#include "RoleLock.h"
#include "ServerState.h"
#include "Servers.h"
#include "TlsConfig.h"
#include "log/Log.h"

#include <filesystem>
#include <fstream>
#include <optional>

namespace nakazy {

namespace fs = std::filesystem;
using namespace detail;
using namespace replication;

namespace {

// Why GT.M's receiver ended, as its log says since its last start: its last error, else its
// last line.
std::string receiverLastWords(const std::string& folder)
{
    std::ifstream in(fs::path(folder) / "replication-receiver.log");
    std::string line, last, error;
    while (std::getline(in, line)) {
        if (line.find("Receiver Server with Pid") != std::string::npos)
            error.clear();
        else if (line.find("-E-") != std::string::npos || line.find("-F-") != std::string::npos)
            error = line;
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            last = line;
    }
    return error.empty() ? last : error;
}

// The passive source server started again (a receiver is started after it, as at the
// server's start); `health` is what mupip said of it.
ReceiverMending restartPassiveSource(const std::string& folder, const ReplicationSettings& recorded,
                                     const std::string& health)
{
    const ServerTools tools = serverTools(folder, recorded);
    if (!tools.ready)
        return {ReceiverCare::NotRestarted, tools.ready.why()};
    if (const Status started = startPassiveSource(folder, recorded, tools); !started)
        return {ReceiverCare::NotRestarted, started.why()};
    return {ReceiverCare::SourceRestarted, health};
}

// The receiver started again; `half`: one of it and its update process is still alive (the
// update process ended alone, or the receiver is going), and goes first, as a receiver starts
// only with its update process.
ReceiverMending restartReceiver(const std::string& folder, const ReplicationSettings& recorded,
                                bool half)
{
    const std::string lastWords = receiverLastWords(folder);
    const ServerTools tools = serverTools(folder, recorded);
    if (!tools.ready)
        return {ReceiverCare::NotRestarted, tools.ready.why()};
    if (half) {
        const GtmToolRun stopped =
            runOn(folder, {tools.mupip, "replicate", "-receiver", "-shutdown", "-timeout=0"},
                  tools.environment);
        logToolRun("Реплікація: зупинка залишку приймача", stopped);
    }
    // A start that fails writes the log anew: why the receiver had ended is told with it.
    if (const Status started = startReceiver(folder, recorded, tools); !started)
        return {ReceiverCare::NotRestarted, started.why() + " " + receiverLastWords(folder) +
                                                "; перед спробою запуску: " + lastWords};
    return {ReceiverCare::Restarted, lastWords};
}

} // namespace

ReceiverMending mendReceiver(const std::string& folder)
{
    const RoleLock lock(folder, RoleLock::Take::Try);
    if (!lock.held())
        return {ReceiverCare::Busy, {}};
    const std::optional<ReplicationSettings> recorded = recordedSettings(folder);
    if (!recorded || recorded->role != ReplicationRole::Standby)
        return {ReceiverCare::NotStandby, {}};
    if (const SourceHealth source = sourceHealth(folder); !source.passive)
        return restartPassiveSource(folder, *recorded, source.output);
    const ReceiverHealth health = receiverHealth(folder);
    if (health.receiver && health.updater)
        return {ReceiverCare::Running, {}};
    return restartReceiver(folder, *recorded, health.receiver || health.updater);
}

} // namespace nakazy
