#pragma once

#include <optional>
#include <string>
#include <string_view>

// What a connection's process tells the listening process about its connection, on a socket
// pair the listener made for it before the fork, one line a message: "accepted SERIAL" once
// the peer is accepted, SERIAL being its certificate's (so that the listener can end the
// connection when that certificate is revoked while it lasts), answered by the listener with
// one byte that says whether the connection may be served within the limits; "run" and
// "idle" around each request's runs, so that the listener can end a run that outlives the
// workstation's wait.
namespace nakazy::remote {

// In a connection's process: tells the listener the peer is accepted, and whether the listener
// lets the connection be served (true when this process has no listener, as in a test).
bool tellListenerAccepted(std::string_view serial);
void tellListenerRunBegins();
void tellListenerRunEnded();

// What the listener reads.
struct ListenerMessage
{
    enum class Kind
    {
        Accepted,
        RunBegins,
        RunEnded,
        Unknown,
    };
    Kind kind = Kind::Unknown;
    std::string serial; // Accepted: the certificate's serial
};

// The first whole line of `received`, taken off it; nullopt while none is whole.
std::optional<ListenerMessage> takeListenerMessage(std::string& received);

// The listener's answer to an Accepted message.
void answerAccepted(int fd, bool served);

// The serial of a whole "accepted" line, "" for anything else.
std::string_view acceptedSerial(std::string_view line);

namespace detail {
// The connection process's end of its socket pair with the listener, set after the fork.
void setListenerPipe(int fd);
} // namespace detail

} // namespace nakazy::remote
