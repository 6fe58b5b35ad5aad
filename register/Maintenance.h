#pragma once

#include <string>
#include <vector>

// An administrator's work on this machine's register (the one openLocalRegister() opens),
// done with GT.M's own tools in child processes: an online backup, a restore from one, an
// integrity check, and the environment those tools need.
namespace nakazy {

// How one piece of maintenance ended.
struct MaintenanceOutcome
{
    enum class Status
    {
        Done,    // `text` says what was done
        Refused, // not done, or (check) the register is not sound: `text` says why
        Failed,  // the register or GT.M cannot be used: `text` is the report
    };
    Status status = Status::Failed;
    std::string text;
    // What the register's start found worth telling (recovered after a crash, open to others).
    std::vector<std::string> notices;
};

// `mupip backup -online` of the register's database into `folder` (made, owner-only, when
// missing; refused when it already holds a backup) while programs keep writing. The copy is
// consistent as of the backup's start and has journaling disabled; the register's journal
// starts a new generation with no link to the old ones, and the generations that were older
// than the backup are removed, the backup covering them. A replicated register's backup also
// holds its instance file (nakazy-primary.repl), from which a standby can be made.
MaintenanceOutcome backupRegister(const std::string& folder);

// Puts the database of the backup in `folder` in place of the register's, when no process has
// the register open: under the folder's lock, after `mupip integ` found the backup sound. The
// replaced database and journals are kept aside in a folder "replaced-TIME" of the register's
// folder, with a note of the copy and the pair's record as it was (undoRestore, Restoring.h);
// the restored register gets a new journal. Only a register of this program (its folder holding
// nakazy.gld) is restored. A backup holding a primary's instance file makes a standby of the
// register: the folder's own instance file goes aside too, and the copy's is left in the folder
// for the receiver's first start (startReplication). A pair's primary is restored only
// `confirmed`, and becomes the standby of its peer, which has everything written since the
// copy; a pair's register is never restored from a copy without an instance file
// (pairRestoreOf, Restoring.h, says what and why).
MaintenanceOutcome restoreRegister(const std::string& folder, bool confirmed = false);

// `mupip integ` of the register: Done when it is sound, Refused when integ found errors,
// Failed when it could not check (which is no sign of damage).
MaintenanceOutcome checkRegister();

// Shell lines (sh) that set up GT.M's environment for the register as this program sets it,
// with GT.M's folder on PATH, so that GT.M's own tools (mupip, mumps, dse) run on it.
MaintenanceOutcome registerEnvironment();

// `text` as one word of a POSIX shell's command line, in single quotes.
std::string shellQuoted(const std::string& text);

} // namespace nakazy
