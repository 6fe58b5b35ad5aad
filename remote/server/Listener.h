#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace nakazy::remote {

struct ListenerSettings
{
    std::string host;       // a name or numeric address to listen on; "0.0.0.0" or "::" for all
    std::uint16_t port = 0; // 0: one the system picks (the log names it)
    int maxConnections = 64;
    int maxPerAddress = 16;
};

// What a connection's process runs: the accepted socket and the peer as "ADDRESS:PORT";
// answers the process's exit status.
using ServeConnection = std::function<int(int socketFd, const std::string& peer)>;

// What the listener does for the program that runs it, beside accepting connections.
struct ListenerCare
{
    // On SIGHUP: rereads what may be reread while the connections go on.
    std::function<void()> reload;
    // After a reload, for each connection whose process has said its peer is accepted
    // (ListenerReport.h): whether the peer's certificate, by its serial, may go on; a
    // connection that may not is ended with SIGTERM.
    std::function<bool(const std::string& serial)> mayGoOn;
    // Once at start and then once a day.
    std::function<void()> daily;
};

// The listening process: accepts connections and gives each one a process of its own,
// forked right after accept, so that a connection's GT.M process (its locks, locals and
// transactions) is its own and ends with it. This process itself never starts GT.M, Qt or a
// thread. A connection over the limits (in all, or from one address) is closed at once,
// before TLS. Logs "listening on HOST:PORT" once it accepts connections. SIGTERM or SIGINT
// stops it: no new connections, SIGTERM to every connection's process, and it returns once
// they have ended (those still there after 10 s are killed). SIGHUP runs `care.reload`.
// Returns the exit status.
int runListener(const ListenerSettings& settings, const ServeConnection& serve,
                const ListenerCare& care = {});

} // namespace nakazy::remote
