#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace nakazy::remote {

struct ListenerSettings
{
    std::string host;        // a name or numeric address to listen on; "0.0.0.0" or "::" for all
    std::uint16_t port = 0;  // 0: one the system picks (the log names it)
    int maxConnections = 64; // accepted workstations served at once
    int maxPerAddress = 16;  // accepted workstations of one address
    int maxPending = 32;     // connections not yet accepted (before and during the handshake)
    std::chrono::milliseconds handshakeDeadline{3000};
    // A run longer than this has outlived the workstation's wait for its answer: its
    // RemoteEngine::kRunDeadline, and a second for the slack of its timer.
    std::chrono::milliseconds runLimit{11000};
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
    // About once a second: a look at what may change under the running server, before the
    // connections that follow are forked.
    std::function<void()> watch;
};

// The listening process: accepts connections and gives each one a process of its own,
// forked right after accept, so that a connection's GT.M process (its locks, locals and
// transactions) is its own and ends with it. This process itself never starts GT.M, Qt or a
// thread. Logs "listening on HOST:PORT" once it accepts connections.
//
// A connection is pending until its process reports its peer accepted (ListenerReport.h);
// pending ones are capped apart (at the cap the oldest of the address with the most pending
// is dropped) and killed outright when their handshake is not over in time: they have not
// started GT.M. Only accepted connections count against the limits in all and per address.
// A process that has started GT.M is never killed: when its workstation has gone (the peer
// closed the connection) or a run has outlived the workstation's wait, it gets SIGTERM, and
// GT.M ends it once its commit is over. SIGTERM or SIGINT stops the listener: no new
// connections, SIGTERM to every connection's process, and it returns once they have all
// ended. SIGHUP runs `care.reload`. Returns the exit status.
int runListener(const ListenerSettings& settings, const ServeConnection& serve,
                const ListenerCare& care = {});

} // namespace nakazy::remote
