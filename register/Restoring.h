#pragma once

#include "Maintenance.h"
#include "base/Status.h"

#include <filesystem>
#include <string>

// What a restore means for the register's pair, decided before anything changes, and the
// undoing of a restore: every restore keeps what it replaced in a folder "replaced-TIME" with
// a note of the copy and of the pair's record as they were, which `restore --undo` puts back.
namespace nakazy {

// How a restore treats the register's pair (replication.state, register/PairRecord.h).
struct PairRestore
{
    enum class Kind
    {
        Alone,   // no pair: the copy replaces the database; the instance file, if any, stays
        Standby, // the copy makes this register a standby: its own instance file goes aside,
                 // the copy's instance file waits for the receiver's first start
        Refused, // nothing is done: `text` says why and what to do
    };
    Kind kind = Kind::Alone;
    // The register was the pair's primary: its recorded role becomes the standby's, as the peer,
    // which has everything written since the copy, is to be the primary.
    bool primaryHandsOver = false;
    // Refused: why, with the steps; else what the restore means for the pair, told after it.
    std::string text;
};

// The meaning of restoring the copy in `copyFolder` on the register in `folder`, as it is now
// (its record, whether it is replicated, whether the copy carries an instance file). A pair's
// primary is restored only `confirmed` (restore --yes), since the restore makes it the standby
// of its peer; without an instance file in the copy, no register of a pair is restored (GT.M
// would not take it back into the pair).
PairRestore pairRestoreOf(const std::filesystem::path& folder,
                          const std::filesystem::path& copyFolder, bool confirmed);

// A new folder's name under `folder`: `prefix`, the local time, made unique.
std::filesystem::path timedFolder(const std::filesystem::path& folder, const char* prefix);

// Before a restore replaces anything: the note of the copy in `aside` (the replaced files'
// folder, made if missing), with the pair's record of the register as it is.
Status noteRestore(const std::filesystem::path& folder, const std::filesystem::path& aside,
                   const std::filesystem::path& copy);

// After the restore placed the copy: the record's role is the standby's (primaryHandsOver).
Status recordStandbyRole(const std::filesystem::path& folder);

// `nakazy-cli restore --undo`: the newest restore's replaced files put back in the register's
// place, when no process has the register open, under the folder's lock; what that restore
// placed goes aside into "undone-TIME" (nothing is removed). The pair's record comes back as it
// was, so a primary restored into a standby is the primary again.
MaintenanceOutcome undoRestore();

} // namespace nakazy
