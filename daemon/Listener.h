#pragma once

#include "base/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <vector>

// The listening socket of nakazy-server and the limits of what it accepts (the supervisor,
// Supervisor.h, accepts; ConnectionCare.h keeps the limits).
namespace nakazy::remote {

// A run longer than this has outlived the workstation's wait for its answer: its
// RemoteEngine::kRunDeadline, and a second for the slack of its timer.
inline constexpr std::chrono::milliseconds kRunLimit{11000};

struct ListenerSettings
{
    std::string host;           // a name or numeric address to listen on; "0.0.0.0" or "::" for all
    std::uint16_t port = 0;     // 0: one the system picks (the log names it)
    int maxConnections = 64;    // accepted workstations served at once
    int maxPerAddress = 16;     // accepted workstations of one address
    int maxPerCertificate = 16; // accepted workstations of one certificate
    int maxPending = 32;        // connections not yet accepted (before and during the handshake)
    std::chrono::milliseconds handshakeDeadline{3000};
    std::chrono::milliseconds runLimit{kRunLimit};
};

// The socket listening on the settings' address, having logged "слухає на HOST:PORT" (the port
// the system picked, if it was 0); none after logging why not.
UniqueFd listenOn(const ListenerSettings& settings);

// A peer's numeric address ("127.0.0.1", "::1"), and with its port ("[::1]:4242").
std::string numericAddress(const sockaddr* address);
std::string addressWithPort(const sockaddr* address);

// The numeric addresses `host` has now, as numericAddress gives a peer's (an IPv4 address also
// as an IPv6 listener sees it); none when it has none.
std::vector<std::string> numericAddressesOf(const std::string& host);

} // namespace nakazy::remote
