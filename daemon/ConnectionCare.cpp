#include "ConnectionCare.h"

#include "SupervisorLine.h"
#include "base/Duration.h"
#include "log/Log.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nakazy::remote {

namespace {

using Clock = std::chrono::steady_clock;
using Child = ChildTable::Child;

// Past its handshake's deadline a pending process has its own moment to say why it ends.
constexpr std::chrono::milliseconds kPendingGrace{500};
// A run whose workstation has gone is let end by itself this long.
constexpr std::chrono::milliseconds kGoneGrace{1000};
constexpr std::chrono::seconds kPendingReportEvery{60};
// A process killed inside a commit leaves GT.M's journal latch held; the first process to
// have waited about a minute for it takes it over, and SIGTERM ends such a wait: after a
// kill, the longest run is let wait this long before it too is ended.
constexpr std::chrono::seconds kSalvageWait{70};
constexpr std::chrono::seconds kSlowEnd{1};
constexpr std::size_t kLongestMessage = 256;

bool isPending(const Child& child)
{
    return child.connection && !child.connection->accepted && !child.killed;
}

bool isServedWorkstation(const Child& child)
{
    return child.kind == ChildKind::Connection && child.connection && child.connection->accepted &&
           !child.endingFrom;
}

std::string signalName(int signal)
{
    const char* name = sigabbrev_np(signal);
    return name ? std::string("SIG") + name : std::to_string(signal);
}

} // namespace

ConnectionCare::ConnectionCare(const ListenerSettings& settings, ChildTable& table)
    : settings_(settings), table_(table)
{
}

std::size_t ConnectionCare::count() const
{
    return table_.count(ChildKind::Connection) + table_.count(ChildKind::StandbyReports);
}

int ConnectionCare::pendingCount() const
{
    int n = 0;
    for (const auto& [pid, child] : table_.children())
        n += isPending(child);
    return n;
}

// At the cap a pending connection goes: of those whose peer has sent nothing yet if there are
// any (a flood of silent sockets cannot push out a workstation's handshake), else of those that
// have, the pair's other host (the standby's reports) only when nobody else is pending; among
// them the oldest of the addresses that have the most (a flood from a few addresses cannot push
// out a workstation's one handshake, and one from many addresses with one each pushes out its
// oldest, whatever the addresses).
void ConnectionCare::makeRoomForOnePending()
{
    if (pendingCount() < settings_.maxPending)
        return;
    const auto tierOf = [this](const Child& child) {
        if (std::find(reserved_.begin(), reserved_.end(), child.connection->address) !=
            reserved_.end())
            return 2;
        return child.connection->speaks ? 1 : 0;
    };
    int tier = 2;
    for (const auto& [pid, child] : table_.children())
        if (isPending(child))
            tier = std::min(tier, tierOf(child));
    std::map<std::string, int> pendingFrom;
    for (const auto& [pid, child] : table_.children())
        if (isPending(child) && tierOf(child) == tier)
            ++pendingFrom[child.connection->address];
    int most = 0;
    for (const auto& [address, count] : pendingFrom)
        most = std::max(most, count);
    Child* oldest = nullptr;
    for (auto& [pid, child] : table_.children())
        if (isPending(child) && tierOf(child) == tier &&
            pendingFrom[child.connection->address] == most &&
            (!oldest || child.startedAt < oldest->startedAt))
            oldest = &child;
    drop(*oldest);
    ++report_.dropped;
}

void ConnectionCare::readLine(pid_t pid, Child& child)
{
    ConnectionWatch& watch = *child.connection;
    char said[256];
    for (;;) {
        const ssize_t n = recv(watch.line.get(), said, sizeof said, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0 || watch.received.size() > kLongestMessage) {
            watch.line.reset();
            return;
        }
        watch.received.append(said, static_cast<std::size_t>(n));
        while (const std::optional<SupervisorMessage> message =
                   takeSupervisorMessage(watch.received))
            take(pid, child, *message);
    }
}

void ConnectionCare::take(pid_t pid, Child& child, const SupervisorMessage& message)
{
    ConnectionWatch& watch = *child.connection;
    switch (message.kind) {
    case SupervisorMessage::Kind::Speaks:
        watch.speaks = true;
        break;
    case SupervisorMessage::Kind::Accepted:
        watch.serial = message.serial;
        if (message.peer == PeerKind::StandbyReports) {
            // The pair's own link: no workstation's room is taken by it.
            child.kind = ChildKind::StandbyReports;
            watch.accepted = true;
            answerAccepted(watch.line.get(), true);
        } else {
            admit(pid, child);
        }
        break;
    case SupervisorMessage::Kind::Ending:
        watch.endsItself = true;
        break;
    case SupervisorMessage::Kind::Unknown:
        break;
    }
}

