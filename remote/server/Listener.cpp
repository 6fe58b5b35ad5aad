/*
 * Accepts connections on one listening socket and serves each in a forked process of its own,
 * within limits on the total and per address. One poll loop in the parent watches the listening
 * socket, a signal descriptor and a report pipe per connection. What a child writes to its pipe
 * gathers in its entry, and a certificate serial found there is held against the caller's check,
 * then again after a SIGHUP reload. An entry is made after the fork and goes when the process is
 * reaped, so the limits count entries. SIGTERM or SIGINT ends the loop, and the remaining
 * processes are then stopped.
 */
#include "Listener.h"

#include "ListenerReport.h"
#include "log/Log.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace nakazy::remote {

namespace {

constexpr int kBacklog = 128;
constexpr std::chrono::seconds kStopGrace{10};

std::string numericAddress(const sockaddr* address)
{
    // Stays "?" for a family other than IPv4 and IPv6; the buffer is sized for the longer, IPv6,
    // form.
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
    // A colon marks IPv6, which needs brackets to keep its own colons apart from the port's: "::1"
    // with 5000 gives "[::1]:5000".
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
    // The first address that can be both bound and listened on wins; when none can, `why` holds
    // the last one's reason.
    for (addrinfo* candidate = found; candidate && fd < 0; candidate = candidate->ai_next) {
        fd = socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC,
                    candidate->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        const int on = 1;
        // Lets a restarted listener bind while connections of the previous one still linger in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, candidate->ai_addr, candidate->ai_addrlen) != 0 || listen(fd, kBacklog) != 0) {
            // errno is read before close, which may change it.
            why = std::strerror(errno);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) {
        logEntry("cannot listen on " + withPort(settings.host, settings.port), why);
        return -1;
    }
    // The address is asked back from the socket, so the log names what was really bound, even when
    // the kernel chose the port for a setting of 0.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    const auto* address = reinterpret_cast<const sockaddr*>(&bound);
    logEntry("listening on " + withPort(numericAddress(address), portOf(address)));
    return fd;
}

// The connections' processes: the address each one serves, and what it has told the listener
// on its pipe (ListenerReport.h).
class Children
{
public:
    void add(pid_t pid, std::string address, int reportFd)
    {
        children_[pid] = {std::move(address), reportFd, {}};
    }
    std::size_t count() const { return children_.size(); }
    // Addresses are kept without their port, so connections from one host count together.
    int countFrom(const std::string& address) const
    {
        int n = 0;
        for (const auto& [pid, child] : children_)
            n += child.address == address;
        return n;
    }
    // Reaps every process that has ended.
    void reap()
    {
        int status = 0;
        pid_t pid;
        // Pending SIGCHLDs merge into one, so a single signal may stand for several ended
        // processes: the loop goes on until waitpid has no more to give.
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0)
            if (const auto found = children_.find(pid); found != children_.end()) {
                closeReport(found->second);
                children_.erase(found);
            }
    }
    void signalAll(int signal) const
    {
        for (const auto& [pid, child] : children_)
            kill(pid, signal);
    }

