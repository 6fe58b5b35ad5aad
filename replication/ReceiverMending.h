#pragma once

#include <chrono>
#include <string>

// The care of a standby's receiver while its server runs: GT.M's receiver server ends after
// any connection to its port whose TLS handshake it refuses (and whoever reaches the port can
// make one), and a standby without it follows nobody. The process that looks after it
// (ReceiverCare.h) calls mendReceiver every few seconds.
namespace nakazy {

// What mendReceiver found and did. An update process that ended alone is started again by
// itself, so that what the receive pool holds is applied, not dropped. When the receiver has
// ended, it is started again, as its server started it, once an update process left alive has
// applied what the pool holds; the passive source server too, which promote makes the
// primary's (without it the standby cannot be promoted while its server runs). A receiver that
// is alive but holds a connection that is not its primary's (from another address than the
// peer's, or on which nothing came for kSilentLink while nothing waits unread: a primary's
// source server sends every second) is started again too, since it takes one connection at a
// time and the primary cannot reach it meanwhile. Never while promote runs (it stops the
// receiver on purpose: both hold the folder's flock, promote exclusively, waiting for it, the
// care shared, only trying), nor once the register's recorded role is no longer the standby's.
enum class ReceiverCare
{
    Running,          // all alive: nothing done
    Restarted,        // it had ended and runs again
    UpdaterRestarted, // the update process had ended alone and runs again
    StrangerDropped,  // it held a connection that is not its primary's, and runs anew
    SourceRestarted,  // the passive source server had ended and runs again
    NotRestarted,     // it (or the passive source server) had ended and did not start
    Busy,             // promote holds the register's role: not looked at
    NotStandby,       // the register is no standby (a promote made it the primary)
};
// How long a connection to the receiver may be silent and still be its primary's.
inline constexpr std::chrono::seconds kSilentLink{4};

struct ReceiverMending
{
    ReceiverCare care = ReceiverCare::Running;
    // The receiver log's last line before the start, the connection it held, or why it did not
    // start, with that line.
    std::string text;
};
ReceiverMending mendReceiver(const std::string& folder);

} // namespace nakazy
