/*
 * Guards a register's folder with an exclusive flock on a lock file that also holds a note of what
 * its holder is doing. The constructor creates or opens the file and tries the lock; if that
 * fails, waitForTheLock polls until the deadline, naming the holder found through /proc/locks. The
 * flock alone decides who owns the folder, while the note only informs those who wait. It is
 * therefore written and cleared by the process that has the lock, and cleared before the lock is
 * let go.
 */
#include "FolderLock.h"

#include "Layout.h"
#include "base/Duration.h"
#include "log/Log.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace nakazy::detail {

namespace fs = std::filesystem;

namespace {

// Atomic, as it may be set while another thread reads it. A wait that has begun keeps the time it
// started with.
std::atomic<long long> lockWaitMilliseconds{30000};

std::string secondsText(std::chrono::milliseconds time)
{
    return wholeSecondsText(time) + " с";
}

// A process number written in decimal digits alone; nothing for anything else.
std::optional<long> processNumber(std::string_view text)
{
    long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars accepts a minus sign and stops at the first non-digit, so "-1" and "12a" are
    // turned away here.
    if (text.empty() || text[0] == '-' || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// The process /proc/locks names as the holder of the flock on the file open as `fd`.
std::optional<long> flockHolder(int fd)
{
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0)
        return std::nullopt;
    char file[64];
    // Written as /proc/locks writes it, the device in hexadecimal and the inode in decimal: device
    // 8:1 with inode 5678 is "08:01:5678".
    std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string number, kind, advisory, access, pid, where;
        // A waiter's line has "->" after the number.
        if (in >> number >> kind >> advisory >> access >> pid >> where && kind == "FLOCK" &&
            where == file)
            if (const std::optional<long> holder = processNumber(pid))
                return holder;
    }
    return std::nullopt;
}

} // namespace

void setFolderLockWait(std::chrono::milliseconds wait)
{
    lockWaitMilliseconds = wait.count();
}

std::chrono::milliseconds folderLockWait()
{
    return std::chrono::milliseconds(lockWaitMilliseconds.load());
}

void tellLockHolder(int fd, const std::string& doing)
{
    const std::string text = doing.empty() ? "" : std::to_string(getpid()) + " " + doing + "\n";
    // Emptied first, so that a shorter note leaves no tail of a longer one.
    if (fd < 0 || ftruncate(fd, 0) != 0)
        return;
    [[maybe_unused]] const ssize_t written = pwrite(fd, text.data(), text.size(), 0);
}

std::string lockHolder(int fd)
{
    const std::optional<long> pid = flockHolder(fd);
    // No holder is an ordinary answer: the lock may have been released since the caller failed to
    // get it.
    if (!pid)
        return {};
    std::string holder = "процес " + std::to_string(*pid);
    std::ifstream comm("/proc/" + std::to_string(*pid) + "/comm");
    if (std::string name; std::getline(comm, name) && !name.empty())
        holder += " (" + name + ")";
    char told[512];
    const ssize_t length = pread(fd, told, sizeof told - 1, 0);
    std::istringstream in(std::string(told, length > 0 ? static_cast<std::size_t>(length) : 0));
    long teller = 0;
    std::string doing;
    // The note starts with its writer's process number and counts only when that is the present
    // holder. One left by a process that ended without clearing it is ignored.
    if (in >> teller && teller == *pid && std::getline(in >> std::ws, doing) && !doing.empty())
        holder += ": " + doing;
    return holder;
}

FolderLock::FolderLock(const fs::path& folder)
{
    const fs::path file = folder / kLockName;
    const RegisterModes modes = modesOf(folder);
    // O_EXCL tells a file made now, whose mode and group must be set, from one already there,
    // which is opened as it is. O_NOFOLLOW refuses a symbolic link in its place.
    fd_.reset(open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, modes.file));
    if (fd_) {
        // Made now: the register's mode whatever the umask, in a shared folder's group.
        struct stat st
        {
        };
        const bool shared = stat(folder.c_str(), &st) == 0 && modes.folder == kGroupModes.folder;
        if (shared && fchown(fd_.get(), static_cast<uid_t>(-1), st.st_gid) != 0)
            fchmod(fd_.get(), kOwnerModes.file); // the group could not be given: the owner's alone
        else
            fchmod(fd_.get(), modes.file);
    } else if (errno == EEXIST) {
        fd_.reset(open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    }
    if (!fd_) {
        error_ = std::strerror(errno);
        return;
    }
    if (flock(fd_.get(), LOCK_EX | LOCK_NB) == 0)
        return;
    waitForTheLock(folder);
}

// Another process holds the lock: wait for it a while, saying who holds it.
void FolderLock::waitForTheLock(const fs::path& folder)
{
    const std::chrono::milliseconds wait = folderLockWait();
    const std::string holder = lockHolder(fd_.get());
    logEntry("Теку реєстру " + folder.string() + " замкнув " +
             (holder.empty() ? "інший процес" : holder) + "; чекаю до " + secondsText(wait) +
             ", доки її звільнять");
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Polled rather than left to a blocking flock, which has no time limit. With a wait of zero
    // the loop does not run and the lock is given up at once.
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
            logEntry("Теку реєстру " + folder.string() + " звільнено");
            return;
        }
    }
    // Asked again because the lock may have changed hands during the wait; if nobody is found now,
    // the holder seen at the start is named.
    const std::string still = lockHolder(fd_.get());
    // Must be set before unlock(), which would otherwise erase the note of the process that does
    // hold the lock.
    heldElsewhere_ = true;
    error_ = "Теку реєстру " + folder.string() + " понад " + secondsText(wait) + " тримає " +
             (still.empty() ? holder.empty() ? "інший процес" : holder : still) +
             "; реєстр не відкрито, спробуйте пізніше.";
    unlock();
}

FolderLock::~FolderLock()
{
    unlock();
}

void FolderLock::unlock()
{
    // Makes a second call harmless, as when the destructor follows an explicit unlock().
    if (!fd_)
        return;
    // What this process told a waiter it does is over (see tellLockHolder).
    struct stat st
    {
    };
    // Cleared while the lock is still held; after the release this could wipe out the next
    // holder's note.
    if (!heldElsewhere_ && fstat(fd_.get(), &st) == 0 && st.st_size > 0) [[maybe_unused]]
        const int cleared = ftruncate(fd_.get(), 0);
    // Closing this descriptor frees the flock unless a tool that inherited it is still running, in
    // which case the lock lasts until that one is closed too.
    fd_.reset();
}

} // namespace nakazy::detail
