#pragma once

#include "base/UniqueFd.h"
#include "wire/ServerConfig.h"

#include <QString>
#include <chrono>
#include <optional>
#include <poll.h>
#include <vector>

// The TCP connections of a workstation that names several hosts (a pair), made as happy
// eyeballs make them (RFC 8305): the first address of the first host at once, and each next
// one as soon as every attempt under way has failed, or after a head start of kHeadStart. A
// host that does not answer (down, or cut off) then costs a new connection the head start, not
// its time-out, and a host that answers at once leaves the others untouched. Plain sockets, so
// that every attempt under way is waited on at once; the one made is handed to TLS.
namespace nakazy::remote {

class HostAttempts
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kHeadStart{250};

    explicit HostAttempts(std::vector<ServerAddress> hosts,
                          std::chrono::milliseconds headStart = kHeadStart);

    struct Connected
    {
        std::size_t host; // its index in the hosts given
        UniqueFd socket;  // connected, non-blocking
    };
    // The next host a connection was made to (the other attempts go on meanwhile), by
    // `deadline`; nothing once every host has failed or the time is up.
    std::optional<Connected> next(Clock::time_point deadline);

    // Whether a host was tried and no connection to it was made (yet).
    bool triedInVain(std::size_t host) const;
    // Why no connection to a host was made, in Qt's words (Ukrainian); "" when none is known.
    const QString& problemOf(std::size_t host) const;
    // How many connections were tried, to any address of any host.
    long started() const { return started_; }

private:
    struct Host
    {
        ServerAddress address;
        bool resolved = false;
        std::vector<std::vector<unsigned char>> left; // its addresses not yet tried (sockaddr)
        enum class State
        {
            Waiting,
            Trying,
            Connected,
            Failed,
        } state = State::Waiting;
        QString problem;
    };
    struct Attempt
    {
        std::size_t host;
        UniqueFd socket;
    };

    bool startOne(Clock::time_point now);
    void resolve(Host& host);
    void failed(std::size_t host, const QString& problem);
    std::optional<Connected> takeReady(const std::vector<pollfd>& polled);

    std::vector<Host> hosts_;
    std::vector<Attempt> attempts_;
    std::chrono::milliseconds headStart_;
    std::optional<Clock::time_point> lastStart_;
    long started_ = 0;
};

} // namespace nakazy::remote
