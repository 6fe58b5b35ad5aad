#include "SocketDiag.h"

#include "base/UniqueFd.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace nakazy::replication {

namespace {

// Asks the kernel on `fd` for every established TCP socket of `family`, with its tcp_info.
bool askForConnections(int fd, int family)
{
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = static_cast<unsigned char>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1U << TCP_ESTABLISHED;
    message.request.idiag_ext = 1U << (INET_DIAG_INFO - 1);
    return send(fd, &message, sizeof message, 0) >= 0;
}

// The tcp_info of one socket of the kernel's answer, when it has one.
const tcp_info* infoOf(const nlmsghdr* header)
{
    const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    int left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *diag));
    for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<inet_diag_msg*>(diag) + 1);
         RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left))
        if (attribute->rta_type == INET_DIAG_INFO)
            return static_cast<const tcp_info*>(RTA_DATA(attribute));
    return nullptr;
}

// Reads the kernel's answer on `fd` to its end, keeping in `latest` the most recent data
// received on a socket whose local port is `port`.
void readConnections(int fd, std::uint16_t port, std::optional<std::chrono::milliseconds>& latest)
{
    alignas(nlmsghdr) char buffer[16384];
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
            if (ntohs(diag->id.idiag_sport) != port)
                continue;
            if (const tcp_info* info = infoOf(header)) {
                const std::chrono::milliseconds ago(info->tcpi_last_data_recv);
                if (!latest || ago < *latest)
                    latest = ago;
            }
        }
    }
}

} // namespace

std::optional<std::chrono::milliseconds> lastReceivedOn(std::uint16_t port)
{
    std::optional<std::chrono::milliseconds> latest;
    for (const int family : {AF_INET, AF_INET6}) {
        const UniqueFd fd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
        if (!fd)
            return latest;
        if (askForConnections(fd.get(), family))
            readConnections(fd.get(), port, latest);
    }
    return latest;
}

} // namespace nakazy::replication
