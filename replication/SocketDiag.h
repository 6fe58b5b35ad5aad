#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

// This host's TCP connections as the kernel tells them (sock_diag, as `ss -ti` shows them).
namespace nakazy::replication {

// How long ago something last came in on an established TCP connection whose local port is
// `port` (the kernel's tcp_info); the most recent of them when there are several; nothing when
// no such connection is there.
std::optional<std::chrono::milliseconds> lastReceivedOn(std::uint16_t port);

} // namespace nakazy::replication
