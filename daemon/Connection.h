#pragma once

#include "Listener.h"
#include "RunServer.h"
#include "replication/SyncState.h"
#include "wire/Admission.h"
#include "wire/TlsFiles.h"

#include <chrono>
#include <string>

namespace nakazy::remote {

struct ConnectionSettings
{
    TlsFiles tls;
    std::string globalDirectory; // the register's, for GT.M
    std::chrono::milliseconds handshakeDeadline{ListenerSettings{}.handshakeDeadline};
    std::chrono::milliseconds idleTimeout{300000};
    std::chrono::milliseconds answerDeadline{10000};
    BatchLimits batch;
    WorkstationGate gate; // who may connect, beyond the handshake's check
    // The primary of a pair: the synchronous wait's state (register/SyncState.h), how long a
    // save waits for the standby (0: not at all), and the standby's host: its reports come
    // from its address, with its server's certificate (StandbyLink.h).
    std::optional<SyncState> sync;
    std::chrono::milliseconds syncWait{2000};
    std::string standbyHost;
};

// Serves one workstation's connection, in a process of its own (or, on the primary of a pair,
// the standby's reports: StandbyLink.h): the TLS handshake (a peer
// without a certificate of the office's authority is refused there, before anything runs),
// the gate (a certificate it refuses gets a link failure of the certificates' kind for its
// first request, and nothing runs), then GT.M on the register with the peer's certificate
// (subject, serial, fingerprint) as the audit's "who" (NAKAZY_ACTOR), then request after request
// until the workstation closes the connection, it stays idle too long, or a frame is malformed.
// Logs one line for the connection. Tells the listener (ListenerReport.h) when the peer is
// accepted, and is served only if the listener lets it, and when each request's runs begin
// and end. Returns the process's exit status.
int serveConnection(int socketFd, const std::string& peer, const ConnectionSettings& settings);

// "" when the TLS files make a configuration, else why not. Reads them with Qt: call it in a
// process that will not fork connections afterwards.
std::string tlsFilesProblem(const TlsFiles& files);

} // namespace nakazy::remote
