#pragma once

#include "ServerOptions.h"

// nakazy-server's whole run once its options are read: the start's checks (the TLS files, the
// revocation list, the register, mended after a crash, and on a pair GT.M's replication made
// and started), then the supervisor (Supervisor.h) until it is stopped, then the pair's GT.M
// servers stopped. A check that fails is told in the log (log/Log.h), and the run ends with its
// status: 2 for what the administrator must mend, 4 when the peer is the primary already (the
// unit does not start the server again for it).
namespace nakazy::remote {

inline constexpr int kExitSecondPrimary = 4;

int runServer(ServerOptions options);

} // namespace nakazy::remote
