/*
 * Raises a register's global buffers and journal switch limit to the sizes of a new one when its
 * header shows less. The header is read first, and only a shortfall leads to the question whether
 * the register is in use. Each setting is then changed by its own `mupip set`, so one can succeed
 * where the other fails, and the sentence returned names just those that did.
 */
#include "Capacity.h"

#include "Ipc.h"
#include "Layout.h"
#include "gtm/Tools.h"

namespace nakazy::detail {

namespace fs = std::filesystem;

namespace {

// One `mupip set` of the register's region; whether it did it (the log has why not).
bool setRegion(const std::string& option, const std::string& what, const fs::path& folder,
               const std::string& globalDirectory, int heldLock)
{
    // The lock's descriptor goes along to the tool, so the folder stays locked while the tool
    // runs.
    const GtmToolRun set = runGtmToolFor({gtmTool("mupip"), "set", option, "-region", "DEFAULT"},
                                         "", globalDirectory, {folder.string(), heldLock});
    if (!set.succeeded())
        logToolRun(what + " реєстру " + folder.string() + " не вдалося", set);
    return set.succeeded();
}

} // namespace

std::string giveRoomForTheLongestWrite(const fs::path& folder, const std::string& globalDirectory,
                                       int heldLock)
{
    const std::optional<HeaderRoom> room = headerRoom(folder);
    if (!room)
        return {};
    const bool fewBuffers = room->buffers < kGlobalBuffers;
    // The limit counts only while journaling is on, as the option used for it below would also
    // concern a journal that is off.
    const bool shortJournal = room->journalOn && room->switchLimit < kJournalSwitchBlocks;
    if ((!fewBuffers && !shortJournal) ||
        registerUse(folder, globalDirectory) != RegisterUse::Closed)
        return {};
    std::string changed;
    if (fewBuffers && setRegion("-global_buffers=" + std::to_string(kGlobalBuffers),
                                "Додати глобальних буферів", folder, globalDirectory, heldLock))
        changed = "глобальних буферів " + std::to_string(room->buffers) + " → " +
                  std::to_string(kGlobalBuffers);
    if (shortJournal && setRegion(journalOnOption(), "Збільшити межу поколінь журналу", folder,
                                  globalDirectory, heldLock))
        changed += (changed.empty() ? "" : ", ") + std::string("поколінь журналу ") +
                   std::to_string(room->switchLimit / 2048) + " МіБ → " +
                   std::to_string(kJournalSwitchBlocks / 2048) + " МіБ";
    if (changed.empty())
        return {};
    return "Реєстрові в " + folder.string() +
           " дано місце для найдовшого запису наказу з його історією: " + changed + ".";
}

} // namespace nakazy::detail
