#pragma once

#include "PairSettings.h"
#include "base/Status.h"

#include <string>

// Looking for the peer before this host starts as the primary: is its receiver there, or is
// its source server trying to reach this host, as a primary does?
namespace nakazy {

// Whether this host may start as the primary, asked before startReplication starts one: not
// when its peer is the primary already (promoted while this host was down: two would take
// writes), and this host must rejoin first; the failure says so. A standby's receiver takes a
// connection at the peer's port; else this host's replication port is listened on for 7 s, and
// a connection from the peer's address is a primary's source server trying to reach its
// standby. A peer that does neither is down: the primary may start alone, and the log says so.
Status secondPrimaryRefusal(const std::string& folder, const ReplicationSettings& settings);

} // namespace nakazy

namespace nakazy::replication {

// Whether the peer is a standby now: its receiver takes a TCP connection at the peer's port
// (within 2 s; closed at once). A primary has no receiver listening.
bool peerIsStandby(const ReplicationSettings& settings);

} // namespace nakazy::replication
