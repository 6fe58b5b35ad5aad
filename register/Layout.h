#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The files of a register folder and what can be learnt of them without opening the register:
// their names, who may use them, whether a process has the register open, the journal's
// generations. Shared by the folder's start, its maintenance and their tests.
namespace nakazy::detail {

inline constexpr const char* kGlobalDirectoryName = "nakazy.gld";
inline constexpr const char* kDatabaseName = "nakazy.dat";
inline constexpr const char* kJournalName = "nakazy.mjl";
inline constexpr const char* kLockName = ".lock";
// GT.M's replication instance file of a register kept on two hosts (register/Replication.h).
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

// "" when nobody but the owner (and, for a shared register, its group) can read or write the
// register's folder and files; else a sentence naming those others can use, with their modes.
std::string exposureReport(const std::filesystem::path& folder);

// "" when the register folder and its files are the account's own: none of them a symbolic
// link, none another account's, none that others may write (the folder's owner and group may,
// in a register shared by a group, and its files may be any member's, in the register's
// group); else a sentence that refuses the register and says what to mend. Only the folder and
// the register's files are looked at, not the folders above it.
std::string foreignRegisterReport(const std::filesystem::path& folder);

// The journal's older generations in `folder`: nakazy.mjl_ and GT.M's time stamp (with a
// "_N" when two fall in one second), oldest first.
std::vector<std::filesystem::path> journalGenerations(const std::filesystem::path& folder);

// The database's semaphore and shared memory ids as its header holds them (-1 each when the
// register was closed cleanly), read from the file where GT.M's release places them; nothing
// when the file is missing or no database, or the release does not say where they are.
struct HeaderIds
{
    long semaphore = -1;
    long memory = -1;
};
std::optional<HeaderIds> headerIds(const std::filesystem::path& folder);

// The room the register gives one transaction, as the database's header holds it: its global
// buffers and its journal's switch limit (512-byte blocks), and whether its journal is on;
// nothing when the file is missing or no database, or the release does not say where they are.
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
// process): the database's
// semaphore and shared memory (-1 each when the register was closed cleanly) and the key of
// the file's ftok semaphore. Nothing when the file is missing or no database.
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

// How long a process waits for the lock of a register folder that another holds: 30 s unless
// the program sets another time.
void setFolderLockWait(std::chrono::milliseconds wait);
std::chrono::milliseconds folderLockWait();

// The name of `account` in the account database, else its number.
std::string accountName(uid_t account);

// Held for the life of the object: one process at a time makes, checks, recovers or restores
// the register in a folder. The lock file is made with the register's file mode. While another
// process holds it, the log says which (and what it told it is doing, see tellLockHolder), and
// after folderLockWait() the lock is given up: not locked, and error() says who holds it.
class FolderLock
{
public:
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool locked() const { return fd_ >= 0; }
    // The lock's descriptor, for a tool that must hold it as long as it runs.
    int descriptor() const { return fd_; }
    // The error of opening the lock file when it could not be had.
    const std::string& error() const { return error_; }
    // Whether the lock was not had because another process held it all the time waited.
    bool heldElsewhere() const { return heldElsewhere_; }
    void unlock();

private:
    void waitForTheLock(const std::filesystem::path& folder);

    int fd_ = -1;
    std::string error_;
    bool heldElsewhere_ = false;
};

// Writes into the lock file of the held lock `fd` what this process does under it, for a
// process that waits for the lock to tell its user (a recovery after a crash); "" when it is
// done.
void tellLockHolder(int fd, const std::string& doing);

// Who holds the lock whose file is open as `fd`: "процес PID (NAME)" and what the holder told
// (tellLockHolder); "" when no process does.
std::string lockHolder(int fd);

} // namespace nakazy::detail
