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
//
// On a pair the list in force is also kept in the register's folder (wire/RevocationCopy.h),
// and the register carries it to the other host: a list the register's watch offers
// (RevocationWatch.h) is taken as a reload takes the server's own file, once it is checked as
// that file is, and only when it is newer than the one in force and not out of date.
class GateCare
{
public:
    // `pairFolder`: the register's folder on a pair, "" for a server alone.
    GateCare(TlsFiles files, std::string crlFile, std::string pairFolder = {});

    // Reads the list when there is one: done when the server may start, else why not (the list
    // cannot be read, is not the authority's, or is out of date already). On a pair the list
    // kept in the folder counts too, when it is newer than the server's own file.
    Status start();
    // On a pair, once the register's folder is there: the list in force written down in it.
    void writeDown();
    void reload();
    // The list the register's watch offers: whether it was taken (the log says why not).
    bool takeOffered();
    void warnOfEnds() const;

    // What a connection forked now is given (a copy: a reload changes only those that follow).
    const WorkstationGate& gate() const { return gate_; }
    bool stillAdmits(const std::string& serial) const { return gate_.stillAdmits(serial); }
    const std::string& pairFolder() const { return folder_; }
    const std::string& caFile() const { return files_.ca; }

    // Whether the list in use has passed its next update by `now`, told once for each list
    // read: from then every workstation is refused, those already served too. In how long
    // that will be, while it is still to come.
    bool lapsedNow(std::time_t now);
    std::optional<std::chrono::seconds> untilLapse(std::time_t now) const;

private:
    std::optional<RevocationList> keptList() const;
    void take(RevocationList list);

    WorkstationGate gate_;
    TlsFiles files_;
    std::string crlFile_;
    bool lapseTold_ = false;
    std::string folder_;
};

} // namespace nakazy::remote
