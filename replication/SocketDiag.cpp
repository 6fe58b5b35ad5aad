/*
 * Asks the kernel over netlink for established TCP connections and keeps those on one local port.
 * Each address family gets its own socket, one dump request and a read of the answer until the
 * kernel marks its end. The shortest time since data arrived is then taken from the same list.
 */
#include "SocketDiag.h"

#include "base/UniqueFd.h"

#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

namespace nakazy::replication {

namespace {

// Asks the kernel on `fd` for every established TCP socket of `family`, with its tcp_info.
bool askForConnections(int fd, int family)
{
    struct
    {
        // The netlink header has to come first with the request right behind it, since both go out
        // as one message whose length covers them together.
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = static_cast<unsigned char>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1U << TCP_ESTABLISHED;
    // Extensions are asked for by bit, numbered from one: INET_DIAG_INFO is 2, so bit 1 is set.
    // The states above are a mask too, but there the state's own number is the bit.
    message.request.idiag_ext = 1U << (INET_DIAG_INFO - 1);
    return send(fd, &message, sizeof message, 0) >= 0;
}

// The tcp_info of one socket of the kernel's answer, when it has one.
const tcp_info* infoOf(const nlmsghdr* header)
{
    const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    // What remains after the two fixed parts is attributes: a message of 320 bytes, less 16 of
    // header and 72 of inet_diag_msg, leaves 232 to walk.
    int left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *diag));
    for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<inet_diag_msg*>(diag) + 1);
         RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left))
        if (attribute->rta_type == INET_DIAG_INFO)
            return static_cast<const tcp_info*>(RTA_DATA(attribute));
    return nullptr;
}

// The far end of a socket of the kernel's answer.
sockaddr_storage farEndOf(const inet_diag_msg& diag)
{
    sockaddr_storage far{};
    if (diag.idiag_family == AF_INET) {
        auto& four = reinterpret_cast<sockaddr_in&>(far);
        four.sin_family = AF_INET;
        // The kernel gives ports in network byte order, which is what sockaddr wants, so they are
        // copied unconverted.
        four.sin_port = diag.id.idiag_dport;
        // An IPv4 address fills only the first four bytes of the sixteen in idiag_dst.
        std::memcpy(&four.sin_addr, diag.id.idiag_dst, sizeof four.sin_addr);
    } else {
        auto& six = reinterpret_cast<sockaddr_in6&>(far);
        six.sin6_family = AF_INET6;
        six.sin6_port = diag.id.idiag_dport;
        std::memcpy(&six.sin6_addr, diag.id.idiag_dst, sizeof six.sin6_addr);
    }
    return far;
}

// Reads the kernel's answer on `fd` to its end, adding to `found` each socket whose local
// port is `port`. A socket still in its listener's queue belongs to no file yet (inode 0).
void readConnections(int fd, std::uint16_t port, std::vector<PortConnection>& found)
{
    alignas(nlmsghdr) char buffer[16384];
    // A dump may come in several datagrams, each with several messages; the end is a message of
    // its own, not an empty read.
    for (;;) {
        const ssize_t received = recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0)
            return;
        int got = static_cast<int>(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, got);
             header = NLMSG_NEXT(header, got)) {
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR)
                return;
            const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            const tcp_info* info = infoOf(header);
            // Without tcp_info the time since the last data is unknown, so such a socket is left
            // out.
            if (ntohs(diag->id.idiag_sport) != port || !info)
                continue;
            // Everything is copied here, because info and diag point into the buffer that the next
            // recv overwrites.
            found.push_back({farEndOf(*diag), diag->idiag_inode != 0,
                             std::chrono::milliseconds(info->tcpi_last_data_recv),
                             diag->idiag_rqueue});
        }
    }
}

} // namespace

std::vector<PortConnection> connectionsOn(std::uint16_t port)
{
    std::vector<PortConnection> found;
    for (const int family : {AF_INET, AF_INET6}) {
        const UniqueFd fd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
        // Whatever the earlier family gave is still returned.
        if (!fd)
            return found;
        if (askForConnections(fd.get(), family))
            readConnections(fd.get(), port, found);
    }
    return found;
}

// Times count back from now, so the smallest is the latest: of 900 ms and 40 ms, 40 ms is given.
// Nothing when no connection was found.
std::optional<std::chrono::milliseconds> lastReceivedOn(std::uint16_t port)
{
    std::optional<std::chrono::milliseconds> latest;
    for (const PortConnection& connection : connectionsOn(port))
        if (!latest || connection.sinceData < *latest)
            latest = connection.sinceData;
    return latest;
}

} // namespace nakazy::replication
