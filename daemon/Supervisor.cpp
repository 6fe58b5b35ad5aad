#include "Supervisor.h"

#include "ForkChild.h"
#include "RegisterHolder.h"
#include "RevocationWatch.h"
#include "SupervisorLine.h"
#include "log/Log.h"
#include "replication/PrimaryNotice.h"
#include "replication/ReceiverCare.h"
#include "replication/SourceCare.h"
#include "replication/StandbyLink.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nakazy::remote {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDay = std::chrono::hours(24);
constexpr auto kWatchEvery = std::chrono::seconds(1);
constexpr auto kStopReportEvery = std::chrono::seconds(10);
// How long a stop lets workstations' connections go on (their writes refused, the one under way
// answered) before it ends them, looking this often whether any is left.
constexpr auto kStopGrace = std::chrono::seconds(1);
constexpr auto kStopLook = std::chrono::milliseconds(20);
// The reporter holds nothing of the register but a look at the receive pool; the cares of
// GT.M's servers end once a start they are making is over, so that none starts after the stop.
constexpr std::chrono::milliseconds kReporterGrace{5000};
constexpr std::chrono::milliseconds kReceiverCareGrace{30000};
constexpr std::chrono::milliseconds kSourceCareGrace{30000};
constexpr std::chrono::milliseconds kRevocationWatchGrace{5000};
// Leaving GT.M may run the database down (its buffers written, its shared memory removed).
constexpr std::chrono::milliseconds kRegisterHolderGrace{30000};

// The signals the loop reads from its descriptor (blocked, so that nothing runs inside a
// handler and no call is interrupted half-way); the children's ends come by their pidfds.
UniqueFd signalDescriptor()
{
    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        sigaddset(&handled, signal);
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    return UniqueFd(signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK));
}

// What the supervisor and a connection's process share beside the connection and its standard
// error, made before the fork: the socket pair of its line (SupervisorLine.h) and its run word.
struct SharedWithConnection
{
    UniqueFd line, theirLine;
    RunWord run;
};

// Nothing when something could not be made: `failed` then says what (errno why).
std::optional<SharedWithConnection> shareWithConnection(const char*& failed)
{
    SharedWithConnection shared;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        failed = "не вдалося створити пару сокетів";
        return std::nullopt;
    }
    shared.line = UniqueFd(pair[0]);
    shared.theirLine = UniqueFd(pair[1]);
    shared.run = RunWord::make();
    if (!shared.run) {
        failed = "не вдалося відвести спільну пам'ять";
        return std::nullopt;
    }
    return shared;
}

void consider(std::optional<Clock::time_point>& soonest, std::optional<Clock::time_point> at)
{
    if (at && (!soonest || *at < *soonest))
        soonest = at;
}

} // namespace

Supervisor::Supervisor(ListenerSettings listener, ConnectionSettings base, GateCare& gate,
                       PairRoleState& role)
    : listener_(std::move(listener)), base_(std::move(base)), gate_(gate), role_(role),
      tls_(base_.tls), connections_(listener_, table_), kept_(table_)
{
}

ConnectionSettings Supervisor::connectionSettings() const
{
    ConnectionSettings given = base_;
    given.gate = gate_.gate();
    if (role_.isPrimary()) {
        given.sync = role_.sync();
        given.syncWait = role_.link().syncWait;
        given.standbyHost = role_.replication().peerHost;
    }
    return given;
}

KeptKind Supervisor::reporter() const
{
    const ReplicationSettings& pair = role_.replication();
    return {ChildKind::Reporter, RestartPolicy::Always,
            "процес, що повідомляє основному серверу, що отримав резервний", kReporterGrace,
            [this, &pair] {
                StandbyReporterSettings given;
                given.tls = base_.tls;
                given.globalDirectory = base_.globalDirectory;
                given.folder = role_.folder();
                given.primary =
                    role_.link().peerServer.value_or(ServerAddress{pair.peerHost, listener_.port});
                given.revoked = gate_.gate().revocationList();
                return forkLoggedChild({}, [given]() -> int { runStandbyReporter(given); });
            }};
}

KeptKind Supervisor::receiverCare() const
{
    return {ChildKind::ReceiverCare, RestartPolicy::OnFailure,
            "процес, що доглядає приймач GT.M на резервному", kReceiverCareGrace,
            [folder = role_.folder()] {
                return forkLoggedChild({}, [folder]() -> int { runReceiverCare(folder); });
            }};
}

