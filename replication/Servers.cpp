#include "Servers.h"

#include "Mupip.h"
#include "ServerState.h"
#include "log/Log.h"
#include "register/Layout.h"

#include <filesystem>
#include <optional>
#include <thread>

namespace nakazy {

namespace fs = std::filesystem;
using namespace detail;
using namespace replication;

namespace {

// How long a standby's stop waits for its update process to apply what the receiver took in.
constexpr std::chrono::seconds kApplyWaitAtStop{9};

// What an administrator can do about a reason GT.M gave for a server that did not start.
std::string adviceOn(const std::string& reason)
{
    if (reason.find("REPLINSTDBMATCH") != std::string::npos)
        return " Файл екземпляра реплікації (nakazy.repl) не відповідає базі реєстру: так буває, "
               "коли базу замінили (відновили з копії) без нього. nakazy-cli restore --undo "
               "повертає реєстр, яким він був до останнього відновлення; відновлення основного "
               "пари з копії - nakazy-cli restore --yes (він стає резервним другої машини).";
    return {};
}

// One of GT.M's servers started, its log `server` (FOLDER/replication-SERVER.log); when it
// does not start, the failure names what GT.M wrote into that log as it refused.
Status startServer(const std::string& folder, const char* what, const char* server,
                   const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment)
{
    const std::string log = logFileOf(folder, server);
    std::error_code error;
    const std::uintmax_t before = fs::exists(log) ? fs::file_size(log, error) : 0;
    const GtmToolRun run = runOn(folder, argv, environment);
    logToolRun(std::string("Реплікація: запуск (") + what + ")", run);
    if (run.succeeded())
        return Status::done();
    const std::string reason = lastGtmErrorIn(log, error ? 0 : before);
    return Status::failed(std::string("Реплікація GT.M не запустилася (") + what + ")" +
                          (reason.empty() ? "" : ": " + reason + " (" + log + ")") + "; " +
                          seeTheLog() + "." + adviceOn(reason));
}

// One server's shutdown (`server`: -receiver or -source), tried again a few times: a shutdown
// can fail while the connections' processes, ending at the same moment, hold the pool's
// semaphores. A primary's source server stops as soon as the standby's receive pool has
// everything (GT.M's zero backlog, REPL0BACKLOG), and the register's sequence number is then
// recorded as one the standby has, so that a switchover right after the stop need not send
// again. A standby's passive source server sends nothing: it stops at once (GT.M waits out the
// whole time otherwise, even when no server runs, at each start's clearing of what a killed
// server left).
void shutDown(const std::string& folder, const char* server, bool primary)
{
    constexpr int kAttempts = 3;
    const bool source = server == std::string("-source");
    std::vector<std::string> argv{mupip(), "replicate", server, "-shutdown",
                                  source && primary ? "-timeout=2" : "-timeout=0"};
    if (source && primary)
        argv.push_back("-zerobacklog");
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const GtmToolRun run = runOn(folder, argv);
        // No pool, or no receiver on a primary: nothing of it was running, which is no news.
        if (!run.succeeded() && (toolSaid(run, "NOJNLPOOL") || toolSaid(run, "NORECVPOOL") ||
                                 toolSaid(run, "PRIMARYISROOT")))
            return;
        logToolRun(std::string("Реплікація: зупинка ") + server, run);
        if (run.succeeded() && source && primary && toolSaid(run, "REPL0BACKLOG"))
            recordInStep(folder);
        if (run.succeeded())
            return;
        if (attempt < kAttempts)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

} // namespace

Status startReplication(const std::string& folder, const ReplicationSettings& given)
{
    ReplicationSettings settings = given;
    // The register's own role, once a promotion changed it, over the configured one.
    if (const std::optional<ReplicationRole> role = recordedRole(folder);
        role && *role != settings.role) {
        logEntry("Реплікація: роль реєстру - " + std::string(roleName(*role)) +
                 " (її змінила команда nakazy-cli), а не налаштована " + roleName(settings.role));
        settings.role = *role;
    }
    if (Status recorded = recordSettings(folder, settings); !recorded)
        return recorded;
    const ServerTools tools = serverTools(folder, settings);
    if (!tools.ready)
        return tools.ready;
    stopReplication(folder);
    if (settings.role == ReplicationRole::Primary)
        return startSourceServer(folder, settings, tools);
    if (Status started = startPassiveSource(folder, settings, tools); !started)
        return started;
    Status started = startReceiver(folder, settings, tools);
    // A standby without its receiver is no standby: the passive source server goes too, so
    // that no GT.M server outlives the nakazy-server that could not start.
    if (!started)
        stopReplication(folder);
    return started;
}

void stopReplication(const std::string& folder)
{
    // The receiver first, once its update process has applied what it took in: a passive
    // source server stops only once nothing uses its pool. The source server is given 2 s to
    // send the standby what it has not yet.
    const bool primary = recordedRole(folder) == ReplicationRole::Primary;
    if (!primary)
        appliedAllReceived(folder, kApplyWaitAtStop);
    for (const char* server : {"-receiver", "-source"})
        shutDown(folder, server, primary);
}

} // namespace nakazy

namespace nakazy::replication {

Status startSourceServer(const std::string& folder, const ReplicationSettings& settings,
                         const ServerTools& tools)
{
    return startServer(
        folder, "сервер-джерело", "source",
        {tools.mupip, "replicate", "-source", "-start", "-instsecondary=" + settings.peerInstance,
         "-secondary=" + secondaryOf(settings), kBufferSize, logOption(folder, "source"),
         std::string("-tlsid=") + kTlsId, kConnectParameters},
        tools.environment);
}

Status startPassiveSource(const std::string& folder, const ReplicationSettings& settings,
                          const ServerTools& tools)
{
    return startServer(folder, "пасивний сервер-джерело", "source",
                       {tools.mupip, "replicate", "-source", "-start", "-passive",
                        "-instsecondary=" + settings.peerInstance, kBufferSize,
                        logOption(folder, "source"), std::string("-tlsid=") + kTlsId,
                        kConnectParameters},
                       tools.environment);
}

Status startReceiver(const std::string& folder, const ReplicationSettings& settings,
                     const ServerTools& tools)
{
    std::vector<std::string> receiver{tools.mupip,
                                      "replicate",
                                      "-receiver",
                                      "-start",
                                      "-listenport=" + std::to_string(settings.port),
                                      kBufferSize,
                                      logOption(folder, "receiver"),
                                      std::string("-tlsid=") + kTlsId};
    // A register restored from the primary's backup: its receiver's first start takes the
    // primary's history from the instance file the backup carried, once.
    const fs::path primaryInstance = fs::path(folder) / kPrimaryInstanceFileName;
    const bool seeded = fs::exists(primaryInstance);
    if (seeded)
        receiver.push_back("-updateresync=" + primaryInstance.string());
    Status started = startServer(folder, "приймач", "receiver", receiver, tools.environment);
    if (started && seeded)
        return recordSeed(folder, primaryInstance);
    return started;
}

Status startUpdateProcess(const std::string& folder, const ServerTools& tools)
{
    return startServer(folder, "процес оновлення", "receiver",
                       {tools.mupip, "replicate", "-receiver", "-start", "-updateonly"},
                       tools.environment);
}

} // namespace nakazy::replication
