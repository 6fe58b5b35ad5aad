// The frames of a workstation's connection (FrameSocket.h), apart from those of Qt's sockets:
// a program that only reaches a server does without Qt's network library.
#include "FrameReading.h"
#include "FrameSocket.h"
#include "TlsClient.h"

namespace nakazy::remote {

FrameRead readFrame(TlsClient& connection, std::string& payload, QDeadlineTimer deadline)
{
    return detail::readFrameWith(
        [&](char* into, std::size_t size) {
            switch (connection.read(into, size, deadline)) {
            case TlsClient::Io::Done:
                return FrameRead::Frame;
            case TlsClient::Io::TimedOut:
                return FrameRead::TimedOut;
            case TlsClient::Io::Closed:
                break;
            }
            return FrameRead::Closed;
        },
        payload);
}

bool writeFrame(TlsClient& connection, std::string_view payload, QDeadlineTimer deadline)
{
    return connection.write(frameOf(payload), deadline) == TlsClient::Io::Done;
}

} // namespace nakazy::remote