KeptKind Supervisor::sourceCare() const
{
    return {ChildKind::SourceCare, RestartPolicy::OnFailure,
            "процес, що доглядає сервер-джерело GT.M на основному", kSourceCareGrace,
            [folder = role_.folder()] {
                return forkLoggedChild({}, [folder]() -> int { runSourceCare(folder); });
            }};
}

KeptKind Supervisor::primaryNotice() const
{
    const ReplicationSettings& pair = role_.replication();
    return {ChildKind::PrimaryNotice, RestartPolicy::OnFailure,
            "процес, що каже колишньому основному, що основний тепер цей", kReporterGrace,
            [this, &pair] {
                PrimaryNoticeSettings given{
                    base_.tls,
                    role_.link().peerServer.value_or(ServerAddress{pair.peerHost, listener_.port}),
                    gate_.gate().revocationList(), *role_.sync()};
                return forkLoggedChild({}, [given]() -> int { runPrimaryNotice(given); });
            }};
}

KeptKind Supervisor::revocationWatch() const
{
    return {ChildKind::RevocationWatch, RestartPolicy::Always,
            "процес, що стежить за списком відкликаних сертифікатів реєстру", kRevocationWatchGrace,
            [this] {
                const RevocationWatchSettings given{gate_.pairFolder(), base_.globalDirectory,
                                                    gate_.caFile()};
                return forkLoggedChild({}, [given] { return runRevocationWatch(given); });
            }};
}

KeptKind Supervisor::registerHolder() const
{
    return {ChildKind::RegisterHolder, RestartPolicy::Always, "процес, що тримає реєстр відкритим",
            kRegisterHolderGrace, [directory = base_.globalDirectory] {
                // Named before the fork (a process takes its parent's name), so that it is never
                // seen under the server's name, as a connection's process.
                char own[16] = {};
                prctl(PR_GET_NAME, own);
                prctl(PR_SET_NAME, kRegisterHolderName);
                ForkedChild holder =
                    forkLoggedChild({}, [directory] { return runRegisterHolder(directory); });
                prctl(PR_SET_NAME, own);
                return holder;
            }};
}

// On a single server, its register's holder, there before the server listens.
void Supervisor::keepTheRegisterHolder()
{
    if (role_.role() == PairRole::Alone)
        kept_.keep(registerHolder());
}

// On either host of a pair, whatever its role: one revocation reaches both through the register.
void Supervisor::keepTheRevocationWatch()
{
    if (role_.role() == PairRole::Alone || gate_.pairFolder().empty())
        return;
    if (!kept_.keep(revocationWatch()))
        logEntry("список відкликаних сертифікатів: не вдалося запустити процес, що стежить за "
                 "списком реєстру",
                 std::strerror(errno));
}

// On a primary, the source server's care (without its source server the standby gets nothing,
// and every save goes unprotected). On a standby, the reporter (without its reports the
// primary's saves would wait out the synchronous wait and go unprotected) and the receiver's
// care.
bool Supervisor::keepTheRolesChildren()
{
    if (role_.isPrimary()) {
        kept_.keep(sourceCare());
        return true;
    }
    if (role_.role() != PairRole::Standby)
        return true;
    if (!kept_.keep(reporter())) {
        logEntry("Реплікація: реєстр не можна реплікувати: не вдалося запустити процес, що "
                 "повідомляє основному серверу",
                 std::strerror(errno));
        return false;
    }
    kept_.keep(receiverCare());
    return true;
}

// The pair's other host: its link (the standby's reports, the new primary's word) is let in
// before anyone else's pending connection.
void Supervisor::reserveForThePeer()
{
    if (role_.role() == PairRole::Alone)
        return;
    std::vector<std::string> addresses = numericAddressesOf(role_.replication().peerHost);
    if (const std::optional<ServerAddress>& server = role_.link().peerServer)
        for (std::string& address : numericAddressesOf(server->host))
            addresses.push_back(std::move(address));
    connections_.reserveFor(std::move(addresses));
}

int Supervisor::prepare()
{
    std::signal(SIGPIPE, SIG_IGN);
    signals_ = signalDescriptor();
    if (!signals_)
        return 1;
    keepTheRegisterHolder();
    listening_ = listenOn(listener_);
    if (!listening_)
        return 1;
    reserveForThePeer();
    // Made before the first connection, not at its fork (a problem is told by the connections).
    tls_.current();
    if (!keepTheRolesChildren())
        return 2;
    keepTheRevocationWatch();
    nextDaily_ = Clock::now();
    nextWatch_ = Clock::now() + kWatchEvery;
    notify_.ready(role_.statusText());
    return 0;
}