    // The pipes still open, to be polled after `fds`' first entries.
    void addReportsTo(std::vector<pollfd>& fds) const
    {
        for (const auto& [pid, child] : children_)
            if (child.reportFd >= 0)
                fds.push_back({child.reportFd, POLLIN, 0});
    }
    // Takes in what the polled pipes hold.
    void readReports(const std::vector<pollfd>& fds)
    {
        // Any event counts, not just POLLIN: a hang-up has to reach readReport too, which closes
        // the pipe, or poll would return at once on it every round.
        for (const pollfd& polled : fds)
            if (polled.revents != 0)
                for (auto& [pid, child] : children_)
                    if (child.reportFd == polled.fd)
                        readReport(child);
    }
    // SIGTERM to each connection whose peer's certificate may not go on: those that have
    // said it is accepted since the last look, or, after a reload (`again`), all of them. A
    // connection forked before a reload may be accepted after it by the list it was forked
    // with; the listener's look at its report, with the list now in use, ends it then.
    void endThoseRefused(const std::function<bool(const std::string& serial)>& mayGoOn,
                         bool again = false)
    {
        for (auto& [pid, child] : children_) {
            const std::string serial(acceptedSerial(child.report));
            // A report without a serial is left unjudged, so a later round looks at it again.
            if (serial.empty() || (child.judged && !again))
                continue;
            child.judged = true;
            if (mayGoOn(serial))
                continue;
            logEntry("ending the connection from " + child.address + " (process " +
                     std::to_string(pid) + "): its certificate " + serial + " is revoked");
            // The entry stays until reap() sees the process end; until then it still counts
            // towards the limits.
            kill(pid, SIGTERM);
        }
    }

private:
    struct Child
    {
        std::string address;
        int reportFd = -1;
        // Kept after the pipe closes, so that a later reload can still judge the connection by it.
        std::string report;
        bool judged = false; // its report was held against the revocation list in use
    };
    static constexpr std::size_t kLongestReport = 256;

    static void closeReport(Child& child)
    {
        if (child.reportFd >= 0)
            close(child.reportFd);
        child.reportFd = -1;
    }
    static void readReport(Child& child)
    {
        char buffer[kLongestReport];
        const ssize_t n = read(child.reportFd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        // End of file, a read error or too long a report closes the pipe, and what was gathered
        // before stays. With 200 bytes held, 60 more would make 260, over 256, so those 60 are not
        // added.
        if (n <= 0 || child.report.size() + static_cast<std::size_t>(n) > kLongestReport) {
            closeReport(child);
            return;
        }
        child.report.append(buffer, static_cast<std::size_t>(n));
    }

    std::map<pid_t, Child> children_;
};

// A connection's process starts as a fresh one would: no signals blocked, default handling.
void resetSignals()
{
    // Handling is reset before the mask is lifted: a SIGTERM that arrived in between is held back,
    // then ends the process by default. SIGPIPE is not in the list and stays ignored, as
    // runListener set it.
    for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void drainSignals(int signalFd, bool& stop, bool* reload = nullptr)
{
    signalfd_siginfo info{};
    // The descriptor does not block, so the loop ends once nothing is pending. `stop` is only ever
    // set here, never cleared; without `reload`, a SIGHUP is taken in and has no effect.
    while (read(signalFd, &info, sizeof info) == sizeof info) {
        if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT)
            stop = true;
        if (info.ssi_signo == SIGHUP && reload)
            *reload = true;
    }
}

// The wait of the next poll: until the next day's care, when there is one.
int pollTimeout(const ListenerCare& care, std::chrono::steady_clock::time_point nextDaily)
{
    if (!care.daily)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        nextDaily - std::chrono::steady_clock::now());
    // One wait is an hour at most, which also keeps the value within int: with 24 hours left it is
    // 3600000 ms, and the loop then asks again. An overdue time gives 0, not a negative number,
    // which poll would take as no limit.
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 3600000));
}

// Ends every connection's process: SIGTERM, then SIGKILL to those left after the grace time.
void stopChildren(Children& children, int signalFd)
{
    children.signalAll(SIGTERM);
    const auto giveUp = std::chrono::steady_clock::now() + kStopGrace;
    children.reap();
    while (children.count() > 0 && std::chrono::steady_clock::now() < giveUp) {
        pollfd fds{signalFd, POLLIN, 0};
        // A child's end wakes this through SIGCHLD; the 100 ms cap makes sure the grace time is
        // looked at regardless.
        poll(&fds, 1, 100);
        bool ignored = false;
        drainSignals(signalFd, ignored);
        children.reap();
    }
    if (children.count() > 0) {
        logEntry("killing " + std::to_string(children.count()) +
                 " connection processes that did not end");
        children.signalAll(SIGKILL);
        while (children.count() > 0) {
            // This wait blocks until a process ends and takes it without erasing its entry, so
            // entries may outlast the processes: ECHILD, no child left, is what ends the loop
            // then.
            if (waitpid(-1, nullptr, 0) < 0 && errno == ECHILD)
                break;
            children.reap();
        }
    }
}

} // namespace

