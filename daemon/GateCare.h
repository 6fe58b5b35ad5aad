#pragma once

#include "Listener.h"
#include "wire/Admission.h"
#include "wire/TlsFiles.h"

#include <string>

namespace nakazy::remote {

// The gate of a running nakazy-server: the revocation list read at start and again at each
// SIGHUP (a list that cannot be read then leaves the one in use), the connections whose
// certificate a new list revokes ended, and warnings at start and daily of the server's
// certificate, the authority or the list coming to their end.
class GateCare
{
public:
    // `gate` is the one each connection's process gets at its fork.
    GateCare(WorkstationGate& gate, TlsFiles files, std::string crlFile);

    // Reads the list when there is one: "" when the server may start, else why not (the list
    // cannot be read, is not the authority's, or is out of date already).
    std::string start();

    ListenerCare listenerCare();

private:
    void reload();
    void warnOfEnds() const;

    WorkstationGate& gate_;
    TlsFiles files_;
    std::string crlFile_;
};

} // namespace nakazy::remote
