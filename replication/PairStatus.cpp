#include "PairStatus.h"

#include "Instance.h"
#include "Lease.h"
#include "PairSettings.h"
#include "ServerState.h"
#include "SocketDiag.h"
#include "SyncState.h"
#include "base/Duration.h"
#include "register/PairRecord.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>

namespace nakazy {

namespace fs = std::filesystem;
using namespace replication;
using Health = ReplicationStatus::Health;
using Took = std::optional<std::chrono::nanoseconds>;

namespace {

// How long the peer took, as the status tells it.
std::string tookText(const Took& took, std::chrono::seconds limit)
{
    if (!took)
        return "понад " + std::to_string(limit.count() + 1) + " с";
    return secondsText(*took, 1) + " с";
}

Health healthOf(bool running, const Took& took, std::chrono::seconds limit)
{
    if (!running)
        return Health::Broken;
    if (!took || *took > limit)
        return Health::Lagging;
    return Health::Healthy;
}

const char* healthWords(Health health)
{
    switch (health) {
    case Health::Healthy:
        return "справна";
    case Health::Lagging:
        return "відстає";
    case Health::Broken:
        return "не працює";
    }
    return "";
}

// The primary's part: how long the standby took to acknowledge what was posted when the status
// began, and whether the saves are protected.
ReplicationStatus primaryStatus(const std::string& folder, const std::string& peer,
                                std::chrono::seconds lagLimit)
{
    const bool connected = sourceConnected(folder);
    const Backlog first = primaryBacklog(folder);
    const Took took =
        connected ? timeUntil([&] { return primaryBacklog(folder).acknowledged >= first.posted; },
                              lagLimit)
                  : std::nullopt;
    const Backlog now = primaryBacklog(folder);
    Health health = healthOf(connected && first.posted >= 0, took, lagLimit);
    const SyncState::Told protection =
        SyncState::toldOf(SyncState::openToRead(folder), std::time(nullptr));
    if (protection.unprotected && health == Health::Healthy)
        health = Health::Lagging;
    return {health, "роль: основний (primary)\n"
                    "пара: " +
                        peer + (connected ? ", з'єднано" : ", не з'єднано") +
                        "\n"
                        "транзакції: остання записана " +
                        std::to_string(now.posted) + ", надіслана " + std::to_string(now.sent) +
                        ", підтверджена " + std::to_string(now.acknowledged) +
                        "\n"
                        "відставання: " +
                        std::to_string(std::max(0LL, now.posted - now.acknowledged)) +
                        " транзакцій, " + tookText(took, lagLimit) + "\n" + protection.line};
}

// How the standby hears its primary: whether the primary's source server holds a connection to
// its receiver, and how long since anything came on it (a heartbeat every second), as the
// kernel tells it.
struct Hearing
{
    bool connected = false;
    std::chrono::milliseconds silent{0};
};
Hearing hearingOf(const std::string& folder)
{
    const std::optional<ReplicationSettings> recorded = recordedSettings(folder);
    if (!recorded)
        return {};
    const std::optional<std::chrono::milliseconds> ago = lastReceivedOn(recorded->port);
    return ago ? Hearing{true, *ago} : Hearing{};
}

// The line that tells how the standby hears its primary.
std::string hearingLine(const Hearing& hearing)
{
    if (!hearing.connected)
        return "основний: не з'єднаний із приймачем (його сервер зупинено, чи він надсилає "
               "деінде)\n";
    if (hearing.silent > kLease)
        return "основний: мовчить " + secondsText(hearing.silent, 1) + " с (довше за " +
               wholeSecondsText(kLease) + " с)\n";
    return "основний: надсилав " + secondsText(hearing.silent, 1) + " с тому\n";
}

// The standby's part: whether its primary is heard (connected, and within the pair's lease),
// and how long its update process took to apply what its receiver had taken in when the
// status began. A standby that does not hear its primary is broken, one whose primary fell
// silent lags, however little it has left to apply.
ReplicationStatus standbyStatus(const std::string& folder, const std::string& peer,
                                std::chrono::seconds lagLimit)
{
    const StandbyNumbers first = standbyNumbers(folder);
    const bool running = first.receiver && first.updater;
    const Took took =
        running
            ? timeUntil([&] { return standbyNumbers(folder).applied >= first.received; }, lagLimit)
            : std::nullopt;
    const StandbyNumbers now = standbyNumbers(folder);
    const Hearing hearing = hearingOf(folder);
    Health health = healthOf(running && hearing.connected, took, lagLimit);
    if (health == Health::Healthy && hearing.silent > kLease)
        health = Health::Lagging;
    return {health, "роль: резервний (standby)\n"
                    "пара: " +
                        peer + (hearing.connected ? ", з'єднано" : ", не з'єднано") +
                        (now.receiver ? ", приймач працює" : ", приймач не працює") +
                        (now.updater ? "" : ", процес оновлення не працює") + "\n" +
                        hearingLine(hearing) + "транзакції: остання отримана " +
                        std::to_string(now.received) + ", застосована " +
                        std::to_string(now.applied) +
                        "\n"
                        "відставання: " +
                        std::to_string(std::max(0LL, now.received - now.applied)) +
                        " транзакцій не застосовано, " + tookText(took, lagLimit) + "\n"};
}

} // namespace

ReplicationStatus replicationStatus(const std::string& folder, std::chrono::seconds lagLimit,
                                    const ListLine& listLine)
{
    if (!fs::exists(instanceFileIn(folder)) || !isReplicated(folder))
        return {Health::Broken,
                "Реєстр у " + folder + " не реплікується (nakazy-server --role ...).\n"};
    const SourceHealth source = sourceHealth(folder);
    ReplicationStatus status{Health::Broken,
                             "роль: невідома: сервер реплікації GT.M на цій машині не працює "
                             "(nakazy-server не запущено?)\n"};
    if (source.active)
        status = primaryStatus(folder, peerOf(folder), lagLimit);
    else if (source.passive)
        status = standbyStatus(folder, peerOf(folder), lagLimit);
    if (const std::optional<ReplicationSettings> recorded = recordedSettings(folder);
        recorded && (source.active || source.passive))
        status.text += pairModeLine(recorded->strict);
    // Which certificates this host's server refuses: a revocation reaches both hosts.
    status.text += listLine(folder);
    status.text += std::string("стан: ") + healthWords(status.health) + "\n";
    return status;
}

} // namespace nakazy