int runListener(const ListenerSettings& settings, const ServeConnection& serve,
                const ListenerCare& care)
{
    // A write to a peer or pipe that has gone then fails with EPIPE instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    // Signals are read from a descriptor beside the listening socket: accept is never
    // interrupted half-way, and nothing runs inside a signal handler.
    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&handled, signal);
    // Blocked before the descriptor is made: an unblocked signal would take its default action
    // instead of waiting to be read.
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    const int signalFd = signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
    const int listenFd = listenOn(settings);
    if (signalFd < 0 || listenFd < 0)
        return 1;

    Children children;
    bool stop = false;
    constexpr auto kDay = std::chrono::hours(24);
    // Already due, so the first daily care runs before any connection is accepted.
    auto nextDaily = std::chrono::steady_clock::now();
    while (!stop) {
        if (care.daily && std::chrono::steady_clock::now() >= nextDaily) {
            care.daily();
            nextDaily = std::chrono::steady_clock::now() + kDay;
        }
        // Rebuilt each round, since the pipes come and go; the listening socket must stay at index
        // 0 and the signals at 1, as the checks below use those places.
        std::vector<pollfd> fds = {{listenFd, POLLIN, 0}, {signalFd, POLLIN, 0}};
        children.addReportsTo(fds);
        if (poll(fds.data(), fds.size(), pollTimeout(care, nextDaily)) < 0) {
            if (errno == EINTR)
                continue;
            logEntry("poll", std::strerror(errno));
            return 1;
        }
        // Pipes are read before reap() closes any of them, so the polled descriptors still belong
        // to the same children.
        children.readReports(fds);
        if (care.mayGoOn)
            children.endThoseRefused(care.mayGoOn);
        if (fds[1].revents & POLLIN) {
            bool reload = false;
            drainSignals(signalFd, stop, &reload);
            // Done whichever signal came, and before the accept below, so ended processes free
            // their places under the limits first.
            children.reap();
            if (reload && care.reload) {
                care.reload();
                if (care.mayGoOn)
                    children.endThoseRefused(care.mayGoOn, true);
            }
        }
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
        // The new connection is not counted yet: with a limit of 3 per address, the third is taken
        // while two are held and the fourth is refused.
        if (static_cast<int>(children.count()) >= settings.maxConnections ||
            children.countFrom(address) >= settings.maxPerAddress) {
            logEntry("refused " + peerText + ": too many connections (" +
                     std::to_string(children.count()) + " in all, " +
                     std::to_string(children.countFrom(address)) + " from it)");
            close(fd);
            continue;
        }
        int report[2];
        // Non-blocking, so neither the listener's reads nor a child's writes can stall on the
        // pipe.
        if (pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0) {
            logEntry("refused " + peerText + ": cannot make a pipe", std::strerror(errno));
            close(fd);
            continue;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(listenFd);
            close(signalFd);
            close(report[0]);
            detail::setListenerPipe(report[1]);
            resetSignals();
            // _exit skips the exit handlers and stdio buffers copied from the listener, which must
            // not run or be flushed a second time.
            _exit(serve(fd, peerText));
        }
        close(fd);
        // The child must hold the only write end, or its exit would not show as end of file;
        // closed before the next fork, it is not inherited by later children either.
        close(report[1]);
        if (pid < 0) {
            close(report[0]);
            logEntry("refused " + peerText + ": cannot start a process", std::strerror(errno));
            continue;
        }
        children.add(pid, address, report[0]);
    }
    // Closed first, so that no new connection is queued while the children are given time to end.
    close(listenFd);
    stopChildren(children, signalFd);
    logEntry("stopped");
    return 0;
}

} // namespace nakazy::remote
