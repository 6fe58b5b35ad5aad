#pragma once

#include "Wire.h"

#include <QDeadlineTimer>
#include <string>
#include <string_view>

class QSslSocket;

namespace nakazy::remote {
class TlsClient;
}

// Frames over an encrypted socket with no event loop running: each call waits on the socket
// until it is done or its deadline has passed.
namespace nakazy::remote {

enum class FrameRead
{
    Frame,
    TimedOut,  // the deadline passed first
    Closed,    // the peer closed the connection, or it broke
    Malformed, // a header of another version or announcing more than kMaxFramePayload
};

// Reads one frame's payload; nothing past that frame is read. A malformed header is refused
// at once, before any payload arrives.
FrameRead readFrame(QSslSocket& socket, std::string& payload, QDeadlineTimer deadline);

// Writes the frame of `payload` and waits until the socket has handed it all on.
bool writeFrame(QSslSocket& socket, std::string_view payload, QDeadlineTimer deadline);

// The same on a workstation's connection: a frame goes out in one write.
FrameRead readFrame(TlsClient& connection, std::string& payload, QDeadlineTimer deadline);
bool writeFrame(TlsClient& connection, std::string_view payload, QDeadlineTimer deadline);

} // namespace nakazy::remote
