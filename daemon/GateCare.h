#pragma once

#include "base/Status.h"
#include "wire/Admission.h"
#include "wire/TlsFiles.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

namespace nakazy::remote {

// The gate of a running nakazy-server: the revocation list read at start and again at each
// SIGHUP (a list that cannot be read then leaves the one in use), whether a connection's
// certificate may go on under the list in use, and warnings at start and daily of the server's
// certificate, the authority or the list coming to their end.
class GateCare
{
public:
    GateCare(TlsFiles files, std::string crlFile);

    // Reads the list when there is one: done when the server may start, else why not (the list
    // cannot be read, is not the authority's, or is out of date already).
    Status start();
    void reload();
    void warnOfEnds() const;

    // What a connection forked now is given (a copy: a reload changes only those that follow).
    const WorkstationGate& gate() const { return gate_; }
    bool stillAdmits(const std::string& serial) const { return gate_.stillAdmits(serial); }

    // Whether the list in use has passed its next update by `now`, told once for each list
    // read: from then every workstation is refused, those already served too. In how long
    // that will be, while it is still to come.
    bool lapsedNow(std::time_t now);
    std::optional<std::chrono::seconds> untilLapse(std::time_t now) const;

private:
    WorkstationGate gate_;
    TlsFiles files_;
    std::string crlFile_;
    bool lapseTold_ = false;
};

} // namespace nakazy::remote
