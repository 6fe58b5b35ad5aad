#include "Failover.h"

#include "Lease.h"
#include "Mupip.h"
#include "PairSettings.h"
#include "PeerProbes.h"
#include "RoleLock.h"
#include "ServerState.h"
#include "Servers.h"
#include "SocketDiag.h"
#include "TlsConfig.h"
#include "log/Log.h"
#include "register/Ipc.h"

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace nakazy {

namespace fs = std::filesystem;
using namespace detail;
using namespace replication;

namespace {

// How long promote waits for the standby to apply what it received.
constexpr std::chrono::seconds kApplyWait{60};
// Something came from the old primary within the pair's lease: it still answers.
constexpr std::chrono::milliseconds kPrimaryAnswers = kLease;
// How long a switchover waits for the standby to take the connection (and a second beyond),
// and then for it to take what it lacks.
constexpr std::chrono::seconds kHandOverConnectWait{9};
constexpr std::chrono::seconds kHandOverWait{30};

// Why nakazy-cli's command on the pair has nothing to act on: the register is not replicated,
// or its server last started the pair without certificates of its own (before an upgrade).
std::string notActedOn(const std::string& folder, const std::string& what)
{
    if (isReplicated(folder) && recordedRole(folder))
        return "Сервер реєстру в " + folder +
               " востаннє запускав реплікацію без сертифікатів пари: запустіть nakazy-server "
               "із replication-cert, replication-key і peer-cert, тоді повторіть.";
    return "Реєстр у " + folder + " не реплікується: " + what + ".";
}

// Why `command`, which changes a host's role, cannot act while the register is served: its
// source server runs or a program has it open.
Status stillServed(const std::string& folder, const char* command)
{
    const GtmToolRun source = runOn(folder, {mupip(), "replicate", "-source", "-checkhealth"});
    if (!toolSaid(source, "Source server is alive") &&
        registerUse(folder, globalDirectoryOf(folder)) != RegisterUse::InUse)
        return Status::done();
    return Status::failed("Реєстр у " + folder +
                          " ще працює: зупиніть nakazy-server на цій машині (systemctl stop "
                          "nakazy-server), тоді повторіть " +
                          command + ".");
}

// Whether this host's standby may be made the primary now: its servers run as the standby's,
// and the old primary no longer answers.
Status promotable(const std::string& folder, const ReplicationSettings& recorded)
{
    const SourceHealth source = sourceHealth(folder);
    if (source.active)
        return Status::failed("Реєстр у " + folder + " уже основний.");
    if (!source.passive)
        return Status::failed("Сервер реплікації GT.M цього резервного реєстру не працює: "
                              "запустіть nakazy-server, тоді повторіть promote.");
    if (const auto ago = lastReceivedOn(recorded.port); ago && *ago < kPrimaryAnswers)
        return Status::failed("Основний реєстр (" + recorded.peerInstance +
                              ") ще відповідає: його сервер реплікації надсилав дані " +
                              std::to_string(ago->count()) +
                              " мс тому. Двох основних не буває: зупиніть nakazy-server на тій "
                              "машині, тоді повторіть promote.");
    return Status::done();
}

// The standby's receiver held still (SIGSTOP) while promote waits for its update process, so
// that it takes no more from the old primary, should that one send again: what the update
// process is to apply then ends. Let go (SIGCONT) when the object ends, whatever the way out.
class HeldReceiver
{
public:
    explicit HeldReceiver(const std::string& folder)
    {
        const ReceiverHealth health = receiverHealth(folder);
        // The number mupip told is GT.M's receiver still: no other process that took it since.
        if (health.receiverPid > 0 &&
            fileText("/proc/" + std::to_string(health.receiverPid) + "/cmdline")
                    .find("-receiver") != std::string::npos)
            pid_ = static_cast<pid_t>(health.receiverPid);
        if (pid_ > 0 && kill(pid_, SIGSTOP) != 0)
            pid_ = -1;
    }
    ~HeldReceiver() { letGo(); }
    void letGo()
    {
        if (pid_ > 0)
            kill(pid_, SIGCONT);
        pid_ = -1;
    }
    HeldReceiver(const HeldReceiver&) = delete;
    HeldReceiver& operator=(const HeldReceiver&) = delete;

private:
    static std::string fileText(const std::string& path)
    {
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::replace(text.begin(), text.end(), '\0', ' ');
        return text;
    }

    pid_t pid_ = -1;
};

// Everything the receiver took in applied by the update process, waited for up to kApplyWait
// with the receiver held still: what the receiver has alone goes when it stops. Nothing of it
// was promised (the standby tells its primary only what it has applied), but what it holds may
// be saves acknowledged unprotected, which would otherwise be lost.
Status applyWhatWasReceived(const std::string& folder, HeldReceiver& receiver)
{
    if (appliedAllReceived(folder, kApplyWait))
        return Status::done();
    receiver.letGo();
    return Status::failed("Резервний реєстр ще застосовує отримані транзакції (за " +
                          std::to_string(kApplyWait.count()) +
                          " с не застосував усіх): nakazy-cli replication status покаже, "
                          "скільки лишилося; повторіть promote згодом.");
}

// GT.M's activation: the receiver let go and stopped, the passive source server made the
// active one towards the old primary.
Status activate(const std::string& folder, const ReplicationSettings& recorded,
                const ServerTools& tools, HeldReceiver& held)
{
    held.letGo();
    const GtmToolRun receiver =
        runOn(folder, {tools.mupip, "replicate", "-receiver", "-shutdown", "-timeout=0"},
              tools.environment);
    logToolRun("Реплікація: promote, зупинка приймача", receiver);
    const GtmToolRun activated = runOn(folder,
                                       {tools.mupip, "replicate", "-source", "-activate",
                                        "-rootprimary", "-instsecondary=" + recorded.peerInstance,
                                        "-secondary=" + secondaryOf(recorded), kConnectParameters},
                                       tools.environment);
    logToolRun("Реплікація: promote, сервер-джерело стає активним", activated);
    if (!activated.succeeded())
        return Status::failed("GT.M не зробив реєстр основним; " + seeTheLog() + ":\n" +
                              activated.output);
    return Status::done();
}

// The switchover's send: the source server, started alone, sends the standby what it lacks,
// and GT.M stops it once the standby's receive pool has every transaction (REPL0BACKLOG), or
// after the wait with the backlog still there. Its status says why the standby did not take it;
// `last` is the last transaction it had to take.
struct Sent
{
    Status status = Status::done();
    long long last = -1;
};
Sent sendWhatTheStandbyLacks(const std::string& folder, const ReplicationSettings& recorded,
                             const ServerTools& tools)
{
    if (Status started = startSourceServer(folder, recorded, tools); !started)
        return {started};
    const long long last = primaryBacklog(folder).posted;
    const auto refusal = [&](const std::string& why) {
        stopReplication(folder);
        return Sent{Status::failed("Резервний реєстр (" + recorded.peerInstance + ", " +
                                   secondaryOf(recorded) + ") " + why +
                                   ": чи працює nakazy-server там? Цей реєстр лишається "
                                   "основним: запустіть nakazy-server на цій машині знову."),
                    last};
    };
    // A standby that does not take the connection within seconds is not there.
    if (!timeUntil([&] { return sourceConnected(folder); }, kHandOverConnectWait))
        return refusal("не з'єднався за " + std::to_string(kHandOverConnectWait.count() + 1) +
                       " с");
    const GtmToolRun drained =
        runOn(folder,
              {tools.mupip, "replicate", "-source", "-shutdown", "-zerobacklog",
               "-timeout=" + std::to_string(kHandOverWait.count())},
              tools.environment);
    logToolRun("Реплікація: switchover, зупинка сервера-джерела, щойно резервний має все", drained);
    if (!toolSaid(drained, "REPL0BACKLOG"))
        return refusal("не отримав усіх транзакцій за " + std::to_string(kHandOverWait.count()) +
                       " с");
    return {Status::done(), last};
}

// Why rejoin has no new primary to follow: the peer's receiver listens, so the peer is a
// standby (a promoted one has stopped its receiver). This host, recorded as the primary, is the
// pair's primary still; recorded as the standby (a switchover), it waits for the peer's promote.
// Nothing when the peer is no standby now.
std::optional<std::string> noNewPrimary(const std::string& folder,
                                        const ReplicationSettings& recorded)
{
    if (!peerIsStandby(recorded))
        return std::nullopt;
    const std::string standby =
        recorded.peerInstance + " - резервний (його приймач слухає " + secondaryOf(recorded) + ")";
    if (recorded.role == ReplicationRole::Primary)
        return "Реєстр у " + folder + " - основний пари (" + recorded.instance + "): " + standby +
               ", тож приєднуватися нема до кого; rejoin потрібен лише колишньому основному, "
               "коли другу машину зробили основною (promote). Нічого не змінено: запустіть "
               "nakazy-server на цій машині, і він лишиться основним.";
    return "Реєстр у " + folder + " уже резервний (" + recorded.instance + "), а " + standby +
           ": основного в пари зараз немає. Зробіть основним " + recorded.peerInstance +
           " (nakazy-cli promote --yes там), тоді запустіть nakazy-server тут; після switchover "
           "rejoin не потрібен. Нічого не змінено.";
}

// The orders a lost-transaction file of GT.M's (a journal extract) holds: "year number field"
// for each update of ^NAKAZY in it, one a line, in the file's order, each once.
std::vector<std::string> lostOrders(const fs::path& file)
{
    std::vector<std::string> orders;
    std::ifstream in(file);
    const std::string node = "^NAKAZY(";
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(node);
        if (at == std::string::npos)
            continue;
        const auto end = line.find(")=", at);
        std::string subscripts =
            line.substr(at + node.size(),
                        end == std::string::npos ? std::string::npos : end - at - node.size());
        if (subscripts.size() > 2 && subscripts.front() == '"') {
            const auto close = subscripts.find("\",");
            if (close != std::string::npos)
                subscripts = subscripts.substr(1, close - 1) + subscripts.substr(close + 1);
        }
        std::replace(subscripts.begin(), subscripts.end(), ',', ' ');
        if (std::find(orders.begin(), orders.end(), subscripts) == orders.end())
            orders.push_back(subscripts);
    }
    return orders;
}

std::string timeStamp()
{
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// What rejoin tells of the orders its rollback took out into `lost`.
std::string lostOrdersText(const fs::path& lost)
{
    const std::vector<std::string> orders =
        fs::exists(lost) ? lostOrders(lost) : std::vector<std::string>{};
    if (orders.empty())
        return "Втрачених транзакцій немає.";
    std::string text = "Відкочено записи, яких новий основний не мав (" + lost.string() +
                       "); рік, номер і поле кожного:\n";
    for (const std::string& order : orders)
        text += "  " + order + "\n";
    return text;
}

} // namespace

PairChange promoteStandby(const std::string& folder, bool force)
{
    // First of all: from here the standby's reporter reads no number (it reads only under this
    // lock, shared), so that nothing received from now is promised to the old primary.
    const RoleLock lock(folder, RoleLock::Take::Change);
    const std::optional<ReplicationSettings> recorded = recordedSettings(folder);
    if (!recorded || !isReplicated(folder))
        return {false, notActedOn(folder, "робити основним нічого")};
    if (const Status may = promotable(folder, *recorded); !may)
        return {false, may.why()};
    // Held to the end: from here the reporter lends the old primary no more time.
    UniqueFd leaseBar;
    if (recorded->strict)
        if (const Status outlasted = outlastPrimarysLease(folder, force, leaseBar); !outlasted)
            return {false, outlasted.why()};
    const ServerTools tools = serverTools(folder, *recorded);
    if (!tools.ready)
        return {false, tools.ready.why()};
    // An update process that ended is started again first, while the receiver runs (its care
    // does not look while promote runs).
    if (const ReceiverHealth health = receiverHealth(folder); health.receiver && !health.updater)
        if (const Status started = startUpdateProcess(folder, tools); !started)
            return {false, started.why()};
    HeldReceiver receiver(folder);
    if (const Status applied = applyWhatWasReceived(folder, receiver); !applied)
        return {false, applied.why()};
    if (const Status activated = activate(folder, *recorded, tools, receiver); !activated)
        return {false, activated.why()};
    ReplicationSettings promoted = *recorded;
    promoted.role = ReplicationRole::Primary;
    if (const Status written = recordSettings(folder, promoted); !written)
        return {false, "Реєстр став основним, але роль не записано: " + written.why()};
    return {true, "Реєстр у " + folder + " тепер основний (" + recorded->instance +
                      "): він приймає записи; робочі місця перейдуть на нього за наступного "
                      "з'єднання. Колишній основний (" +
                      recorded->peerInstance +
                      ") стане резервним: після switchover запустіть там nakazy-server, після "
                      "збою спершу виконайте там nakazy-cli rejoin.\n" +
                      promoteRisk(recorded->strict, force)};
}

PairChange handOverToStandby(const std::string& folder)
{
    const std::optional<ReplicationSettings> recorded = recordedSettings(folder);
    if (!recorded || !isReplicated(folder))
        return {false, notActedOn(folder, "передавати нічого")};
    if (recorded->role != ReplicationRole::Primary)
        return {false,
                "Реєстр у " + folder + " резервний: switchover виконують на машині основного."};
    if (const Status served = stillServed(folder, "switchover"); !served)
        return {false, served.why()};
    const ServerTools tools = serverTools(folder, *recorded);
    if (!tools.ready)
        return {false, tools.ready.why()};
    // Nobody writes now (the server is stopped). When its stop found the standby with
    // everything and nothing was written since, that is all; else what the standby lacks is
    // sent first.
    long long last = nextSequenceNumber(folder) - 1;
    if (!standbyInStep(folder)) {
        const Sent sent = sendWhatTheStandbyLacks(folder, *recorded, tools);
        if (!sent.status)
            return {false, sent.status.why()};
        last = sent.last;
    }
    ReplicationSettings standby = *recorded;
    standby.role = ReplicationRole::Standby;
    if (const Status written = recordSettings(folder, standby); !written)
        return {false, "Резервний має все, але роль не записано: " + written.why()};
    return {true, "Реєстр у " + folder + " тепер резервний (" + recorded->instance +
                      "): " + recorded->peerInstance + " має всі його транзакції (остання " +
                      std::to_string(last) + ").\nДалі на машині " + recorded->peerInstance +
                      ": nakazy-cli promote --yes (записи приймуться, щойно вона стане "
                      "основною); потім запустіть nakazy-server тут: він стежитиме за новим "
                      "основним."};
}

PairChange rejoinAsStandby(const std::string& folder)
{
    const std::optional<ReplicationSettings> recorded = recordedSettings(folder);
    if (!recorded || !isReplicated(folder))
        return {false, notActedOn(folder, "приєднувати нічого")};
    if (const Status served = stillServed(folder, "rejoin"); !served)
        return {false, served.why()};
    if (const std::optional<std::string> none = noNewPrimary(folder, *recorded))
        return {false, *none};
    const ServerTools tools = serverTools(folder, *recorded);
    if (!tools.ready)
        return {false, tools.ready.why()};
    const fs::path lost = fs::path(folder) / ("lost-" + timeStamp() + ".txt");
    const GtmToolRun rollback =
        runOn(folder,
              {tools.mupip, "journal", "-rollback", "-backward", "*",
               "-fetchresync=" + std::to_string(recorded->port), "-losttrans=" + lost.string()},
              tools.environment);
    logToolRun("Реплікація: rejoin, mupip journal -rollback -fetchresync", rollback);
    if (!rollback.succeeded() || !toolSaid(rollback, "Rollback successful"))
        return {false, "Реєстр не відкочено до нового основного (" + recorded->peerInstance +
                           "): чи працює nakazy-server там? " + seeTheLog() + "."};
    ReplicationSettings standby = *recorded;
    standby.role = ReplicationRole::Standby;
    if (const Status written = recordSettings(folder, standby); !written)
        return {false, "Реєстр відкочено, але роль не записано: " + written.why()};
    return {true, "Реєстр у " + folder + " тепер резервний (" + recorded->instance +
                      ") нового основного " + recorded->peerInstance +
                      ": запустіть nakazy-server на цій машині.\n" + lostOrdersText(lost)};
}

} // namespace nakazy
