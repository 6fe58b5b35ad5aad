#pragma once

#include "RunWord.h"

#include <optional>
#include <string>
#include <string_view>

// What a connection's process tells the supervisor about its connection, on a socket pair the
// supervisor made for it before the fork, one line a message (its runs it tells by a word of
// shared memory instead, RunWord.h, which costs a run no system call):
// - "speaks" once its peer has sent something (a handshake begins), so that at the cap of
//   pending connections the silent ones go first;
// - "accepted SERIAL" once the peer is accepted as a workstation, SERIAL being its
//   certificate's (so that the supervisor can end the connection when that certificate is
//   revoked while it lasts), or "reports SERIAL" once it is the pair's standby with its reports;
//   the supervisor answers with one byte that says whether the connection may be served;
// - "ending" once the process ends by itself: its own line in the log tells how the connection
//   ended, and from then on no signal of the supervisor's cuts it short.
namespace nakazy::remote {

// What the peer turned out to be, once accepted.
enum class PeerKind
{
    Workstation,
    StandbyReports,
};

// In a connection's process: tells the supervisor the peer is accepted, and whether the
// supervisor lets the connection be served (true when this process has no supervisor, as in a
// test).
bool tellAccepted(PeerKind kind, std::string_view serial);
void tellSpeaks();
// Around each request's runs, so that the supervisor can end a run that outlives the
// workstation's wait (its run word).
void tellRunBegins();
void tellRunEnded();
// Whether the supervisor has said the server stops: a write is then refused, not begun.
bool serverStops();
// Blocks SIGTERM (the process's end is its own from here), leaves any run, and says so.
void tellEnding();

// What the supervisor reads.
struct SupervisorMessage
{
    enum class Kind
    {
        Speaks,
        Accepted,
        Ending,
        Unknown,
    };
    Kind kind = Kind::Unknown;
    PeerKind peer = PeerKind::Workstation; // Accepted: what it is
    std::string serial;                    // Accepted: the certificate's serial
};

// The first whole line of `received`, taken off it; nullopt while none is whole.
std::optional<SupervisorMessage> takeSupervisorMessage(std::string& received);

// The supervisor's answer to an Accepted message.
void answerAccepted(int fd, bool served);

namespace detail {
// The connection process's end of its socket pair with the supervisor and of its run word, set
// after the fork.
void setSupervisorLine(int fd, RunWord::Writer runWord = {});
} // namespace detail

} // namespace nakazy::remote
