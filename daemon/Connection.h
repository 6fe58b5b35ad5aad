#pragma once

#include "Listener.h"
#include "RunServer.h"
#include "base/Status.h"
#include "replication/SyncState.h"
#include "wire/Admission.h"
#include "wire/Tls.h"
#include "wire/TlsFiles.h"

#include <chrono>
#include <optional>
#include <string>

namespace nakazy::remote {

// What a connection's process is given at its fork, by value.
struct ConnectionSettings
{
    TlsFiles tls;
    // The configuration the supervisor made of `tls` before the fork (PreparedTls.h); when
    // there is none, the connection's process reads the files itself.
    std::optional<TlsSetup> tlsRead;
    std::string globalDirectory; // the register's, for GT.M
    std::chrono::milliseconds handshakeDeadline{ListenerSettings{}.handshakeDeadline};
    std::chrono::milliseconds idleTimeout{300000};
    std::chrono::milliseconds answerDeadline{10000};
    BatchLimits batch;
    // How long a save's lock on its order waits for the save's next write (RunServer.h).
    std::chrono::milliseconds saveWait{RunServer::kDefaultSaveWait};
    // What the supervisor sets at each fork: who may connect, beyond the handshake's check (the
    // revocation list in use), and on the primary of a pair the synchronous wait's state
    // (replication/SyncState.h), how long a save waits for the standby (0: not at all) and the
    // standby's host: its reports come from its address, with its server's certificate
    // (StandbyLink.h).
    WorkstationGate gate;
    std::optional<SyncState> sync;
    std::chrono::milliseconds syncWait{2000};
    std::string standbyHost;
};

// Serves one connection, in a process of its own: the TLS handshake (a peer without a
// certificate of the office's authority is refused there, before anything runs), then one of
// two jobs, told to the supervisor (SupervisorLine.h) when the peer is accepted: on the primary
// of a pair, the standby's reports (a peer with the pair's server certificate that greets as
// the standby: StandbyLink.h); else a workstation's session (WorkstationSession.h). Returns the
// process's exit status.
int serveConnection(int socketFd, const std::string& peer, const ConnectionSettings& settings);

// Whether the TLS files make a configuration, else why not. Reads them under a QCoreApplication
// of its own: call it in a process that will not fork connections afterwards.
Status tlsFilesStatus(const TlsFiles& files);

} // namespace nakazy::remote
