#pragma once

#include <string>

// The care of a standby's receiver while its server runs: GT.M's receiver server ends after
// any connection to its port whose TLS handshake it refuses (and whoever reaches the port can
// make one), and a standby without it follows nobody. The process that looks after it
// (ReceiverCare.h) calls mendReceiver every few seconds.
namespace nakazy {

// What mendReceiver found and did. When the receiver or its update process has ended, the
// receiver is started again, as its server started it; the passive source server too, which
// promote makes the primary's (without it the standby cannot be promoted while its server
// runs). Never while promote runs (it stops the receiver on purpose: both hold the folder's
// flock, promote waiting for it, the care only trying), nor once the register's recorded role
// is no longer the standby's.
enum class ReceiverCare
{
    Running,         // all alive: nothing done
    Restarted,       // it had ended and runs again
    SourceRestarted, // the passive source server had ended and runs again
    NotRestarted,    // it (or the passive source server) had ended and did not start
    Busy,            // promote holds the register's role: not looked at
    NotStandby,      // the register is no standby (a promote made it the primary)
};
struct ReceiverMending
{
    ReceiverCare care = ReceiverCare::Running;
    // The receiver log's last line before the start; or why it did not start, with that line.
    std::string text;
};
ReceiverMending mendReceiver(const std::string& folder);

} // namespace nakazy
