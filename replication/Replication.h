#pragma once

// A register kept on two hosts by GT.M's own replication: the primary's source server sends
// every transaction to the standby's receiver, whose update process applies it; the standby
// keeps a passive source server so that it can become primary. The stream goes over TLS
// (GT.M's plugin, gtm/TlsDist.h) on which each side takes only the other's own certificate.
// Everything GT.M needs is made and started from here, so that an administrator never runs mupip
// for it. README.md beside this file draws the processes of both hosts and says what keeps the
// pair's promise.
//
// For now this header includes the room's headers that other rooms use; each can be included
// on its own:
#include "replication/Failover.h"        // promote, switchover, rejoin
#include "replication/Instance.h"        // the instance file, replication on
#include "replication/PairSettings.h"    // one host's part of a pair, its record
#include "replication/PairStatus.h"      // nakazy-cli replication status
#include "replication/PeerProbes.h"      // no second primary at a start
#include "replication/ReceiverMending.h" // the standby's receiver started again
#include "replication/Servers.h"         // GT.M's servers started and stopped
