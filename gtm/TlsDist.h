#pragma once

#include <string>

// GT.M loads its TLS plugin only from $gtm_dist/plugin, and the system's GT.M has none (fis-gtm
// ships its source). A replicated register's servers therefore run with a gtm_dist of their
// own: a folder of links to every file of the GT.M build this program found, whose plugin
// folder holds the program's libgtmtls.so instead. The system's GT.M folder is never written.
namespace nakazy::detail {

struct TlsDist
{
    std::string folder; // what gtm_dist names for the replication servers
    std::string report; // "" or why there is none
};

// Makes (once, in the user's cache: $XDG_CACHE_HOME/nakazy/gtm-tls-DIGEST) and gives that
// folder; call after prepareGtmEnvironment. Safe when several processes make it at once.
TlsDist gtmDistWithTls();

} // namespace nakazy::detail
