#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <sys/socket.h>
#include <vector>

// This host's TCP connections as the kernel tells them (sock_diag, as `ss -tie` shows them).
namespace nakazy::replication {

// An established TCP connection whose local port is the one asked.
struct PortConnection
{
    sockaddr_storage far{}; // the other end's address (an IPv4-mapped one on a dual socket)
    // Taken by a program (accept(2)): not one waiting in the listening socket's queue.
    bool accepted = false;
    std::chrono::milliseconds sinceData{0}; // since something last came in on it
    std::uint32_t unread = 0;               // bytes that came and the program has not read
};

// Every established TCP connection (IPv4 and IPv6) whose local port is `port`.
std::vector<PortConnection> connectionsOn(std::uint16_t port);

// How long ago something last came in on an established TCP connection whose local port is
// `port` (the kernel's tcp_info); the most recent of them when there are several; nothing when
// no such connection is there.
std::optional<std::chrono::milliseconds> lastReceivedOn(std::uint16_t port);

} // namespace nakazy::replication
