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
    // A run longer than this has outlived the workstation's wait for its answer (its
    // RemoteEngine::kRunDeadline).
    std::chrono::milliseconds runLimit{10000};
};

// A connection's process's line to the listener that forked it: what the listener must know
// to count it against the limits and to end it when its workstation has gone.
class ListenerLine
{
public:
    explicit ListenerLine(int fd) : fd_(fd) {}
    // The peer's certificate is accepted: whether the listener lets the connection be served
    // (false when the accepted connections are at their limits).
    bool accepted();
    // Around each request's runs: a process busy longer than the run limit is ended.
    void runBegins();
    void runEnded();

private:
    void tell(char what);
    int fd_;
};

// What a connection's process runs: the accepted socket, the peer as "ADDRESS:PORT" and its
// line to the listener; answers the process's exit status.
using ServeConnection =
    std::function<int(int socketFd, const std::string& peer, ListenerLine& line)>;

// The listening process: accepts connections and gives each one a process of its own,
// forked right after accept, so that a connection's GT.M process (its locks, locals and
// transactions) is its own and ends with it. This process itself never starts GT.M, Qt or a
// thread. Logs "listening on HOST:PORT" once it accepts connections.
//
// A connection is pending until its process reports its peer accepted; pending ones are
// capped apart (at the cap the oldest of the address with the most pending is dropped) and
// killed outright when their handshake is not over in time: they have not started GT.M.
// Only accepted connections count against the limits in all and per address. A process that
// has started GT.M is never killed: when its workstation has gone (the peer closed the
// connection) or a run has outlived the workstation's wait, it gets SIGTERM, and GT.M ends
// it once its commit is over. SIGTERM or SIGINT stops the listener: no new connections,
// SIGTERM to every connection's process, and it returns once they have all ended.
int runListener(const ListenerSettings& settings, const ServeConnection& serve);

} // namespace nakazy::remote
