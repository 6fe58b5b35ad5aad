#pragma once

#include <chrono>
#include <string>

// The standby's care of GT.M's receiver while its server runs (ReceiverMending.h,
// mendReceiver), in a process of its own, so that neither the supervisor nor the reporting
// process waits for mupip: a look every kReceiverLook; a receiver or passive source server
// that ended is started again and logged, one that does not start is tried again after the
// pauses of base/Backoff.h.
namespace nakazy::remote {

inline constexpr std::chrono::seconds kReceiverLook{2};

// Forked by nakazy-server on a standby, before it uses Qt. Ends at SIGTERM once the look or
// start it is making is over (the server's stop waits for it, so that no receiver starts after
// the stop), with its server, or once the register is no longer a standby (promoted).
[[noreturn]] void runReceiverCare(const std::string& folder);

} // namespace nakazy::remote
