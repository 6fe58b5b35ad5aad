#include "ReceiverMending.h"

#include "Mupip.h"
#include "PairSettings.h"
#include "PeerAddress.h"
#include "RoleLock.h"
#include "ServerState.h"
#include "Servers.h"
#include "SocketDiag.h"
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

// How long an update process left alive is given to apply what the receive pool holds before
// the receiver is stopped (nothing comes in meanwhile: the receiver's link is down or silent).
constexpr std::chrono::seconds kApplyWaitAtRestart{5};

// Why a GT.M server of the receiver's ended, as its log (`log`, in the folder) says since its
// last start: its last error, else its last line.
std::string lastWords(const std::string& folder, const char* log)
{
    std::ifstream in(fs::path(folder) / log);
    std::string line, last, error;
    while (std::getline(in, line)) {
        if (line.find("Server with Pid") != std::string::npos ||
            line.find("Attached to existing jnlpool") != std::string::npos)
            error.clear();
        else if (line.find("-E-") != std::string::npos || line.find("-F-") != std::string::npos)
            error = line;
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            last = line;
    }
    return error.empty() ? last : error;
}

std::string receiverLastWords(const std::string& folder)
{
    return lastWords(folder, "replication-receiver.log");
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

// The receiver started again, with `care` and `text` told of it; `health` is what is still
// alive of it, which goes first (as a receiver starts only with its update process), once an
// update process among it has applied what the receive pool holds.
ReceiverMending restartReceiver(const std::string& folder, const ReplicationSettings& recorded,
                                const ReceiverHealth& health, ReceiverCare care,
                                const std::string& text)
{
    const ServerTools tools = serverTools(folder, recorded);
    if (!tools.ready)
        return {ReceiverCare::NotRestarted, tools.ready.why()};
    if (health.updater)
        appliedAllReceived(folder, kApplyWaitAtRestart);
    if (health.receiver || health.updater) {
        const GtmToolRun stopped =
            runOn(folder, {tools.mupip, "replicate", "-receiver", "-shutdown", "-timeout=0"},
                  tools.environment);
        logToolRun("Реплікація: зупинка залишку приймача", stopped);
    }
    // A start that fails writes the log anew: why the receiver had ended is told with it.
    if (const Status started = startReceiver(folder, recorded, tools); !started)
        return {ReceiverCare::NotRestarted, started.why() + " " + receiverLastWords(folder) +
                                                "; перед спробою запуску: " + text};
    return {care, text};
}

// An update process that ended alone, started again by itself: the receive pool keeps what it
// holds, and the new one applies it. Else the receiver is started again whole.
ReceiverMending restartUpdater(const std::string& folder, const ReplicationSettings& recorded,
                               const ReceiverHealth& health)
{
    const std::string words = lastWords(folder, "replication-receiver.log.updproc");
    const ServerTools tools = serverTools(folder, recorded);
    if (!tools.ready)
        return {ReceiverCare::NotRestarted, tools.ready.why()};
    if (startUpdateProcess(folder, tools) && receiverHealth(folder).updater)
        return {ReceiverCare::UpdaterRestarted, words};
    return restartReceiver(folder, recorded, health, ReceiverCare::Restarted,
                           receiverLastWords(folder));
}

// The connection the receiver holds when it is not its primary's, told; "" when there is none
// such. The peer's addresses are asked for only when it holds one, and a peer whose name gives
// no address leaves the address unjudged.
std::string strangerHeld(const ReplicationSettings& recorded)
{
    std::optional<std::vector<sockaddr_storage>> peers;
    for (const PortConnection& connection : connectionsOn(recorded.port)) {
        if (!connection.accepted)
            continue;
        if (!peers)
            peers = addressesOf(recorded.peerHost);
        const std::string from = "з'єднання з " + addressText(connection.far);
        if (!peers->empty() && !isOneOf(connection.far, *peers))
            return from + ", а не з машини пари " + recorded.peerHost;
        if (connection.sinceData >= kSilentLink && connection.unread == 0)
            return from + ", на якому " +
                   std::to_string(
                       std::chrono::duration_cast<std::chrono::seconds>(connection.sinceData)
                           .count()) +
                   " с нічого не надходило";
    }
    return {};
}

} // namespace

ReceiverMending mendReceiver(const std::string& folder)
{
    const RoleLock lock(folder, RoleLock::Take::Look);
    if (!lock.held())
        return {ReceiverCare::Busy, {}};
    const std::optional<ReplicationSettings> recorded = recordedSettings(folder);
    if (!recorded || recorded->role != ReplicationRole::Standby)
        return {ReceiverCare::NotStandby, {}};
    if (const SourceHealth source = sourceHealth(folder); !source.passive)
        return restartPassiveSource(folder, *recorded, source.output);
    const ReceiverHealth health = receiverHealth(folder);
    if (health.receiver && !health.updater)
        return restartUpdater(folder, *recorded, health);
    if (!health.receiver)
        return restartReceiver(folder, *recorded, health, ReceiverCare::Restarted,
                               receiverLastWords(folder));
    if (const std::string stranger = strangerHeld(*recorded); !stranger.empty())
        return restartReceiver(folder, *recorded, health, ReceiverCare::StrangerDropped, stranger);
    return {ReceiverCare::Running, {}};
}

} // namespace nakazy