// Its peer is accepted: served when the accepted workstations are within their limits, in all,
// of its address and of its certificate (one certificate from many addresses takes no more).
void ConnectionCare::admit(pid_t pid, Child& child)
{
    ConnectionWatch& watch = *child.connection;
    int inAll = 0;
    int fromIt = 0;
    int ofItsCertificate = 0;
    for (const auto& [other, each] : table_.children())
        if (other != pid && isServedWorkstation(each)) {
            ++inAll;
            fromIt += each.connection->address == watch.address;
            ofItsCertificate += each.connection->serial == watch.serial;
        }
    const bool room = inAll < settings_.maxConnections && fromIt < settings_.maxPerAddress &&
                      ofItsCertificate < settings_.maxPerCertificate;
    if (!room)
        logEntry("відмовлено " + watch.peer + ": забагато з'єднань (" + std::to_string(inAll) +
                 " усього, " + std::to_string(fromIt) + " з цієї адреси, " +
                 std::to_string(ofItsCertificate) + " із цим сертифікатом)");
    watch.accepted = room;
    answerAccepted(watch.line.get(), room);
}

void ConnectionCare::peerGone(Child& child, Clock::time_point now)
{
    child.connection->goneAt = now;
    // A silent one has nothing to finish. One whose peer began a handshake ends it on its own
    // (by its deadline at the latest) and logs why: a certificate refused inside the handshake
    // is told to the peer before the log, and a peer that closes at once must not cost the
    // refusal its line.
    if (!child.connection->accepted && !child.connection->speaks)
        drop(child);
}

void ConnectionCare::drop(Child& child)
{
    table_.kill(child);
}

// SIGTERM: GT.M finishes what it is committing, then the process ends.
void ConnectionCare::end(Child& child, const std::string& why)
{
    child.connection->endedBecause = why;
    table_.askToEnd(child);
}

// While a killed process's journal latch may be held, the process of the longest run.
pid_t ConnectionCare::salvaging(Clock::time_point now) const
{
    if (!salvageUntil_ || now >= *salvageUntil_)
        return -1;
    pid_t longest = -1;
    Clock::time_point since{};
    for (const auto& [pid, child] : table_.children()) {
        if (!isServedWorkstation(child))
            continue;
        const std::optional<Clock::time_point> began = child.connection->run.since();
        if (began && (longest < 0 || *began < since)) {
            longest = pid;
            since = *began;
        }
    }
    return longest;
}

void ConnectionCare::enforceDeadlines(Clock::time_point now)
{
    const pid_t spared = salvaging(now);
    for (auto& [pid, child] : table_.children()) {
        if (!child.connection || child.killed || child.endingFrom || pid == spared)
            continue;
        const ConnectionWatch& watch = *child.connection;
        const std::optional<Clock::time_point> runSince = watch.run.since();
        if (!watch.accepted) {
            if (now >= child.startedAt + settings_.handshakeDeadline + kPendingGrace) {
                drop(child);
                ++report_.timedOut;
            }
        } else if (runSince && watch.goneAt && now >= *watch.goneAt + kGoneGrace) {
            end(child, "робоче місце закрило з'єднання під час виконання");
        } else if (runSince && now >= *runSince + settings_.runLimit) {
            end(child, "виконання триває понад " + secondsText(settings_.runLimit) +
                           " с, довше, ніж робоче місце чекає відповіді");
        }
    }
    if (salvageUntil_ && now >= *salvageUntil_)
        salvageUntil_.reset();
    report_.tellIfDue(settings_, now);
}

std::optional<Clock::time_point> ConnectionCare::nextDeadline() const
{
    std::optional<Clock::time_point> soonest = report_.due();
    const auto consider = [&soonest](Clock::time_point at) {
        if (!soonest || at < *soonest)
            soonest = at;
    };
    if (salvageUntil_)
        consider(*salvageUntil_);
    // The spared run's deadline is the salvage's end.
    const pid_t spared = salvaging(Clock::now());
    for (const auto& [pid, child] : table_.children()) {
        if (!child.connection || child.killed || child.endingFrom || pid == spared)
            continue;
        const ConnectionWatch& watch = *child.connection;
        if (!watch.accepted) {
            consider(child.startedAt + settings_.handshakeDeadline + kPendingGrace);
            continue;
        }
        // A run that began since this look is seen at the supervisor's next turn (within its
        // watch of a second); one seen now has its deadlines to the millisecond.
        const std::optional<Clock::time_point> runSince = watch.run.since();
        if (runSince)
            consider(*runSince + settings_.runLimit);
        if (runSince && watch.goneAt)
            consider(*watch.goneAt + kGoneGrace);
    }
    return soonest;
}

