#pragma once

#include "Connection.h"
#include "base/UniqueFd.h"

#include <QSslSocket>
#include <chrono>
#include <string>

namespace nakazy::remote {

// When the connection began, as its line in the log tells it.
struct ConnectionStart
{
    std::chrono::steady_clock::time_point began;
    std::string beganAt; // UTC
    std::chrono::steady_clock::time_point handshakeOver;
};

// Ends the connection when its process is done with it: the supervisor keeps a descriptor of
// the connection too (to see the workstation go), so a close here alone would not end it.
class ConnectionEnd
{
public:
    explicit ConnectionEnd(int socketFd);
    ~ConnectionEnd() { now(); }
    void now();
    ConnectionEnd(const ConnectionEnd&) = delete;
    ConnectionEnd& operator=(const ConnectionEnd&) = delete;

private:
    UniqueFd fd_;
};

// A workstation's session in its connection's process, after the handshake: the gate (a
// certificate it refuses gets a link failure of the certificates' kind for its first request,
// and nothing runs), the supervisor's leave within the limits of accepted connections, then
// GT.M on the register with the peer's certificate (subject, serial, fingerprint) as the audit's
// "who" (NAKAZY_ACTOR), then request after request until the workstation closes the connection,
// it stays idle too long, or a frame is malformed. Tells the supervisor when each request's runs
// begin and end, and when it ends by itself; logs one line for the connection. Returns the
// process's exit status.
int serveWorkstation(QSslSocket& socket, const std::string& peer,
                     const ConnectionSettings& settings, const ConnectionStart& start,
                     ConnectionEnd& ending);

} // namespace nakazy::remote
