#pragma once

#include <string_view>

// What a connection's process tells the listening process about its connection, on a pipe the
// listener made for it before the fork: one line once the peer is accepted, "accepted SERIAL",
// SERIAL being its certificate's, so that the listener can end the connection when that
// certificate is revoked while it lasts.
namespace nakazy::remote {

// In a connection's process: tells the listener the peer is accepted (nothing when this
// process has no listener, as in a test).
void tellListenerAccepted(std::string_view serial);

// What the listener reads: the serial of a whole "accepted" line, "" for anything else.
std::string_view acceptedSerial(std::string_view line);

namespace detail {
// The write end of the pipe to the listener, set in the connection's process after the fork.
void setListenerPipe(int fd);
} // namespace detail

} // namespace nakazy::remote
