#pragma once

#include "PairSettings.h"
#include "base/Status.h"

#include <string>
#include <vector>

// GT.M's TLS plugin set up for the pair's stream (gtm/TlsDist.h finds the plugin's folder),
// and the environment GT.M's replication servers run in with it.
namespace nakazy::replication {

// The plugin's configuration, written anew into the register's folder at each start of a
// server, and this host's certificate's identifier in it (-tlsid=).
inline constexpr const char* kTlsConfigName = "replication-tls.conf";
inline constexpr const char* kTlsId = "nakazy";

// How GT.M's replication servers are run: beyond the program's own environment, the gtm_dist
// with the TLS plugin, the plugin's configuration and its key's password; mupip from that
// gtm_dist. `ready` says why they cannot be run when they cannot.
struct ServerTools
{
    std::vector<std::string> environment;
    std::string mupip;
    Status ready = Status::done();
};

// The tools for the servers of the register in `folder`, its TLS configuration written from
// `settings`: the only trust anchor is the peer's own certificate, so that neither a
// workstation's certificate of the office's authority nor a server's other than the peer's
// passes, in either direction.
ServerTools serverTools(const std::string& folder, const ReplicationSettings& settings);

} // namespace nakazy::replication
