#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

// GT.M's System V objects of a register and what its database's header tells unopened: the
// ids it keeps there, whether a process has the register open, what a crash left behind.
namespace nakazy::detail {

// Where the database header keeps the semaphore and shared memory ids, as GT.M's release
// lists its own structures (GTMDefinedTypesInitRelease.m beside the tools), and the global
// buffers and the journal's switch limit and state, when the release lists them.
struct HeaderOffsets
{
    off_t semaphore = 0;
    off_t memory = 0;
    std::optional<off_t> buffers;
    std::optional<off_t> switchLimit;
    std::optional<off_t> journalState;
};

// The offsets as the release's `list` gives them; nothing when it does not list the ids.
// Remembered in the file `remembered` with the list's size, time and inode, and taken from there
// while those are the list's own (reading the 2.5 MB list is most of a start's own checks); a
// list installed anew is read anew. A file that cannot be written is no fault.
std::optional<HeaderOffsets> releaseHeaderOffsets(const std::string& list,
                                                  const std::string& remembered);

// The database's semaphore and shared memory ids as its header holds them (-1 each when the
// register was closed cleanly), read from the file where GT.M's release places them; nothing
// when the file is missing or no database, or the release does not say where they are.
struct HeaderIds
{
    long semaphore = -1;
    long memory = -1;
};
std::optional<HeaderIds> headerIds(const std::filesystem::path& folder);

// The room the register gives one transaction, as the database's header holds it (read as the
// ids are): its global buffers and its journal's switch limit (512-byte blocks), and whether
// its journal is on; nothing when the file is missing or no database, or the release does not
// say where they are.
struct HeaderRoom
{
    long buffers = 0;
    long switchLimit = 0;
    bool journalOn = false;
};
std::optional<HeaderRoom> headerRoom(const std::filesystem::path& folder);

// Whether `file` begins with the label of a GT.M database. GT.M's tools are only run on a file
// that does: on any other one, mupip integ leaves the file's ftok semaphore behind.
bool isDatabaseFile(const std::filesystem::path& file);

// The System V ids GT.M keeps for the database, as its tool `mupip ftok` gives them (a child
// process): the database's semaphore and shared memory (-1 each when the register was closed
// cleanly) and the key of the file's ftok semaphore. Nothing when the file is missing or no
// database.
struct RegisterIpc
{
    long semaphore = -1;
    long memory = -1;
    long key = -1;
};
std::optional<RegisterIpc> registerIpc(const std::filesystem::path& folder,
                                       const std::string& globalDirectory);

// Whether any process has the register open, from the ids GT.M keeps in the database's header
// and the shared memory the system holds (/proc/sysvipc/shm). Only when nobody is attached to
// the register's memory (a crash, or a process opening or closing it) does it run `mupip ftok`
// for the key of the file's semaphore.
enum class RegisterUse
{
    Unknown, // the database file is missing or no database
    Closed,  // the last process closed it cleanly
    InUse,   // processes have it open now
    Crashed, // it was not closed: its shared memory is gone (a reboot) or nobody is attached
};
RegisterUse registerUse(const std::filesystem::path& folder, const std::string& globalDirectory);

// Removes the System V objects a crashed register left (its shared memory, when no process is
// attached to it, its semaphore and its file's ftok semaphore), as a reboot does; gives a
// sentence for the log naming what was removed, "" when nothing was.
std::string removeLeftIpc(const std::filesystem::path& folder, const std::string& globalDirectory);

} // namespace nakazy::detail
