#pragma once

#include <string>
#include <sys/socket.h>
#include <vector>

// The pair's other host by its addresses: what a connection's far end is compared with, so that
// only the peer's own connections count as the peer's (its reports to the primary's server,
// its source server at this host's receiver).
namespace nakazy::replication {

// The host's addresses, numeric, as getaddrinfo gives them (any port); none when it has none.
std::vector<sockaddr_storage> addressesOf(const std::string& host);

// The address as text: an IPv4 or IPv4-mapped IPv6 address as IPv4, else as IPv6.
std::string addressText(const sockaddr_storage& address);

// Whether `address` is one of `peers` (an IPv4 address and its IPv4-mapped form are one).
bool isOneOf(const sockaddr_storage& address, const std::vector<sockaddr_storage>& peers);

// Whether the far end of the connected socket `fd` is an address of `host`.
bool comesFromHost(int fd, const std::string& host);

} // namespace nakazy::replication
