#include "PeerProbes.h"

#include "PeerAddress.h"
#include "base/UniqueFd.h"
#include "log/Log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace nakazy {

using namespace replication;

namespace {

// A standby's receiver listens at its port; a primary has none there, and its source server
// tries to reach this host's port: every second once it was refused, every 5 s (the soft
// tries of kConnectParameters) after a longer time.
constexpr std::chrono::milliseconds kPeerProbeWait{2000};
constexpr std::chrono::milliseconds kPeerSourceWait{7000};

// The peer's addresses with `port`, for a connection to it.
std::vector<sockaddr_storage> addressesOf(const std::string& host, std::uint16_t port)
{
    std::vector<sockaddr_storage> addresses = replication::addressesOf(host);
    for (sockaddr_storage& address : addresses) {
        if (address.ss_family == AF_INET6)
            reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(port);
        else
            reinterpret_cast<sockaddr_in&>(address).sin_port = htons(port);
    }
    return addresses;
}

// Whether something at `address` takes a TCP connection within `deadline` (closed at once).
bool takesConnection(const sockaddr_storage& address, std::chrono::milliseconds deadline)
{
    const UniqueFd fd(socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd)
        return false;
    const socklen_t length =
        address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    pollfd waiting{fd.get(), POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    return poll(&waiting, 1, static_cast<int>(deadline.count())) == 1 &&
           getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// A socket listening on every address (IPv4 and IPv6) at `port`; empty when it cannot be had.
UniqueFd listenAt(std::uint16_t port)
{
    UniqueFd fd(socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd)
        return fd;
    const int off = 0, on = 1;
    setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    any.sin6_port = htons(port);
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
        listen(fd.get(), 8) != 0)
        fd.reset();
    return fd;
}

// Whether, within `deadline`, a TCP connection comes to this host's `port` from one of
// `peers`: the peer's source server, which, as a primary, keeps trying to reach its standby
// there. Each such connection is closed at once. Nothing when the port cannot be listened on.
std::optional<bool> peerConnects(std::uint16_t port, const std::vector<sockaddr_storage>& peers,
                                 std::chrono::milliseconds deadline)
{
    const UniqueFd listening = listenAt(port);
    if (!listening)
        return std::nullopt;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + deadline;
    while (Clock::now() < end) {
        pollfd waiting{listening.get(), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (poll(&waiting, 1, static_cast<int>(std::max<long long>(0, left.count()))) != 1)
            continue;
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const UniqueFd accepted(
            accept4(listening.get(), reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC));
        if (accepted && isOneOf(from, peers))
            return true;
    }
    return false;
}

} // namespace

Status secondPrimaryRefusal(const std::string& folder, const ReplicationSettings& settings)
{
    if (peerIsStandby(settings))
        return Status::done();
    const std::vector<sockaddr_storage> peers = addressesOf(settings.peerHost, settings.peerPort);
    const std::optional<bool> connects = peerConnects(settings.port, peers, kPeerSourceWait);
    if (connects && *connects)
        return Status::failed(
            "Реєстр у " + folder + " не запущено основним: " + settings.peerInstance +
            " уже основний (його сервер-джерело з'єднується з цією машиною, порт " +
            std::to_string(settings.port) +
            "), а двох основних не буває. Колишній основний приєднують як резервний: "
            "nakazy-cli rejoin на цій машині, тоді запустіть nakazy-server знову.");
    logEntry("Реплікація: пара " + settings.peerInstance + " (" + secondaryOf(settings) +
                 ") не відповідає",
             connects ? "основний запускається сам; резервний наздожене його, коли з'явиться"
                      : "порт " + std::to_string(settings.port) +
                            " не вдалося слухати, тож не перевірено, чи пара не стала "
                            "основною; основний запускається сам");
    return Status::done();
}

} // namespace nakazy

namespace nakazy::replication {

bool peerIsStandby(const ReplicationSettings& settings)
{
    const std::vector<sockaddr_storage> peers =
        nakazy::addressesOf(settings.peerHost, settings.peerPort);
    return std::any_of(peers.begin(), peers.end(), [](const sockaddr_storage& peer) {
        return takesConnection(peer, kPeerProbeWait);
    });
}

} // namespace nakazy::replication
