#include "Listener.h"

#include "ListenerReport.h"
#include "log/Log.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace nakazy::remote {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBacklog = 128;
// Past its handshake's deadline a pending process has its own moment to say why it ends.
constexpr std::chrono::milliseconds kPendingGrace{500};
// A workstation's close is seen by its process too, which then ends by itself.
constexpr std::chrono::milliseconds kGoneGrace{1000};
constexpr std::chrono::seconds kPendingReportEvery{60};
// A process killed inside a commit leaves GT.M's journal latch held; the first process to
// have waited about a minute for it takes it over, and SIGTERM ends such a wait: after a
// kill, the longest run is let wait this long before it too is ended.
constexpr std::chrono::seconds kSalvageWait{70};
constexpr std::chrono::seconds kStopReportEvery{10};
constexpr std::chrono::seconds kSlowEnd{1};

constexpr auto kDay = std::chrono::hours(24);
constexpr auto kWatchEvery = std::chrono::seconds(1);

std::string seconds(Clock::duration duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f",
                  std::chrono::duration_cast<std::chrono::duration<double>>(duration).count());
    return text;
}

std::string numericAddress(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = "?";
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    return text;
}

int portOf(const sockaddr* address)
{
    if (address->sa_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
    if (address->sa_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
    return 0;
}

std::string withPort(const std::string& address, int port)
{
    const bool ipv6 = address.find(':') != std::string::npos;
    return (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

// The listening socket, or -1 after logging why not.
int listenOn(const ListenerSettings& settings)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(settings.port);
    if (const int error = getaddrinfo(settings.host.c_str(), port.c_str(), &hints, &found);
        error != 0) {
        logEntry("cannot listen on " + withPort(settings.host, settings.port) + ": " +
                 gai_strerror(error));
        return -1;
    }
    std::string why = "no address";
    int fd = -1;
    for (addrinfo* candidate = found; candidate && fd < 0; candidate = candidate->ai_next) {
        fd = socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC,
                    candidate->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, candidate->ai_addr, candidate->ai_addrlen) != 0 || listen(fd, kBacklog) != 0) {
            why = std::strerror(errno);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) {
        logEntry("cannot listen on " + withPort(settings.host, settings.port) + ": " + why);
        return -1;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    const auto* address = reinterpret_cast<const sockaddr*>(&bound);
    logEntry("listening on " + withPort(numericAddress(address), portOf(address)));
    return fd;
}

// A connection's process starts as a fresh one would: no signals blocked, default handling.
void resetSignals()
{
    for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void drainSignals(int signalFd, bool& stop, bool* reload = nullptr)
{
    signalfd_siginfo info{};
    while (read(signalFd, &info, sizeof info) == sizeof info) {
        if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT)
            stop = true;
        if (info.ssi_signo == SIGHUP && reload)
            *reload = true;
    }
}

// The connections' processes as the listener sees them.
struct Child
{
    std::string address;  // the peer's numeric address
    std::string peer;     // ADDRESS:PORT
    int socket = -1;      // the listener's copy of the connection: watched for the peer's close
    int line = -1;        // the process's end of its socket pair with the listener
    std::string received; // of what it said there, the part of a line not yet whole
    std::string serial;   // its peer's certificate's, once accepted
    bool judged = false;  // the serial was held against the revocation list in use
    Clock::time_point startedAt;
    bool accepted = false;
    bool killed = false;                         // a pending one dropped with SIGKILL
    std::optional<Clock::time_point> runSince;   // inside a request's runs since then
    std::optional<Clock::time_point> goneAt;     // the workstation closed the connection then
    std::optional<Clock::time_point> endingFrom; // sent SIGTERM then
};

// How many pending connections were given up, told at most once a minute.
class PendingReport
{
public:
    void dropped() { ++dropped_; }
    void timedOut() { ++timedOut_; }
    std::optional<Clock::time_point> due() const
    {
        if (dropped_ + timedOut_ == 0)
            return std::nullopt;
        return nextAt_;
    }
    void tellIfDue(const ListenerSettings& settings, Clock::time_point now)
    {
        if (dropped_ + timedOut_ == 0 || now < nextAt_)
            return;
        logEntry("pending connections given up: " + std::to_string(dropped_) +
                 " dropped at the cap of " + std::to_string(settings.maxPending) + ", " +
                 std::to_string(timedOut_) + " without a handshake within " +
                 seconds(settings.handshakeDeadline) + " s");
        dropped_ = timedOut_ = 0;
        nextAt_ = now + kPendingReportEvery;
    }

private:
    long dropped_ = 0;
    long timedOut_ = 0;
    Clock::time_point nextAt_{};
};

std::string signalName(int signal)
{
    const char* name = sigabbrev_np(signal);
    return name ? std::string("SIG") + name : std::to_string(signal);
}

class Children
{
public:
    explicit Children(const ListenerSettings& settings) : settings_(settings) {}

    void add(pid_t pid, Child child) { children_[pid] = std::move(child); }
    bool empty() const { return children_.empty(); }
    std::size_t count() const { return children_.size(); }

    int pendingCount() const
    {
        int n = 0;
        for (const auto& [pid, child] : children_)
            n += !child.accepted && !child.killed;
        return n;
    }

    // At the cap, the oldest pending connection of the address that has the most of them
    // goes: a flood from a few addresses cannot push out a workstation's one handshake.
    void makeRoomForOnePending()
    {
        if (pendingCount() < settings_.maxPending)
            return;
        std::map<std::string, int> pendingFrom;
        for (const auto& [pid, child] : children_)
            if (!child.accepted && !child.killed)
                ++pendingFrom[child.address];
        const auto most =
            std::max_element(pendingFrom.begin(), pendingFrom.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        pid_t oldest = -1;
        for (const auto& [pid, child] : children_)
            if (!child.accepted && !child.killed && child.address == most->first &&
                (oldest < 0 || child.startedAt < children_[oldest].startedAt))
                oldest = pid;
        drop(oldest);
        report_.dropped();
    }

    // A new connection's process does not keep the other connections open.
    void closeInChild() const
    {
        for (const auto& [pid, child] : children_) {
            if (child.socket >= 0)
                close(child.socket);
            if (child.line >= 0)
                close(child.line);
        }
    }

    // What to poll: each process's line, and the connection of each whose peer is still there.
    void addPolled(std::vector<pollfd>& fds, std::vector<pid_t>& owners) const
    {
        for (const auto& [pid, child] : children_) {
            if (child.killed)
                continue;
            if (child.line >= 0) {
                fds.push_back({child.line, POLLIN, 0});
                owners.push_back(pid);
            }
            if (child.socket >= 0 && !child.goneAt) {
                fds.push_back({child.socket, POLLRDHUP, 0});
                owners.push_back(pid);
            }
        }
    }

    void handle(pid_t pid, const pollfd& polled, Clock::time_point now)
    {
        const auto found = children_.find(pid);
        if (found == children_.end() || polled.revents == 0)
            return;
        Child& child = found->second;
        if (child.killed)
            return;
        if (polled.fd == child.line)
            readLine(pid, child, now);
        else if (polled.revents & (POLLRDHUP | POLLHUP | POLLERR))
            peerGone(pid, child, now);
    }

    // Pending ones past their handshake's time, processes whose workstation has gone.
    void enforceDeadlines(Clock::time_point now)
    {
        const pid_t spared = salvaging(now);
        for (auto& [pid, child] : children_) {
            if (child.killed || child.endingFrom || pid == spared)
                continue;
            if (!child.accepted) {
                if (now >= child.startedAt + settings_.handshakeDeadline + kPendingGrace) {
                    drop(pid);
                    report_.timedOut();
                }
            } else if (child.goneAt && now >= *child.goneAt + kGoneGrace) {
                end(pid, child,
                    "the workstation closed the connection" +
                        std::string(child.runSince ? " during a run" : ""));
            } else if (child.runSince && now >= *child.runSince + settings_.runLimit) {
                end(pid, child,
                    "a run has gone on for more than " + seconds(settings_.runLimit) +
                        " s, past the workstation's wait for its answer");
            }
        }
        if (salvageUntil_ && now >= *salvageUntil_)
            salvageUntil_.reset();
        report_.tellIfDue(settings_, now);
    }

    // The soonest moment at which enforceDeadlines has something to do.
    std::optional<Clock::time_point> nextDeadline() const
    {
        std::optional<Clock::time_point> soonest = report_.due();
        const auto consider = [&soonest](Clock::time_point at) {
            if (!soonest || at < *soonest)
                soonest = at;
        };
        if (salvageUntil_)
            consider(*salvageUntil_);
        for (const auto& [pid, child] : children_) {
            if (child.killed || child.endingFrom)
                continue;
            if (!child.accepted)
                consider(child.startedAt + settings_.handshakeDeadline + kPendingGrace);
            if (child.accepted && child.runSince)
                consider(*child.runSince + settings_.runLimit);
            if (child.accepted && child.goneAt)
                consider(*child.goneAt + kGoneGrace);
        }
        return soonest;
    }

    // Reaps every process that has ended, saying what the log should know of it.
    void reap()
    {
        int status = 0;
        pid_t pid;
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
            const auto found = children_.find(pid);
            if (found == children_.end())
                continue;
            tellEnd(pid, found->second, status);
            closeDescriptors(found->second);
            children_.erase(found);
        }
    }

    // The listener stops: pending ones are dropped, the others asked to end.
    void endAll()
    {
        for (auto& [pid, child] : children_) {
            if (child.killed || child.endingFrom)
                continue;
            if (!child.accepted)
                drop(pid);
            else
                end(pid, child, {});
        }
    }

    // SIGTERM to each connection whose peer's certificate may not go on: those that have
    // said it is accepted since the last look, or, after a reload (`again`), all of them. A
    // connection forked before a reload may be accepted after it by the list it was forked
    // with; the listener's look at its report, with the list now in use, ends it then.
    void endThoseRefused(const std::function<bool(const std::string& serial)>& mayGoOn,
                         bool again = false)
    {
        for (auto& [pid, child] : children_) {
            if (!child.accepted || child.endingFrom || (child.judged && !again))
                continue;
            child.judged = true;
            if (mayGoOn(child.serial))
                continue;
            logEntry("ending the connection from " + child.address + " (process " +
                     std::to_string(pid) + "): its certificate " + child.serial + " is revoked");
            end(pid, child, {});
        }
    }

    // Keeps reading the lines while processes end, so that none waits on a full one.
    void drainLines(Clock::time_point now)
    {
        for (auto& [pid, child] : children_)
            if (child.line >= 0)
                readLine(pid, child, now, false);
    }

private:
    // While a killed process's journal latch may be held, the process of the longest run.
    pid_t salvaging(Clock::time_point now) const
    {
        if (!salvageUntil_ || now >= *salvageUntil_)
            return -1;
        pid_t longest = -1;
        Clock::time_point since{};
        for (const auto& [pid, child] : children_)
            if (child.accepted && !child.endingFrom && child.runSince &&
                (longest < 0 || *child.runSince < since)) {
                longest = pid;
                since = *child.runSince;
            }
        return longest;
    }

    void drop(pid_t pid)
    {
        Child& child = children_[pid];
        kill(pid, SIGKILL);
        child.killed = true;
        closeDescriptors(child);
    }

    // SIGTERM: GT.M finishes what it is committing, then the process ends.
    void end(pid_t pid, Child& child, const std::string& why)
    {
        if (!why.empty())
            logEntry("connection " + child.peer + ": " + why + "; ending its process " +
                     std::to_string(pid) + " with SIGTERM");
        kill(pid, SIGTERM);
        child.endingFrom = Clock::now();
    }

    static void closeDescriptors(Child& child)
    {
        for (int* fd : {&child.socket, &child.line})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
    }

    void readLine(pid_t pid, Child& child, Clock::time_point now, bool wait = true)
    {
        char said[256];
        const ssize_t n = recv(child.line, said, sizeof said, wait ? 0 : MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0 || child.received.size() > kLongestMessage) {
            close(child.line);
            child.line = -1;
            return;
        }
        child.received.append(said, static_cast<std::size_t>(n));
        while (const std::optional<ListenerMessage> message = takeListenerMessage(child.received)) {
            switch (message->kind) {
            case ListenerMessage::Kind::Accepted:
                child.serial = message->serial;
                admit(pid, child);
                break;
            case ListenerMessage::Kind::RunBegins:
                child.runSince = now;
                break;
            case ListenerMessage::Kind::RunEnded:
                child.runSince.reset();
                break;
            case ListenerMessage::Kind::Unknown:
                break;
            }
        }
    }

    // Its peer is accepted: served when the accepted connections are within their limits.
    void admit(pid_t pid, Child& child)
    {
        int inAll = 0;
        int fromIt = 0;
        for (const auto& [other, each] : children_)
            if (other != pid && each.accepted && !each.endingFrom) {
                ++inAll;
                fromIt += each.address == child.address;
            }
        const bool room = inAll < settings_.maxConnections && fromIt < settings_.maxPerAddress;
        if (!room)
            logEntry("refused " + child.peer + ": too many connections (" + std::to_string(inAll) +
                     " in all, " + std::to_string(fromIt) + " from it)");
        child.accepted = room;
        answerAccepted(child.line, room);
    }

    void peerGone(pid_t pid, Child& child, Clock::time_point now)
    {
        child.goneAt = now;
        // A pending one has nothing to finish.
        if (!child.accepted)
            drop(pid);
    }

    void tellEnd(pid_t pid, const Child& child, int status)
    {
        if (!child.accepted)
            return;
        const std::string process =
            "connection " + child.peer + ": its process " + std::to_string(pid);
        if (WIFSIGNALED(status) && WTERMSIG(status) != SIGTERM) {
            logEntry(process + " was killed by " + signalName(WTERMSIG(status)) +
                     (child.runSince ? " inside a run: a commit it left unfinished holds every "
                                       "write of the register for about a minute (GT.M's "
                                       "journal), and the longest run is let wait for it"
                                     : ""));
            if (child.runSince)
                salvageUntil_ = Clock::now() + kSalvageWait;
        } else if (child.endingFrom && Clock::now() - *child.endingFrom >= kSlowEnd) {
            // Only an end that waited for something (a commit, GT.M's journal) is news.
            logEntry(process + " ended " + seconds(Clock::now() - *child.endingFrom) +
                     " s after SIGTERM");
        }
    }

    static constexpr std::size_t kLongestMessage = 256;

    const ListenerSettings& settings_;
    std::map<pid_t, Child> children_;
    PendingReport report_;
    std::optional<Clock::time_point> salvageUntil_;
};

// Waits for every connection's process after asking each to end; never kills one that may
// be inside a commit, however long it takes.
void stopChildren(Children& children, int signalFd)
{
    children.endAll();
    auto nextReport = Clock::now() + kStopReportEvery;
    children.reap();
    while (!children.empty()) {
        pollfd fds{signalFd, POLLIN, 0};
        poll(&fds, 1, 200);
        bool ignored = false;
        drainSignals(signalFd, ignored);
        children.drainLines(Clock::now());
        children.reap();
        if (!children.empty() && Clock::now() >= nextReport) {
            logEntry("waiting for " + std::to_string(children.count()) +
                     " connection processes to end");
            nextReport = Clock::now() + kStopReportEvery;
        }
    }
}

// The poll's time-out: until the soonest deadline, the next day's care or the next watch, or
// none.
int pollTimeout(const Children& children, const ListenerCare& care, Clock::time_point nextDaily,
                Clock::time_point nextWatch)
{
    std::optional<Clock::time_point> next = children.nextDeadline();
    if (care.daily && (!next || nextDaily < *next))
        next = nextDaily;
    if (care.watch && (!next || nextWatch < *next))
        next = nextWatch;
    if (!next)
        return -1;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
    return static_cast<int>(std::clamp<long long>(wait.count(), 0, 3600000));
}

// Runs in the new connection's process, right after fork: it ends with the listener.
void becomeConnectionProcess(pid_t listener, const Children& children, int listenFd, int signalFd,
                             const int (&line)[2])
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != listener)
        _exit(1);
    close(listenFd);
    close(signalFd);
    close(line[0]);
    detail::setListenerPipe(line[1]);
    children.closeInChild();
    resetSignals();
}

} // namespace