int Supervisor::run()
{
    if (const int status = prepare(); status != 0)
        return status;
    while (!stopping_ || !table_.empty())
        turn();
    logEntry("зупинено");
    return failed_ ? 1 : 0;
}

int Supervisor::pollTimeout() const
{
    std::optional<Clock::time_point> next = connections_.nextDeadline();
    consider(next, table_.nextKill());
    consider(next, kept_.nextStart());
    consider(next, notify_.nextFeed());
    if (!stopping_) {
        if (const auto lapse = gate_.untilLapse(std::time(nullptr)))
            consider(next, Clock::now() + *lapse);
        consider(next, nextDaily_);
        consider(next, nextWatch_);
    } else {
        consider(next, nextStopReport_);
        if (stopGraceEnds_)
            consider(next, std::min(*stopGraceEnds_, Clock::now() + kStopLook));
    }
    if (!next)
        return -1;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
    return static_cast<int>(std::clamp<long long>(wait.count(), 0, 3600000));
}

void Supervisor::turn()
{
    std::vector<pollfd> fds{{signals_.get(), POLLIN, 0}};
    if (!stopping_)
        fds.push_back({listening_.get(), POLLIN, 0});
    const std::size_t own = fds.size();
    std::vector<ChildTable::Owner> owners;
    table_.addPolled(fds, owners);
    if (poll(fds.data(), fds.size(), pollTimeout()) < 0) {
        if (errno == EINTR)
            return;
        logEntry("помилка poll", std::strerror(errno));
        failed_ = true;
        beginStop();
        return;
    }
    const Clock::time_point now = Clock::now();
    notify_.feedIfDue(now);
    handlePolled(fds, owners, own);
    connections_.endThoseRefused(
        [this](const std::string& serial) { return gate_.stillAdmits(serial); });
    endWorkstationsOnALapsedList();
    if (fds[0].revents & POLLIN)
        takeSignals();
    reapEnded();
    connections_.enforceDeadlines(now);
    table_.killOverdue(now);
    kept_.startDue(now);
    if (stopping_) {
        endConnectionsWhenDue(now);
        tellWhileStopping(now);
        return;
    }
    lookAtTheRole(now);
    if (now >= nextDaily_) {
        gate_.warnOfEnds();
        nextDaily_ = now + kDay;
    }
    if (fds[1].revents & POLLIN)
        accept();
}

void Supervisor::handlePolled(const std::vector<pollfd>& fds,
                              const std::vector<ChildTable::Owner>& owners, std::size_t from)
{
    const Clock::time_point now = Clock::now();
    for (std::size_t k = from; k < fds.size(); ++k) {
        if (fds[k].revents == 0)
            continue;
        const ChildTable::Owner& owner = owners[k - from];
        const auto found = table_.children().find(owner.pid);
        if (found == table_.children().end())
            continue;
        ChildTable::Child& child = found->second;
        switch (owner.what) {
        case ChildTable::Polled::Ended:
            child.ended = true;
            break;
        case ChildTable::Polled::Line:
            if (child.connection && child.connection->line)
                connections_.readLine(owner.pid, child);
            break;
        case ChildTable::Polled::Errors:
            child.errors.read(owner.pid);
            break;
        case ChildTable::Polled::Socket:
            if (child.connection && !child.killed &&
                (fds[k].revents & (POLLRDHUP | POLLHUP | POLLERR)))
                connections_.peerGone(child, now);
            break;
        }
    }
}

void Supervisor::takeSignals()
{
    bool reloadAsked = false;
    bool listOffered = false;
    signalfd_siginfo info{};
    while (read(signals_.get(), &info, sizeof info) == sizeof info) {
        if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT)
            beginStop();
        if (info.ssi_signo == SIGHUP)
            reloadAsked = true;
        if (info.ssi_signo == SIGUSR1)
            listOffered = true;
    }
    if (reloadAsked && !stopping_)
        reload();
    if (listOffered && !stopping_)
        takeOfferedList();
}

void Supervisor::takeOfferedList()
{
    if (gate_.takeOffered())
        connections_.endThoseRefused(
            [this](const std::string& serial) { return gate_.stillAdmits(serial); }, true);
}

void Supervisor::reload()
{
    notify_.reloading();
    gate_.reload();
    tls_.forget();
    connections_.endThoseRefused(
        [this](const std::string& serial) { return gate_.stillAdmits(serial); }, true);
    endWorkstationsOnALapsedList();
    notify_.ready(role_.statusText());
}

