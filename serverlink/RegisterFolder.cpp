/*
 * Decides which register a program works on and builds one on disk where it is missing. A global
 * directory named in the environment is taken as it stands; otherwise the default folder is used
 * and filled. Filling goes in a fixed order: GT.M's environment, the folder, a lock inside it,
 * then the files. Because the files are looked at under the lock, a process that had to wait finds
 * what the first one made and skips those steps. Failures come back as text, and an empty string
 * means success.
 */
#include "RegisterFolder.h"

#include "GtmEnvironment.h"
#include "GtmTools.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace nakazy {

namespace fs = std::filesystem;

namespace {

const std::string kGlobalDirectoryName = "nakazy.gld";
const std::string kDatabaseName = "nakazy.dat";
const std::string kJournalName = "nakazy.mjl";

std::string envOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return value && *value ? value : fallback;
}

bool hasControlCharacter(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// Makes the parts of a register that are missing. An existing database is never made
// anew: it holds the orders, and a lost journal or global directory is no reason to drop them.
std::string completeRegister(const fs::path& folder)
{
    const std::string globalDirectory = (folder / kGlobalDirectoryName).string();
    const std::string database = (folder / kDatabaseName).string();
    const std::string journal = (folder / kJournalName).string();
    const std::string& dist = gtmDistFolder();

    // The order matters: mupip finds the database through the global directory, so that file has
    // to exist before the two steps below.
    if (!fs::exists(globalDirectory)) {
        // The file name goes last: GDE takes the rest of the line as the name.
        const std::string gdeCommands =
            "change -segment DEFAULT -block_size=4096 -file_name=" + database +
            "\n"
            "change -region DEFAULT -record_size=1048576 -key_size=1019\n"
            "exit\n";
        if (auto error =
                detail::runGtmTool({dist + "/mumps", "-run", "GDE"}, gdeCommands, globalDirectory);
            !error.empty())
            return error;
    }
    if (!fs::exists(database))
        if (auto error = detail::runGtmTool({dist + "/mupip", "create"}, "", globalDirectory);
            !error.empty())
            return error;
    if (fs::exists(journal))
        return {};
    return detail::runGtmTool(
        {dist + "/mupip", "set", "-journal=enable,on,before,file=" + journal, "-region", "DEFAULT"},
        "", globalDirectory);
}

// Held for the life of the object: one process at a time makes a register in a folder.
class FolderLock
{
public:
    // O_CLOEXEC keeps the descriptor out of programs started later, which could otherwise hold the
    // lock after this object is gone.
    explicit FolderLock(const fs::path& folder)
        : fd_(open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        // flock blocks until the lock is free; a signal can break the wait, so EINTR tries again.
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock()
    {
        // Closing the descriptor gives up the lock; the .lock file itself stays in the folder.
        if (fd_ >= 0)
            close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_;
};

} // namespace

std::string defaultRegisterFolder()
{
    // With XDG_DATA_HOME unset and HOME=/home/u the result is /home/u/.local/share/nakazy/USER.
    const std::string dataHome = envOr("XDG_DATA_HOME", envOr("HOME", ".") + "/.local/share");
    return dataHome + "/nakazy/" + kNamespace;
}

std::string globalDirectoryIn(const std::string& folder)
{
    return (fs::path(folder) / kGlobalDirectoryName).string();
}

std::string ensureRegister(const std::string& folder)
{
    if (std::string report = prepareGtmEnvironment(); !report.empty())
        return report;
    // The folder becomes part of the line-by-line GDE input, where a newline would end the command
    // early.
    if (hasControlCharacter(folder))
        return "Назва теки реєстру містить керівні символи: " + folder;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return "Не вдалося створити теку реєстру " + folder + ": " + error.message();
    FolderLock lock(folder);
    if (!lock.locked())
        return "Не вдалося відкрити теку реєстру " + folder + ": " + std::strerror(errno);
    if (std::string report = completeRegister(folder); !report.empty())
        return "Не вдалося створити реєстр у " + folder + ": " + report;
    return {};
}

LocalRegister openLocalRegister()
{
    if (const char* named = std::getenv("gtmgbldir"); named && *named)
        return {named, {}};
    const std::string folder = defaultRegisterFolder();
    // The path is filled in even when the report is not empty, so callers must look at the report
    // first.
    return {globalDirectoryIn(folder), ensureRegister(folder)};
}

} // namespace nakazy