int runListener(const ListenerSettings& settings, const ServeConnection& serve,
                const ListenerCare& care)
{
    std::signal(SIGPIPE, SIG_IGN);
    // Signals are read from a descriptor beside the listening socket: accept is never
    // interrupted half-way, and nothing runs inside a signal handler.
    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&handled, signal);
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    const int signalFd = signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
    const int listenFd = listenOn(settings);
    if (signalFd < 0 || listenFd < 0)
        return 1;

    const pid_t listener = getpid();
    Children children(settings);
    bool stop = false;
    std::vector<pollfd> fds;
    std::vector<pid_t> owners;
    auto nextDaily = Clock::now();
    auto nextWatch = Clock::now() + kWatchEvery;
    while (!stop) {
        if (care.daily && Clock::now() >= nextDaily) {
            care.daily();
            nextDaily = Clock::now() + kDay;
        }
        if (care.watch && Clock::now() >= nextWatch) {
            care.watch();
            nextWatch = Clock::now() + kWatchEvery;
        }
        fds = {{listenFd, POLLIN, 0}, {signalFd, POLLIN, 0}};
        owners = {0, 0};
        children.addPolled(fds, owners);
        if (poll(fds.data(), fds.size(), pollTimeout(children, care, nextDaily, nextWatch)) < 0) {
            if (errno == EINTR)
                continue;
            logEntry("poll", std::strerror(errno));
            return 1;
        }
        const Clock::time_point now = Clock::now();
        for (std::size_t k = 2; k < fds.size(); ++k)
            children.handle(owners[k], fds[k], now);
        if (care.mayGoOn)
            children.endThoseRefused(care.mayGoOn);
        bool reload = false;
        if (fds[1].revents & POLLIN)
            drainSignals(signalFd, stop, &reload);
        if (reload && care.reload) {
            care.reload();
            if (care.mayGoOn)
                children.endThoseRefused(care.mayGoOn, true);
        }
        children.reap();
        children.enforceDeadlines(now);
        if (stop || !(fds[0].revents & POLLIN))
            continue;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const auto* peerAddress = reinterpret_cast<const sockaddr*>(&peer);
        const std::string address = numericAddress(peerAddress);
        const std::string peerText = withPort(address, portOf(peerAddress));
        int line[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) {
            logEntry("refused " + peerText + ": cannot make a socket pair", std::strerror(errno));
            close(fd);
            continue;
        }
        children.makeRoomForOnePending();
        const pid_t pid = fork();
        if (pid == 0) {
            becomeConnectionProcess(listener, children, listenFd, signalFd, line);
            _exit(serve(fd, peerText));
        }
        close(line[1]);
        if (pid < 0) {
            logEntry("refused " + peerText + ": cannot start a process", std::strerror(errno));
            close(fd);
            close(line[0]);
            continue;
        }
        Child child;
        child.address = address;
        child.peer = peerText;
        child.socket = fd;
        child.line = line[0];
        child.startedAt = Clock::now();
        children.add(pid, std::move(child));
    }
    close(listenFd);
    stopChildren(children, signalFd);
    logEntry("stopped");
    return 0;
}

} // namespace nakazy::remote