// A list past its next update could let a certificate revoked since back in: the workstations
// it let in end too, not only those that come.
void Supervisor::endWorkstationsOnALapsedList()
{
    if (!stopping_ && gate_.lapsedNow(std::time(nullptr)))
        connections_.endWorkstations("список відкликаних сертифікатів застарів");
}

void Supervisor::reapEnded()
{
    for (ChildTable::Ended& ended : table_.reapEnded()) {
        if (ended.child.connection)
            connections_.ended(ended.pid, ended.child, ended.status);
        else if (!stopping_)
            kept_.ended(ended.child, ended.status);
    }
}

void Supervisor::lookAtTheRole(Clock::time_point now)
{
    if (now < nextWatch_)
        return;
    nextWatch_ = now + kWatchEvery;
    // Promoted: the standby's own processes go; the connections forked from now on wait for
    // a standby. Those made while it was the standby go on as they are, not waiting (ending
    // them would break a workstation's run in progress).
    endWorkstationsOnceFenced();
    if (role_.look()) {
        kept_.retire(ChildKind::Reporter);
        kept_.retire(ChildKind::ReceiverCare);
        kept_.keep(sourceCare());
        kept_.keep(primaryNotice());
    }
    notify_.status(role_.statusText());
}

// The other host said it is the primary: the workstations connected here are refused every
// write from now, and a workstation fails over only when it connects, so their connections end
// (their next one asks each host which takes writes, and this one says it does not).
void Supervisor::endWorkstationsOnceFenced()
{
    if (fenceTold_ || !role_.sync() || !role_.sync()->fenced())
        return;
    fenceTold_ = true;
    logEntry("Реплікація: основна тепер друга машина пари: з'єднання робочих місць завершуються, "
             "щоб вони перейшли на неї; цей сервер не приймає записів, доки не виконано "
             "nakazy-cli rejoin");
    connections_.endWorkstations("основна тепер друга машина пари");
}

void Supervisor::beginStop()
{
    if (stopping_)
        return;
    stopping_ = true;
    notify_.stopping();
    listening_.reset();
    connections_.askToStopWriting();
    stopGraceEnds_ = Clock::now() + kStopGrace;
    kept_.retireAll();
    nextStopReport_ = Clock::now() + kStopReportEvery;
}

// A workstation told of the stop has its next write refused and leaves; one that is idle, or
// only reads, is ended at the grace's end, and the pair's own link with it: a save under way
// waits for the standby on that link.
void Supervisor::endConnectionsWhenDue(Clock::time_point now)
{
    if (!stopGraceEnds_ || (now < *stopGraceEnds_ && connections_.servesWorkstations()))
        return;
    stopGraceEnds_.reset();
    connections_.endAll();
}

void Supervisor::tellWhileStopping(Clock::time_point now)
{
    if (table_.empty() || now < nextStopReport_)
        return;
    logEntry("чекає завершення процесів з'єднань: " + std::to_string(connections_.count()));
    nextStopReport_ = now + kStopReportEvery;
}

void Supervisor::accept()
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    UniqueFd socket(
        accept4(listening_.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
    if (!socket)
        return;
    const auto* address = reinterpret_cast<const sockaddr*>(&peer);
    forkConnection(std::move(socket), numericAddress(address), addressWithPort(address));
}

void Supervisor::forkConnection(UniqueFd socket, const std::string& address,
                                const std::string& peer)
{
    const char* failed = "";
    std::optional<SharedWithConnection> shared = shareWithConnection(failed);
    if (!shared) {
        logEntry("відмовлено " + peer + ": " + failed, std::strerror(errno));
        return;
    }
    connections_.makeRoomForOnePending();
    // As the gate and the role are now: a reload or a promotion changes only those that follow.
    ConnectionSettings given = connectionSettings();
    given.tlsRead = tls_.current();
    const int fd = socket.get();
    const int line = shared->theirLine.get();
    const RunWord::Writer run = shared->run.writer();
    ForkedChild process = forkLoggedChild({fd, line}, [&] {
        detail::setSupervisorLine(line, run);
        return serveConnection(fd, peer, given);
    });
    shared->run.keepFromLaterForks();
    if (!process) {
        logEntry("відмовлено " + peer + ": не вдалося запустити процес", std::strerror(errno));
        return;
    }
    ConnectionWatch watch;
    watch.address = address;
    watch.peer = peer;
    watch.socket = std::move(socket);
    watch.line = std::move(shared->line);
    watch.run = std::move(shared->run);
    table_.add(ChildKind::Connection, std::move(process), "з'єднання " + peer, std::move(watch));
}

} // namespace nakazy::remote
