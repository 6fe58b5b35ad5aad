#pragma once

#include <string>

// The primary's care of GT.M's source server while its server runs: without it nothing sends
// the standby what is written, and every save would go unprotected until the next start. In a
// process of its own (the supervisor keeps it as it keeps the standby's processes), which
// starts the source server when it is not running, then waits on it (its pidfd: no mupip runs
// while it lives) and ends, with a log line, once it has ended; the supervisor starts the care
// again after its back-off (base/Backoff.h), and so the source server.
namespace nakazy::remote {

// Forked by nakazy-server on a primary (and on a standby once promote made it the primary),
// before it uses Qt. Ends at SIGTERM once a start it is making is over (the server's stop waits
// for it, so that no source server starts after the stop), with its server, or by itself
// (status 0) once the register is no longer the primary; status 1 when the source server ended
// or could not be started.
[[noreturn]] void runSourceCare(const std::string& folder);

} // namespace nakazy::remote
