/*
 * Finds the register this process works on, makes its missing parts and checks it before GT.M
 * opens it. findRegisterPlace picks the folder; openLocalRegister then goes one of two ways: a
 * folder that gtmgbldir does not name passes through openRegisterIn and prepareFolder, which may
 * create files, while one named by gtmgbldir is only checked. Both ways end in checkAtStart under
 * the folder's lock, which leaves in LocalRegister::startLock so that it outlives the call.
 * Failures travel as text in `report` or Status, and the folder chosen for the process is the one
 * piece of state kept between calls.
 */
#include "Opening.h"

#include "Capacity.h"
#include "FolderLock.h"
#include "Layout.h"
#include "Making.h"
#include "Ownership.h"
#include "Recovery.h"
#include "gtm/Environment.h"
#include "gtm/Tools.h"
#include "log/Log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nakazy {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// Lies in the register's own folder, so the rename to the final name stays within one file system.
// registerMade and the lost-database check do not look for this name, so a leftover is not taken
// for a register.
const char* kNewGlobalDirectoryName = "nakazy-new.gld";

// The folder's name is written into a line of GDE's input (makeGlobalDirectory): a newline in it
// would end that command early and make the rest of the name a command of its own.
bool hasControlCharacter(const std::string& text)
{
    // Unsigned, because the bytes of Cyrillic letters in UTF-8 are 0x80 and above: as signed chars
    // they would be negative and count as below 0x20.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// A relative value counts as unset, since the folder it means would change with the directory the
// program is started from.
std::optional<std::string> absoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return value;
    return std::nullopt;
}

std::optional<std::string> accountHome()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/')
        return std::nullopt;
    // Copied into a string of its own: pw_dir points into `buffer`, which ends with this function.
    return std::string(found->pw_dir);
}

// The group a shared register is given, or why it cannot be.
struct Group
{
    // Empty together with an empty `report` when no group was asked for; a caller therefore tests
    // `report`, not `id`, for failure.
    std::optional<gid_t> id;
    std::string report;
};

Group groupNamed(const std::string& name)
{
    if (name.empty())
        return {};
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {std::nullopt, "Групи «" + name + "» на цій машині немає."};
    return {found->gr_gid, {}};
}

std::string& chosenFolder()
{
    static std::string folder;
    return folder;
}

// Resolved against the current directory at the time of the call, so a later change of directory
// does not move the register. The tidying is by text alone: "/srv/a/../b" becomes "/srv/b" without
// looking at links.
std::string absoluteFolder(const std::string& folderName)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(folderName, error).lexically_normal();
    return error ? folderName : absolute.string();
}

} // namespace

