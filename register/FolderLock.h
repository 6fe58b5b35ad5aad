#pragma once

#include "base/UniqueFd.h"

#include <chrono>
#include <filesystem>
#include <string>

// The lock of a register's folder: one process at a time makes, checks, recovers or restores
// the register there, and one that waits is told who holds it and what it does.
namespace nakazy::detail {

// How long a process waits for the lock of a register folder that another holds: 30 s unless
// the program sets another time.
void setFolderLockWait(std::chrono::milliseconds wait);
std::chrono::milliseconds folderLockWait();

// Held for the life of the object. The lock file (kLockName) is made with the register's file
// mode. While another process holds it, the log says which (and what it told it is doing, see
// tellLockHolder), and after folderLockWait() the lock is given up: not locked, and error()
// says who holds it.
class FolderLock
{
public:
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool locked() const { return static_cast<bool>(fd_); }
    // The lock's descriptor, for a tool that must hold it as long as it runs.
    int descriptor() const { return fd_.get(); }
    // The error of opening the lock file when it could not be had.
    const std::string& error() const { return error_; }
    // Whether the lock was not had because another process held it all the time waited.
    bool heldElsewhere() const { return heldElsewhere_; }
    void unlock();

private:
    void waitForTheLock(const std::filesystem::path& folder);

    UniqueFd fd_;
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