void ConnectionCare::endThoseRefused(const std::function<bool(const std::string& serial)>& mayGoOn,
                                     bool again)
{
    for (auto& [pid, child] : table_.children()) {
        if (!child.connection || !child.connection->accepted || child.endingFrom ||
            (child.connection->judged && !again))
            continue;
        child.connection->judged = true;
        if (mayGoOn(child.connection->serial))
            continue;
        logEntry("завершується з'єднання з " + child.connection->address + " (процес " +
                 std::to_string(pid) + "): його сертифікат " + child.connection->serial +
                 " відкликано");
        end(child, {});
    }
}

void ConnectionCare::endWorkstations(const std::string& why)
{
    for (auto& [pid, child] : table_.children())
        if (isServedWorkstation(child))
            end(child, why);
}

void ConnectionCare::askToStopWriting()
{
    for (auto& [pid, child] : table_.children()) {
        if (isPending(child))
            drop(child);
        else if (isServedWorkstation(child))
            child.connection->run.askToStopWriting();
    }
}

bool ConnectionCare::servesWorkstations() const
{
    return std::any_of(table_.children().begin(), table_.children().end(),
                       [](const auto& entry) { return isServedWorkstation(entry.second); });
}

void ConnectionCare::endAll()
{
    for (auto& [pid, child] : table_.children()) {
        if (!child.connection || child.killed || child.endingFrom)
            continue;
        if (!child.connection->accepted)
            drop(child);
        else
            end(child, {});
    }
}

void ConnectionCare::ended(pid_t pid, Child& child, int status)
{
    // What it said before it ended is still in its line: above all whether it ended itself
    // (what it wrote on its standard error is in the log already: ChildTable::reapEnded).
    if (child.connection->line)
        readLine(pid, child);
    tellEnd(pid, child, status);
}

void ConnectionCare::tellEnd(pid_t pid, const Child& child, int status)
{
    const ConnectionWatch& watch = *child.connection;
    if (!watch.accepted || child.killed)
        return;
    const std::string process = "з'єднання " + watch.peer + ": його процес " + std::to_string(pid);
    // Its word as it left it: whether it died inside a run.
    const bool inRun = watch.run.since().has_value();
    if (status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) != SIGTERM) {
        logEntry(process + " убито сигналом " + signalName(WTERMSIG(status)) +
                 (inRun ? " під час виконання: незавершений ним запис тримає всі записи "
                          "реєстру близько хвилини (журнал GT.M), і найдовше виконання "
                          "чекає на нього"
                        : ""));
        if (inRun)
            salvageUntil_ = Clock::now() + kSalvageWait;
        return;
    }
    if (!child.endingFrom || watch.endsItself)
        return; // its own line tells its end
    const Clock::duration took = Clock::now() - *child.endingFrom;
    const std::string after = took >= kSlowEnd ? " через " + secondsText(took) + " с" : "";
    if (!watch.endedBecause.empty())
        logEntry("з'єднання " + watch.peer + ": " + watch.endedBecause + "; його процес " +
                 std::to_string(pid) + " завершено сигналом SIGTERM" + after);
    else if (took >= kSlowEnd)
        // Only an end that waited for something (a commit, GT.M's journal) is news.
        logEntry(process + " завершився" + after + " після SIGTERM");
}

std::optional<Clock::time_point> ConnectionCare::PendingReport::due() const
{
    if (dropped + timedOut == 0)
        return std::nullopt;
    return nextAt;
}

void ConnectionCare::PendingReport::tellIfDue(const ListenerSettings& settings,
                                              Clock::time_point now)
{
    if (dropped + timedOut == 0 || now < nextAt)
        return;
    logEntry("покинуто з'єднань до прийняття: " + std::to_string(dropped) +
             " відкинуто на межі в " + std::to_string(settings.maxPending) + ", " +
             std::to_string(timedOut) + " без рукостискання за " +
             secondsText(settings.handshakeDeadline) + " с");
    dropped = timedOut = 0;
    nextAt = now + kPendingReportEvery;
}

} // namespace nakazy::remote