namespace detail {

Status setMode(const fs::path& path, mode_t mode, std::optional<gid_t> group)
{
    // The group goes first, so that the group's rights in `mode` are not opened to the former
    // group meanwhile, and because chmod by an ordinary user can drop the set-group-ID bit while
    // the group is not one of his. The owner -1 leaves the owner as he is.
    if (group && chown(path.c_str(), static_cast<uid_t>(-1), *group) != 0)
        return Status::failed("Не вдалося віддати " + path.string() +
                              " групі: " + std::strerror(errno));
    if (chmod(path.c_str(), mode) != 0)
        return Status::failed("Не вдалося змінити права " + path.string() + ": " +
                              std::strerror(errno));
    return Status::done();
}

// Walks down from the root and sets modes only on folders it made itself. For /srv/a/reg with only
// /srv present and no group, `a` gets 0700 and `reg` gets modes.folder; with a group, `a` gets
// 0750.
Status makeFolders(const fs::path& folder, const RegisterModes& modes, std::optional<gid_t> group)
{
    fs::path path;
    for (const fs::path& part : folder) {
        path /= part;
        // Trying mkdir and accepting EEXIST, instead of asking first, lets two processes start at
        // once: the folder's lock cannot guard this step, as the folder may not exist yet. Each
        // new folder is the owner's alone until setMode opens it.
        if (mkdir(path.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return Status::failed("Не вдалося створити теку " + path.string() + ": " +
                                  std::strerror(errno));
        }
        const bool own = path == folder;
        const mode_t mode = own ? modes.folder : (group ? 0750 : 0700);
        if (Status moded = setMode(path, mode, group); !moded)
            return moded;
    }
    return Status::done();
}

bool anyJournal(const fs::path& folder)
{
    std::error_code error;
    // Older generations count too: they show that a register was here even when the current
    // journal is gone.
    return fs::exists(folder / kJournalName, error) || !journalGenerations(folder).empty();
}

} // namespace detail

namespace {

std::string missingDatabaseReport(const fs::path& folder)
{
    return "Файл даних реєстру " + (folder / kDatabaseName).string() +
           " відсутній, хоча журнал чи каталог глобалів реєстру в теці є; нового порожнього " +
           "реєстру не створено, нічого не змінено. Поверніть файл на місце або відновіть " +
           "реєстр із резервної копії: nakazy-cli restore ТЕКА_КОПІЇ.";
}

// The global directory, written under another name and renamed when whole: a global
// directory in the folder always belongs to a register that was made.
Status makeGlobalDirectory(const fs::path& folder, const RegisterModes& modes,
                           std::optional<gid_t> group)
{
    const fs::path made = folder / kNewGlobalDirectoryName;
    std::error_code ignored;
    fs::remove(made, ignored); // left by a start that was cut short
    // The file name goes last: GDE takes the rest of the line as the name.
    const std::string gdeCommands =
        "change -segment DEFAULT -block_size=4096 -global_buffer_count=" +
        std::to_string(kGlobalBuffers) + " -file_name=" + (folder / kDatabaseName).string() +
        "\n"
        "change -region DEFAULT -record_size=1048576 -key_size=1019\n"
        "exit\n";
    if (Status gde = runGtmTool({gtmTool("mumps"), "-run", "GDE"}, gdeCommands, made.string());
        !gde)
        return gde;
    // Done before the rename, so that the file has its final mode and group from the moment it
    // bears its final name.
    if (Status moded = setMode(made, modes.file, group); !moded)
        return moded;
    std::error_code error;
    fs::rename(made, folder / kGlobalDirectoryName, error);
    if (error)
        return Status::failed("Не вдалося перейменувати " + made.string() + ": " + error.message());
    return Status::done();
}

} // namespace

namespace detail {

// Each tool needs what the step before made: `mupip create` takes the database's name and sizes
// from the global directory, and `mupip set` needs a database to journal. The caller must first
// have ruled out a lost database, as prepareFolder does: here a missing one is simply created,
// even beside an old global directory or journal.
Status completeRegister(const fs::path& folder, const RegisterModes& modes,
                        std::optional<gid_t> group)
{
    const fs::path globalDirectory = folder / kGlobalDirectoryName;
    const fs::path database = folder / kDatabaseName;
    const fs::path journal = folder / kJournalName;
    if (!fs::exists(globalDirectory))
        if (Status made = makeGlobalDirectory(folder, modes, group); !made)
            return made;
    if (!fs::exists(database)) {
        if (Status created = runGtmTool({gtmTool("mupip"), "create"}, "", globalDirectory.string());
            !created)
            return created;
        // Before the journal is made: GT.M gives every journal the database's mode.
        if (Status moded = setMode(database, modes.file, group); !moded)
            return moded;
    }
    // Only the file's presence is looked at, not whether journaling is on.
    if (fs::exists(journal))
        return Status::done();
    return runGtmTool({gtmTool("mupip"), "set", journalOnOption(journal), "-region", "DEFAULT"}, "",
                      globalDirectory.string());
}

// Goes by the name alone and does not look at the disk: "/srv/reg/nakazy.gld" gives "/srv/reg",
// "/srv/reg/other.gld" gives "".
std::string folderOfNamed(const std::string& globalDirectory)
{
    std::error_code error;
    const fs::path path = fs::absolute(globalDirectory, error);
    if (error || path.filename() != kGlobalDirectoryName)
        return {};
    return path.parent_path().string();
}

std::optional<gid_t> groupOfShared(const fs::path& folder)
{
    struct stat st
    {
    };
    if (modesOf(folder).folder != kGroupModes.folder || stat(folder.c_str(), &st) != 0)
        return std::nullopt;
    return st.st_gid;
}

} // namespace detail

namespace {

// Makes `folder` and the parts of its register that are missing, and hands back the folder's
// lock, taken before anything in the folder is looked at. An existing folder keeps its own
// sharing: the files made in it follow the folder.
Status prepareFolder(const std::string& folderName, const RegisterSharing& sharing,
                     std::shared_ptr<FolderLock>& lock)
{
    if (Status gtm = prepareGtmEnvironment(); !gtm)
        return gtm;
    if (hasControlCharacter(folderName))
        return Status::failed("Назва теки реєстру містить керівні символи: " + folderName);
    // Looked up before any folder is made, so a mistyped group name leaves nothing behind.
    const Group group = groupNamed(sharing.group);
    if (!group.report.empty())
        return Status::failed(group.report);
    std::error_code error;
    const fs::path folder = fs::absolute(folderName, error).lexically_normal();
    if (error)
        return Status::failed("Не вдалося визначити теку реєстру " + folderName + ": " +
                              error.message());
    if (Status made = makeFolders(folder, group.id ? kGroupModes : kOwnerModes, group.id); !made)
        return made;
    if (Status own = foreignRegisterReport(folder); !own)
        return own;
    lock = std::make_shared<FolderLock>(folder);
    if (lock->heldElsewhere())
        return Status::failed(lock->error());
    if (!lock->locked())
        return Status::failed("Не вдалося відкрити теку реєстру " + folder.string() + ": " +
                              lock->error());
    // Asked only under the lock: another process making the register has the global directory in
    // place before the database, which without the lock would look like a lost database. It also
    // has to come before completeRegister, which would create an empty one.
    if (!fs::exists(folder / kDatabaseName) &&
        (fs::exists(folder / kGlobalDirectoryName) || anyJournal(folder)))
        return Status::failed(missingDatabaseReport(folder));
    // The modes are read back from the folder, not taken from `sharing`: an existing folder of 700
    // gets files of 600 even when a group was asked for.
    if (Status made = completeRegister(folder, modesOf(folder), groupOfShared(folder)); !made)
        return Status::failed("Не вдалося створити реєстр у " + folder.string() + ": " +
                              made.why());
    return Status::done();
}

// GT.M opens a database only to write it: on a register this account may read but not write
// (another account's), every run would wait on gtmsecshr, which at last fails too. Such a
// register is refused before GT.M starts, as read-only, naming what cannot be written.
// Returns whether it was refused.
bool refuseUnwritable(LocalRegister& reg, const fs::path& folder)
{
    // The empty name stands for the folder itself, which must be writable and searchable because
    // new files, such as journal generations, are made in it. The global directory need only be
    // read.
    const std::pair<const char*, int> needs[] = {{kDatabaseName, R_OK | W_OK},
                                                 {kJournalName, R_OK | W_OK},
                                                 {kGlobalDirectoryName, R_OK},
                                                 {"", W_OK | X_OK}};
    for (const auto& [name, mode] : needs) {
        const fs::path path = *name ? folder / name : folder;
        // AT_EACCESS asks with the effective user and group, as opening the file would; plain
        // access() asks with the real ones. A missing file is no refusal here: the caller's other
        // checks deal with it.
        if (faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 || errno == ENOENT)
            continue;
        const char* right = (mode & W_OK) ? "запису" : "читання";
        reg.report = "Немає права " + std::string(right) + " до " + path.string() + " (" +
                     std::strerror(errno) + ") для цього користувача: GT.M відкриває реєстр " +
                     "лише з правом запису, тож реєстр у " + folder.string() + " не відкрито.";
        reg.reportKind = LinkFailure::readOnly;
        return true;
    }
    return false;
}

// The start's checks of a register folder, under its lock: the missing database, the modes,
// a crash. Fills in the register's report and notices.
void checkAtStart(LocalRegister& reg, const fs::path& folder, const FolderLock& lock)
{
    // Reached for a register that gtmgbldir names, where no prepareFolder has run before.
    if (!fs::exists(folder / kDatabaseName)) {
        if (fs::exists(folder / kGlobalDirectoryName) || anyJournal(folder))
            reg.report = missingDatabaseReport(folder);
        return; // GT.M says what else is wrong
    }
    // The openers ask this before the lock too, but only if the database existed then; this covers
    // one made or put there since.
    if (refuseUnwritable(reg, folder))
        return;
    // Files open to others are told and logged, but do not stop the start.
    if (const Status closed = exposureReport(folder); !closed) {
        logEntry(closed.why());
        reg.notices.push_back(closed.why());
    }
    // Comes before the room for writes is seen to, so that step meets a register already mended;
    // when recovery reports a failure, it is skipped.
    Recovery recovery = recoverIfCrashed(folder, reg.globalDirectory, lock.descriptor());
    if (!recovery.report.empty()) {
        reg.report = std::move(recovery.report);
        reg.reportKind = recovery.kind;
    } else if (!recovery.notice.empty())
        reg.notices.push_back(std::move(recovery.notice));
    // What this step returns is only logged: it neither fails the start nor reaches the notices.
    if (reg.report.empty())
        if (const std::string room =
                giveRoomForTheLongestWrite(folder, reg.globalDirectory, lock.descriptor());
            !room.empty())
            logEntry(room);
}

} // namespace

std::string defaultRegisterFolder()
{
    std::optional<std::string> dataHome = absoluteVariable("XDG_DATA_HOME");
    if (!dataHome) {
        std::optional<std::string> home = absoluteVariable("HOME");
        if (!home)
            home = accountHome();
        if (!home)
            return {};
        dataHome = *home + "/.local/share";
    }
    return (fs::path(*dataHome) / "nakazy" / kNamespace).lexically_normal().string();
}

std::string globalDirectoryIn(const std::string& folder)
{
    return (fs::path(folder) / kGlobalDirectoryName).string();
}

// The lock is let go on return and no crash check is made; opening the register afterwards takes
// the lock again and does the check.
Status ensureRegister(const std::string& folder, const RegisterSharing& sharing)
{
    std::shared_ptr<FolderLock> lock;
    return prepareFolder(folder, sharing, lock);
}

LocalRegister openRegisterIn(const std::string& folderName)
{
    const std::string folder = absoluteFolder(folderName);
    LocalRegister reg;
    reg.globalDirectory = globalDirectoryIn(folder);
    // Before prepareFolder, so that a register this account cannot write is reported as readOnly,
    // and not as a general failure to lock or complete it.
    if (fs::exists(fs::path(folder) / kDatabaseName) && refuseUnwritable(reg, folder))
        return reg;
    std::shared_ptr<FolderLock> lock;
    if (Status prepared = prepareFolder(folder, {}, lock); !prepared) {
        reg.report = prepared.why();
        return reg;
    }
    reg.folder = folder;
    checkAtStart(reg, folder, *lock);
    reg.startLock = std::move(lock);
    return reg;
}

void chooseRegisterFolder(const std::string& folder)
{
    // The empty name is kept apart, because it means "no choice" and must not be resolved as a
    // path.
    chosenFolder() = folder.empty() ? std::string() : absoluteFolder(folder);
}

bool registerFolderChosen()
{
    return !chosenFolder().empty();
}

RegisterPlace findRegisterPlace()
{
    RegisterPlace place;
    if (!chosenFolder().empty()) {
        place.folder = chosenFolder();
    } else if (const char* named = std::getenv("gtmgbldir"); named && *named) {
        // Kept just as the variable spells it. An empty gtmgbldir counts as unset and falls
        // through to the default folder.
        place.globalDirectory = named;
        place.folder = folderOfNamed(named);
        place.named = true;
        return place;
    } else if (place.folder = defaultRegisterFolder(); place.folder.empty()) {
        place.report = "Не вдалося визначити домашню теку користувача, де лежить реєстр: "
                       "задайте HOME або gtmgbldir.";
        return place;
    }
    place.globalDirectory = globalDirectoryIn(place.folder);
    return place;
}

// Takes no lock and changes nothing; a file that cannot be looked at counts as absent.
bool registerMade(const std::string& folderName)
{
    const fs::path folder(folderName);
    std::error_code error;
    return fs::exists(folder / kDatabaseName, error) ||
           fs::exists(folder / kGlobalDirectoryName, error) || anyJournal(folder);
}

LocalRegister openLocalRegister(RegisterMaking making)
{
    LocalRegister reg;
    if (const Status gtm = prepareGtmEnvironment(); !gtm) {
        reg.report = gtm.why();
        return reg;
    }
    const RegisterPlace place = findRegisterPlace();
    if (!place.report.empty()) {
        reg.report = place.report;
        return reg;
    }
    if (!place.named) {
        // Remains of a register are opened even for a command that only reads, so that
        // openRegisterIn reports a lost database instead of saying there is no register.
        if (making == RegisterMaking::onFirstUse || registerMade(place.folder))
            return openRegisterIn(place.folder);
        reg.globalDirectory = place.globalDirectory;
        reg.report = "Реєстру в " + place.folder + " немає, а ця команда лише читає: нового " +
                     "реєстру не створено.";
        if (!registerFolderChosen() && fs::exists(kPackagedServerSettings))
            reg.report += std::string(" Реєстр сервера цієї машини: nakazy-cli --server-config ") +
                          kPackagedServerSettings + " КОМАНДА.";
        return reg;
    }
    reg.globalDirectory = place.globalDirectory;
    const std::string& folder = place.folder;
    if (folder.empty() || !fs::is_directory(folder))
        return reg; // another kind of global directory: GT.M alone reads it
    if (Status own = foreignRegisterReport(folder); !own) {
        reg.report = own.why();
        return reg;
    }
    if (fs::exists(fs::path(folder) / kDatabaseName) && refuseUnwritable(reg, folder))
        return reg;
    auto lock = std::make_shared<FolderLock>(folder);
    // A lock held by another process stops the start, since that process may be recovering the
    // register; a lock that cannot be taken for another reason does not, unlike in prepareFolder.
    if (lock->heldElsewhere()) {
        reg.report = lock->error();
        return reg;
    }
    if (!lock->locked()) {
        // A register whose lock this user cannot take, though he may write its files, is
        // still used as it is.
        logEntry("Теку реєстру " + folder + " не вдалося замкнути (" + lock->error() +
                 "): реєстр не перевірено після можливого збою.");
        // `folder` and `startLock` stay empty here, and checkAtStart is not run.
        return reg;
    }
    reg.folder = folder;
    checkAtStart(reg, folder, *lock);
    reg.startLock = std::move(lock);
    return reg;
}

} // namespace nakazy
