#pragma once

#include "gtm/Tools.h"
#include "serverlink/LinkFailure.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A register after a crash, and its journal: what a program's start does before and just after
// GT.M opens the register in it. Every step's details go to the log; the user is told in one
// sentence.
namespace nakazy::detail {

// The sentences the start hands up. The notice of a recovery begins with kRecovered, then
// points to the log of the process that says it (seeTheLog).
inline constexpr std::string_view kRecovered = "Реєстр відновлено після збою;";
std::string recoveredNotice();
std::string uncheckedNotice(); // recovered, but integ could not check it
std::string recoveryFailedReport(const std::filesystem::path& folder);

// Recovers the register in `folder` when a crash left it open (GT.M's ids in its header, but
// no process attached to its shared memory): `mupip journal -recover -backward` (`-rollback` for a
// replicated register, which -recover would leave unreplicated), then
// `mupip integ`; a register whose journal was not on is run down instead, and is used only
// when integ finds it sound. A recovered register that integ could not check is used, with a
// notice that says so. Called under the folder's lock, before this process opens the
// register; the tools hold the lock (`heldLock`) too, so that a recovery this process does
// not live to see end still keeps every other program out. Gives a notice when it recovered,
// a report when the register cannot be used; nothing is run when the journal recovery needs
// is gone.
struct Recovery
{
    std::string notice;
    std::string report;
    LinkFailure kind = LinkFailure::needsRecovery; // what the report tells of
};
Recovery recoverIfCrashed(const std::filesystem::path& folder, const std::string& globalDirectory,
                          int heldLock);

// `mupip integ` of the register's region: sound when it ends well and says it found no error,
// damaged when it counted errors; neither when it could not check (a snapshot it could not
// make, a database it could not open), which is no sign of damage.
struct IntegrityCheck
{
    bool sound = false;
    bool damaged = false;
    std::string output;
    bool checked() const { return sound || damaged; }
};
IntegrityCheck checkIntegrity(const std::string& globalDirectory, int heldLock = -1);
// What one run of integ (of a region or a file) found.
IntegrityCheck integrityOf(const GtmToolRun& integ);

// Evaluates one M expression in the process that has the register open; nothing on an error.
using EvaluateM = std::function<std::optional<std::string>(const std::string& expression)>;

// Keeps the register's journal on, just after GT.M opened the register: a journal that GT.M
// switched off by itself ($VIEW("JNLACTIVE") 1) is turned back on; a journal disabled on
// purpose (0) is left so, with a warning. Gives the notices for the user.
std::vector<std::string> keepJournalOn(const EvaluateM& evaluate,
                                       const std::string& globalDirectory);

} // namespace nakazy::detail
