/*
 * Connects to several hosts over overlapping non-blocking attempts and hands back one connection
 * per call. next drives it all: startOne begins attempts, poll waits on those under way, and
 * takeReady sorts the sockets that answered into made and failed. lastStart_ paces the starts: it
 * holds the time of the newest attempt, and failed clears it so that the next address need not
 * wait. Attempts survive between calls, so calling next again after a connection goes on to the
 * other hosts. The members have no lock, so calls must not overlap.
 */
#include "HostAttempts.h"

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

namespace nakazy::remote {

namespace {

// The words Qt's own sockets have for it, so that a report reads the same whichever way the
// connection was tried.
QString problemText(int error)
{
    // The context and the English text together are the key under which Qt's translation is found,
    // so both must match Qt's own spelling; without a translation loaded the English text comes
    // back.
    const auto qt = [](const char* text) {
        return QCoreApplication::translate("QNativeSocketEngine", text);
    };
    switch (error) {
    case ECONNREFUSED:
        return qt("Connection refused");
    case ETIMEDOUT:
        return qt("Connection timed out");
    case ENETUNREACH:
        return qt("Network unreachable");
    case EHOSTUNREACH:
        return qt("Host unreachable");
    case EACCES:
    case EPERM:
        return qt("Permission denied");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

QString notFoundText()
{
    return QCoreApplication::translate("QHostInfoAgent", "Host not found");
}

} // namespace

// The order given is the order of preference, and an index in it names the host in all later
// calls. Nothing is looked up or connected until next is called.
HostAttempts::HostAttempts(std::vector<ServerAddress> hosts, std::chrono::milliseconds headStart)
    : headStart_(headStart)
{
    for (ServerAddress& address : hosts)
        hosts_.push_back({std::move(address), false, {}, Host::State::Waiting, {}});
}

// The host's addresses as the system's resolver orders them.
void HostAttempts::resolve(Host& host)
{
    // Set before the lookup, so a host is looked up once, whatever comes of it. A failed lookup
    // leaves `left` empty, which startOne takes as host not found.
    host.resolved = true;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags =
        AI_NUMERICSERV; // every family: an address that cannot be reached fails at once
    addrinfo* found = nullptr;
    const std::string port = std::to_string(host.address.port);
    if (getaddrinfo(host.address.host.c_str(), port.c_str(), &hints, &found) != 0)
        return;
    for (const addrinfo* each = found; each; each = each->ai_next) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(each->ai_addr);
        // The bytes are copied because freeaddrinfo releases the whole list, while the addresses
        // may be tried much later.
        host.left.emplace_back(bytes, bytes + each->ai_addrlen);
    }
    freeaddrinfo(found);
}

// A failed attempt lets the next one start at once.
void HostAttempts::failed(std::size_t host, const QString& problem)
{
    // With no last start, next does not wait out the head start before the following attempt.
    lastStart_.reset();
    Host& failing = hosts_[host];
    if (!problem.isEmpty())
        failing.problem = problem;
    // The caller has already taken the failed attempt out of attempts_, or never put it in, so
    // only the host's other attempts count. With one of two addresses refused and the other still
    // under way, the host stays Trying.
    const bool stillTrying = std::any_of(attempts_.begin(), attempts_.end(),
                                         [host](const Attempt& a) { return a.host == host; });
    if (!stillTrying && failing.left.empty() && failing.state != Host::State::Connected)
        failing.state = Host::State::Failed;
}

// Starts the next address of the first host that has one left; false when none has.
bool HostAttempts::startOne(Clock::time_point now)
{
    // The search begins at the first host each time, so the addresses of host 0 are used up before
    // host 1 gets its first attempt. Hosts are looked up only when their turn comes.
    for (std::size_t k = 0; k < hosts_.size(); ++k) {
        Host& host = hosts_[k];
        if (host.state == Host::State::Connected || host.state == Host::State::Failed)
            continue;
        if (!host.resolved) {
            resolve(host);
            if (host.left.empty()) {
                host.state = Host::State::Failed;
                host.problem = notFoundText();
                continue;
            }
        }
        if (host.left.empty())
            continue;
        // Moved into a local that outlives the erase, since socketAddress points into its bytes
        // until connect returns.
        const std::vector<unsigned char> address = std::move(host.left.front());
        host.left.erase(host.left.begin());
        host.state = Host::State::Trying;
        ++started_;
        const auto* socketAddress = reinterpret_cast<const sockaddr*>(address.data());
        UniqueFd socket(
            ::socket(socketAddress->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!socket) {
            failed(k, problemText(errno));
            // True although the attempt failed: an address was used up, and the caller's loop
            // should ask for the next. False is kept for having nothing left to start, which ends
            // that loop.
            return true;
        }
        // A non-blocking connect normally reports EINPROGRESS, and the result comes through poll.
        // One that succeeds at once takes the same way, as its socket is writable.
        if (::connect(socket.get(), socketAddress, static_cast<socklen_t>(address.size())) != 0 &&
            errno != EINPROGRESS) {
            failed(k, problemText(errno));
            return true;
        }
        attempts_.push_back({k, std::move(socket)});
        lastStart_ = now;
        return true;
    }
    return false;
}

std::optional<HostAttempts::Connected> HostAttempts::takeReady(const std::vector<pollfd>& polled)
{
    for (std::size_t k = 0; k < polled.size(); ++k) {
        if (polled[k].revents == 0)
            continue;
        // Found by descriptor and not by index: a failure earlier in this pass erases an attempt
        // and shifts those after it.
        const auto at = std::find_if(attempts_.begin(), attempts_.end(), [&](const Attempt& a) {
            return a.socket.get() == polled[k].fd;
        });
        if (at == attempts_.end())
            continue;
        // Writable only means that the attempt is over; SO_ERROR tells whether it was connected
        // (0) or why not.
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(at->socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        // Copied because the erase below invalidates `at`.
        const std::size_t host = at->host;
        if (error != 0) {
            attempts_.erase(at);
            failed(host, problemText(error));
            continue;
        }
        Connected made{host, std::move(at->socket)};
        attempts_.erase(at);
        // The host's other addresses are no longer needed.
        std::erase_if(attempts_, [host](const Attempt& a) { return a.host == host; });
        // With no addresses left and the state Connected, startOne passes this host over in later
        // calls. Attempts to other hosts stay open, and sockets that are also ready are reported
        // again by the next poll.
        hosts_[host].left.clear();
        hosts_[host].state = Host::State::Connected;
        return made;
    }
    return std::nullopt;
}

std::optional<HostAttempts::Connected> HostAttempts::next(Clock::time_point deadline)
{
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return std::nullopt;
        // The next attempt once none is under way, or once the last has had its head start.
        while ((attempts_.empty() || !lastStart_ || now >= *lastStart_ + headStart_) &&
               startOne(now)) {
        }
        // With no attempt under way the loop above ends only when startOne has nothing left, so no
        // connection can come any more.
        if (attempts_.empty())
            return std::nullopt;
        std::vector<pollfd> polled;
        for (const Attempt& attempt : attempts_)
            polled.push_back({attempt.socket.get(), POLLOUT, 0});
        // A host whose last address is under way has nothing more to start and gives no reason to
        // wake early.
        const bool moreToStart = std::any_of(hosts_.begin(), hosts_.end(), [](const Host& h) {
            return h.state == Host::State::Waiting ||
                   (h.state == Host::State::Trying && !h.left.empty());
        });
        // With the last start at 0 ms, a head start of 250 ms and the deadline at 5000 ms, poll
        // wakes at 250 if an address is left, otherwise at 5000.
        const Clock::time_point wakeAt =
            moreToStart && lastStart_ ? std::min(deadline, *lastStart_ + headStart_) : deadline;
        // Rounded up: 0.4 ms left becomes 1, where 0 would make poll return at once and the loop
        // spin until the time came.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now);
        const int ready = poll(polled.data(), polled.size(),
                               static_cast<int>(std::max<long long>(wait.count(), 0)));
        // An interrupting signal only leads to another round, in which the time left is worked out
        // afresh.
        if (ready < 0 && errno != EINTR)
            return std::nullopt;
        if (ready > 0)
            if (std::optional<Connected> made = takeReady(polled))
                return made;
    }
}

bool HostAttempts::triedInVain(std::size_t host) const
{
    // Trying covers an attempt still under way, so the answer can change with a later next. An
    // index outside the hosts given throws, as at() checks it.
    const Host::State state = hosts_.at(host).state;
    return state == Host::State::Trying || state == Host::State::Failed;
}

const QString& HostAttempts::problemOf(std::size_t host) const
{
    // The latest failure noted for the host, whichever of its addresses it came from. The
    // reference is to the member itself, so its text may change with a later next.
    return hosts_.at(host).problem;
}

} // namespace nakazy::remote
