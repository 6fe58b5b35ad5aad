#pragma once

#include <filesystem>
#include <string>

// Room in the register for the longest write (kGlobalBuffers, kJournalSwitchBlocks in
// Layout.h): a register made before it had that room gets it at a start.
namespace nakazy::detail {

// Gives the register in `folder` the global buffers and journal switch limit of a new one
// when it has less, and only when nobody has it open (`mupip set` needs the database to
// itself; a start that finds it in use leaves it for the next). A journal that is off is left
// off. Called under the folder's lock (`heldLock`, held by the tools too). Gives a sentence for
// the log of what it changed, "" when nothing was.
std::string giveRoomForTheLongestWrite(const std::filesystem::path& folder,
                                       const std::string& globalDirectory, int heldLock);

} // namespace nakazy::detail
