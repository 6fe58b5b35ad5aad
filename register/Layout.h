#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

// The files of a register folder: their names, their modes, the journal's generations. Who may
// use them is Ownership.h, GT.M's ids in the database's header Ipc.h, the folder's lock
// FolderLock.h. Shared by the folder's start, its maintenance and their tests.
namespace nakazy::detail {

inline constexpr const char* kGlobalDirectoryName = "nakazy.gld";
inline constexpr const char* kDatabaseName = "nakazy.dat";
inline constexpr const char* kJournalName = "nakazy.mjl";
inline constexpr const char* kLockName = ".lock";
// GT.M's replication instance file of a register kept on two hosts (replication/README.md).
inline constexpr const char* kInstanceFileName = "nakazy.repl";
// The primary's instance file as its backup carries it (mupip backup -replinstance), and as a
// restore of that backup leaves it in the standby's folder until its receiver's first start
// (-updateresync) has taken the primary's history from it.
inline constexpr const char* kPrimaryInstanceFileName = "nakazy-primary.repl";

// Room for the longest write. One transaction may touch about half of GT.M's global buffers
// in blocks, and its journal records must fit one journal generation. A write whose record is
// as long as the longest M string, replacing another as long, with its audit entry (the old and
// the new text again), needed at most 1,792 buffers of the register's 4 KiB blocks and an
// estimated 26,164 journal blocks (measured on GT.M V7.0-005, with a 255-byte year): the
// register is given twice that, 16 MiB of buffers, and switches its journal to a new
// generation at 32 MiB (in GT.M's 512-byte blocks), which keeps generations small enough to
// prune one by one.
inline constexpr int kGlobalBuffers = 4096;
inline constexpr int kJournalSwitchBlocks = 65536;

// What `mupip set -journal` is given to turn the journal on: before images, the size limit.
std::string journalOnOption(const std::filesystem::path& journal = {});

// Modes of a register's folder and files: the owner's alone, or the owner's and one group's.
struct RegisterModes
{
    mode_t folder;
    mode_t file;
};
inline constexpr RegisterModes kOwnerModes{0700, 0600};
inline constexpr RegisterModes kGroupModes{02770, 0660};

// A folder whose group may read, write and enter it holds a register shared by that group.
RegisterModes modesOf(const std::filesystem::path& folder);

// The journal's older generations in `folder`: nakazy.mjl_ and GT.M's time stamp (with a
// "_N" when two fall in one second), oldest first.
std::vector<std::filesystem::path> journalGenerations(const std::filesystem::path& folder);

} // namespace nakazy::detail

// For now the register's other headers of what used to be one (the coordinator drops these once
// every branch includes the header it needs).
#include "FolderLock.h"
#include "Ipc.h"
#include "Ownership.h"
