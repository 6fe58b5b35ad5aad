#include "FrameSocket.h"

#include "FrameReading.h"

#include <QSslSocket>

namespace nakazy::remote {

namespace {

int remainingMs(const QDeadlineTimer& deadline)
{
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

// Reads `size` bytes into `into`, waiting as needed.
FrameRead readExactly(QSslSocket& socket, char* into, std::size_t size,
                      const QDeadlineTimer& deadline)
{
    std::size_t have = 0;
    while (have < size) {
        const qint64 got = socket.read(into + have, static_cast<qint64>(size - have));
        if (got < 0)
            return FrameRead::Closed;
        have += static_cast<std::size_t>(got);
        if (have == size)
            break;
        if (socket.state() != QAbstractSocket::ConnectedState)
            return FrameRead::Closed;
        if (deadline.hasExpired())
            return FrameRead::TimedOut;
        if (!socket.waitForReadyRead(remainingMs(deadline)) && socket.bytesAvailable() == 0) {
            if (socket.state() != QAbstractSocket::ConnectedState)
                return FrameRead::Closed;
            if (deadline.hasExpired())
                return FrameRead::TimedOut;
            if (socket.error() != QAbstractSocket::SocketTimeoutError)
                return FrameRead::Closed;
        }
    }
    return FrameRead::Frame;
}

} // namespace

FrameRead readFrame(QSslSocket& socket, std::string& payload, QDeadlineTimer deadline)
{
    return detail::readFrameWith(
        [&](char* into, std::size_t size) { return readExactly(socket, into, size, deadline); },
        payload);
}

bool writeFrame(QSslSocket& socket, std::string_view payload, QDeadlineTimer deadline)
{
    // Header and payload each go into the socket's buffer, where they join (a short frame is
    // one TLS record still): the payload is not copied into a frame of its own first.
    const std::array<char, kFrameHeaderSize> header = frameHeaderOf(payload.size());
    if (socket.write(header.data(), static_cast<qint64>(header.size())) !=
            static_cast<qint64>(header.size()) ||
        socket.write(payload.data(), static_cast<qint64>(payload.size())) !=
            static_cast<qint64>(payload.size()))
        return false;
    // Handed to the system at once where it takes it all, without waiting on the socket.
    socket.flush();
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(remainingMs(deadline)))
            return false;
    }
    return true;
}

} // namespace nakazy::remote
