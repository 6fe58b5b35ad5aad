/*
 * Tells who may use a register folder and whether a process has its database open, and lets
 * processes take turns in it. Use is judged from the ids in the database header, at offsets read
 * once a process from GT.M's release, joined with the kernel's attach counts; when these leave a
 * doubt, `mupip ftok` gives the key of a further semaphore and the semaphores decide. The folder
 * lock is a flock on a file whose text says what the holder is doing, for waiters to read. The
 * ownership and mode checks report and change nothing.
 */
#include "Layout.h"

#include "gtm/Environment.h"
#include "gtm/Tools.h"
#include "log/Log.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace nakazy::detail {

namespace fs = std::filesystem;

namespace {

// The journal's name and an underscore: it must change together with kJournalName, or
// journalGenerations finds no older files.
constexpr std::string_view kGenerationPrefix = "nakazy.mjl_";

// Follows symbolic links, unlike the lstat calls of foreignRegisterReport. Any failure gives
// nothing, not just a missing file.
std::optional<struct stat> statOf(const fs::path& path)
{
    struct stat st
    {
    };
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return st;
}

// rwxr-x--- as ls shows it.
std::string modeText(mode_t mode)
{
    std::string text = "rwxrwxrwx";
    // 0400 shifted right by 0 to 8 walks from the owner's read bit to the others' execute bit, in
    // the order of the letters: 0640 becomes rw-r-----.
    for (int bit = 0; bit < 9; ++bit)
        if (!(mode & (0400u >> bit)))
            text[static_cast<std::size_t>(bit)] = '-';
    return text;
}

// Empty text is refused, so a generation's name that ends in a bare "_" is no generation.
bool allDigits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// GT.M's time stamp of a generation and its "_N", or nothing for another name.
std::optional<std::pair<std::string, long>> generationOrder(const std::string& name)
{
    if (!name.starts_with(kGenerationPrefix))
        return std::nullopt;
    const std::string_view rest = std::string_view(name).substr(kGenerationPrefix.size());
    const std::string_view stamp = rest.substr(0, 13);
    // The length is checked before rest.substr(13) below, which would throw on a shorter name.
    if (stamp.size() != 13 || !allDigits(stamp))
        return std::nullopt;
    const std::string_view suffix = rest.substr(13);
    // No suffix counts as -1, which sorts before _0 and _1 of the same second.
    if (suffix.empty())
        return std::pair{std::string(stamp), -1L};
    // An underscore and at most nine digits: a number that long fits a long, so std::stol cannot
    // throw for its range.
    if (suffix[0] != '_' || !allDigits(suffix.substr(1)) || suffix.size() > 10)
        return std::nullopt;
    return std::pair{std::string(stamp), std::stol(std::string(suffix.substr(1)))};
}

// The first number of a column of `mupip ftok`'s table ("  98319 [0x0001800f] ").
std::optional<long> firstNumber(const std::string& column)
{
    std::istringstream in(column);
    long value = 0;
    if (in >> value)
        return value;
    return std::nullopt;
}

// The number of processes attached to shared memory segment `id`, or nothing when the system
// holds no such segment.
std::optional<long> attachedProcesses(long id)
{
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line); // the column names: key shmid perms size cpid lpid nattch ...
    while (std::getline(table, line)) {
        std::istringstream in(line);
        // The columns are read in order just to reach nattch. perms is printed in octal and read
        // here as decimal, which does no harm as its value is not used.
        long key = 0, shmid = 0, perms = 0, size = 0, cpid = 0, lpid = 0, nattch = 0;
        if (in >> key >> shmid >> perms >> size >> cpid >> lpid >> nattch && shmid == id)
            return nattch;
    }
    return std::nullopt;
}

// The label a database file of GT.M begins with, its format's version left out.
constexpr std::string_view kDatabaseLabel = "GDSDYNUNX";

// Where the database header keeps the semaphore and shared memory ids, as GT.M's release
// lists its own structures (GTMDefinedTypesInitRelease.m beside the tools): nothing when it
// does not list them.
struct IdOffsets
{
    // Byte offsets from the start of the database file, handed to pread as they are. Without these
    // two readIdOffsets gives nothing at all; without one of the optional ones below, only
    // headerRoom has no answer.
    off_t semaphore = 0;
    off_t memory = 0;
    // The global buffers and the journal's switch limit, when the release lists them.
    std::optional<off_t> buffers;
    std::optional<off_t> switchLimit;
    std::optional<off_t> journalState;
};

// The offset the release's list gives for `field` of the header ("sgmnt_data.semid").
std::optional<off_t> fieldOffset(std::string_view list, std::string_view field)
{
    // The quotes are part of what is sought, so that a field whose name merely begins or ends with
    // this one does not match.
    const std::string named = "=\"" + std::string(field) + "\"";
    // memmem: the name's first character begins every line's value, which a plain find stops at
    const void* found = memmem(list.data(), list.size(), named.data(), named.size());
    if (!found)
        return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - list.data());
    // The field's next line: Set gtmtypes("sgmnt_data",N,"off")=OFFSET
    constexpr std::string_view kOffset = ",\"off\")=";
    // The offset must stand before the end of the line after the field's. Otherwise a field listed
    // without an offset would take the number of a later field, and the header would be read at
    // the wrong place.
    const std::size_t lineEnd = list.find('\n', at);
    const std::size_t offset = list.find(kOffset, at);
    if (lineEnd == std::string_view::npos || offset == std::string_view::npos ||
        list.find('\n', lineEnd + 1) < offset)
        return std::nullopt;
    off_t value = 0;
    const char* first = list.data() + offset + kOffset.size();
    // The end of the list is passed because mapped text has no closing zero; reading stops at the
    // first character that is no digit.
    const auto [end, error] = std::from_chars(first, list.data() + list.size(), value);
    if (error != std::errc() || end == first)
        return std::nullopt;
    return value;
}

// Maps the release's list and searches it five times in place, without copying it. The offsets are
// plain numbers by the time of the munmap, after which `list` must not be used.
std::optional<IdOffsets> readIdOffsets()
{
    const std::string file = gtmDistFolder() + "/GTMDefinedTypesInitRelease.m";
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st
    {
    };
    // mmap refuses a length of zero, so an empty file is sent the same way as a failed mapping.
    void* mapped =
        fstat(fd, &st) == 0 && st.st_size > 0
            ? mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
            : MAP_FAILED;
    // The mapping outlives its descriptor, so this close serves both the good and the failed case.
    close(fd);
    if (mapped == MAP_FAILED)
        return std::nullopt;
    const std::string_view list(static_cast<const char*>(mapped),
                                static_cast<std::size_t>(st.st_size));
    const std::optional<off_t> semaphore = fieldOffset(list, "sgmnt_data.semid");
    const std::optional<off_t> memory = fieldOffset(list, "sgmnt_data.shmid");
    const std::optional<off_t> buffers = fieldOffset(list, "sgmnt_data.n_bts");
    const std::optional<off_t> switchLimit = fieldOffset(list, "sgmnt_data.autoswitchlimit");
    const std::optional<off_t> journalState = fieldOffset(list, "sgmnt_data.jnl_state");
    munmap(mapped, static_cast<std::size_t>(st.st_size));
    if (!semaphore || !memory)
        return std::nullopt;
    return IdOffsets{*semaphore, *memory, buffers, switchLimit, journalState};
}

// Read once a process: the release does not change under it.
const std::optional<IdOffsets>& headerIdOffsets()
{
    // A failure is kept as well: if the list could not be read the first time, registerUse goes
    // through `mupip ftok` for the rest of the process's life.
    static const std::optional<IdOffsets> offsets = readIdOffsets();
    return offsets;
}

// A short read counts as a failure, so a file cut off before a field never yields a half-filled
// value.
bool preadWhole(int fd, void* into, std::size_t size, off_t at)
{
    return pread(fd, into, size, at) == static_cast<ssize_t>(size);
}
} // namespace

std::string journalOnOption(const fs::path& journal)
{
    // With /r/nakazy.mjl this gives
    // -journal=enable,on,before,autoswitchlimit=65536,file=/r/nakazy.mjl; without a path the file
    // part is left out.
    std::string option =
        "-journal=enable,on,before,autoswitchlimit=" + std::to_string(kJournalSwitchBlocks);
    if (!journal.empty())
        option += ",file=" + journal.string();
    return option;
}

RegisterModes modesOf(const fs::path& folder)
{
    // All three group bits are needed: 02770 makes a shared register, 0750 the owner's alone. A
    // folder that cannot be looked at gets the stricter modes.
    const auto st = statOf(folder);
    return st && (st->st_mode & S_IRWXG) == S_IRWXG ? kGroupModes : kOwnerModes;
}

std::string exposureReport(const fs::path& folder)
{
    const RegisterModes modes = modesOf(folder);
    std::vector<std::pair<std::string, fs::path>> parts{{"тека", folder}};
    for (const char* name : {kGlobalDirectoryName, kDatabaseName, kJournalName})
        parts.emplace_back(name, folder / name);
    for (const fs::path& generation : journalGenerations(folder))
        parts.emplace_back(generation.filename().string(), generation);

    std::string exposed;
    for (const auto& [name, path] : parts) {
        const auto st = statOf(path);
        if (!st)
            continue;
        // The mask drops the setgid bit of 02770, leaving the nine permission bits to compare.
        const mode_t allowed = (path == folder ? modes.folder : modes.file) & 0777;
        const mode_t mode = st->st_mode & 0777;
        // Only bits beyond the allowed ones count. A file of 0644 where 0600 is allowed leaves
        // 0044 and is reported; one of 0400 leaves nothing and passes, being stricter.
        if ((mode & ~allowed) == 0)
            continue;
        exposed += exposed.empty() ? "" : ", ";
        exposed += name + " (" + modeText(mode) + ")";
    }
    if (exposed.empty())
        return {};
    const bool shared = modes.folder == kGroupModes.folder;
    return "Реєстр у " + folder.string() + " відкритий для інших користувачів машини: " + exposed +
           "; права не змінено, обмежте їх самі: chmod " + (shared ? "2770" : "700") +
           " на теку, chmod " + (shared ? "660" : "600") + " на її файли nakazy.*.";
}

namespace {

bool memberOf(gid_t group)
{
    // The effective group is asked for apart, since getgroups need not list it.
    if (getegid() == group)
        return true;
    // Called with 0, getgroups only counts; the second call fills the list. If the two counts
    // differ, the account is taken as no member.
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    return count > 0 && getgroups(count, groups.data()) == count &&
           std::find(groups.begin(), groups.end(), group) != groups.end();
}

std::string groupName(gid_t id)
{
    // An entry too long for this buffer makes the lookup fail, and the number is given in place of
    // the name.
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(id);
}

// The register as its folder has it: the owner's alone, or shared by the folder's group.
struct RegisterOwnership
{
    bool shared;
    uid_t owner;
    gid_t group;
};

// What makes one part of the register another account's, "" when nothing does.
std::string foreignPart(const std::string& name, const struct stat& st, bool isFolder,
                        const RegisterOwnership& reg)
{
    const std::string whose = isFolder ? "теки" : name;
    // Tested first because a link's own owner and mode say nothing of what it points to. The tests
    // end at the first finding, so a part is named once, with one reason.
    if (S_ISLNK(st.st_mode))
        return name + " — символьне посилання";
    // The folder must be the account's own or, when shared, belong to a group the account is in. A
    // shared register's files may have any owner, because each member's process makes files under
    // its own account.
    const bool ownedRight = isFolder ? st.st_uid == geteuid() || (reg.shared && memberOf(st.st_gid))
                                     : reg.shared || st.st_uid == geteuid();
    if (!ownedRight)
        return name + " належить користувачеві " + accountName(st.st_uid);
    if (st.st_mode & S_IWOTH)
        return "до " + whose + " можуть писати всі (" + modeText(st.st_mode & 0777) + ")";
    // Group writing passes just when the register is shared and the file has the folder's group:
    // with a folder of group 100, a 0660 file of group 100 is fine and one of group 200 is
    // reported.
    if ((st.st_mode & S_IWGRP) && !(reg.shared && st.st_gid == reg.group))
        return "до " + whose + " може писати група " + groupName(st.st_gid) + " (" +
               modeText(st.st_mode & 0777) + ")";
    return {};
}

} // namespace

std::string accountName(uid_t account)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // An account with no entry is no error to getpwuid_r: it returns 0 and leaves `found` null, so
    // both are tested.
    if (getpwuid_r(account, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(account);
}

std::string foreignRegisterReport(const fs::path& folder)
{
    struct stat st
    {
    };
    if (lstat(folder.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)))
        return {}; // what is missing is told by the start's other checks
    // Copied out before the loop below reuses `st` for the files, which are all judged against the
    // folder's group and sharing.
    const RegisterOwnership reg{(st.st_mode & S_IRWXG) == S_IRWXG, st.st_uid, st.st_gid};
    std::vector<std::string> wrong;
    if (std::string part = foreignPart("тека", st, true, reg); !part.empty())
        wrong.push_back(std::move(part));
    std::vector<fs::path> files;
    // A linked folder is refused for the link alone; its files are not looked at.
    if (!S_ISLNK(st.st_mode)) {
        for (const char* name : {kGlobalDirectoryName, kDatabaseName, kJournalName, kLockName})
            files.push_back(folder / name);
        for (fs::path& generation : journalGenerations(folder))
            files.push_back(std::move(generation));
    }
    // lstat, so that a link is seen itself and not its target. Files that do not exist are passed
    // over.
    for (const fs::path& file : files)
        if (lstat(file.c_str(), &st) == 0)
            if (std::string part = foreignPart(file.filename().string(), st, false, reg);
                !part.empty())
                wrong.push_back(std::move(part));
    if (wrong.empty())
        return {};
    std::string list;
    for (const std::string& part : wrong)
        list += (list.empty() ? "" : "; ") + part;
    return "Реєстр у " + folder.string() + " не відкрито: він не лише ваш (" + list +
           "). Тека реєстру та її файли мають бути справжніми, не посиланнями, належати вам і " +
           "давати писати лише вам (у спільному реєстрі — ще його групі): перенесіть реєстр у " +
           "свою теку або виправте власника й права (chown, chmod 700 на теку, 600 на файли).";
}

// Sorts by stamp, then by the number after it. The stamps all have 13 digits, so their order as
// text is their order as numbers, while _9 comes before _10 because the suffix is compared as a
// number. A folder that cannot be opened gives an empty list.
std::vector<fs::path> journalGenerations(const fs::path& folder)
{
    std::vector<std::pair<std::pair<std::string, long>, fs::path>> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (auto order = generationOrder(entry.path().filename().string()))
            found.emplace_back(std::move(*order), entry.path());
    std::sort(found.begin(), found.end());
    std::vector<fs::path> generations;
    for (auto& [order, path] : found)
        generations.push_back(std::move(path));
    return generations;
}

std::optional<HeaderIds> headerIds(const fs::path& folder)
{
    const std::optional<IdOffsets> offsets = headerIdOffsets();
    if (!offsets)
        return std::nullopt;
    const int fd = open((folder / kDatabaseName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::array<char, kDatabaseLabel.size()> label{};
    std::int32_t semaphore = -1, memory = -1;
    // The label is read along with the ids, so that numbers found at these offsets in some other
    // file are never taken for ids.
    const bool read = preadWhole(fd, label.data(), label.size(), 0) &&
                      preadWhole(fd, &semaphore, sizeof semaphore, offsets->semaphore) &&
                      preadWhole(fd, &memory, sizeof memory, offsets->memory);
    close(fd);
    if (!read || std::string_view(label.data(), label.size()) != kDatabaseLabel)
        return std::nullopt;
    return HeaderIds{semaphore, memory};
}

std::optional<HeaderRoom> headerRoom(const fs::path& folder)
{
    const std::optional<IdOffsets>& offsets = headerIdOffsets();
    // All three offsets are needed: a missing one gives no answer rather than a zero, which
    // giveRoomForTheLongestWrite would take for a shortage.
    if (!offsets || !offsets->buffers || !offsets->switchLimit || !offsets->journalState)
        return std::nullopt;
    const int fd = open((folder / kDatabaseName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::array<char, kDatabaseLabel.size()> label{};
    std::int32_t buffers = 0;
    std::uint32_t switchLimit = 0;
    std::int32_t journalState = 0;
    const bool read = preadWhole(fd, label.data(), label.size(), 0) &&
                      preadWhole(fd, &buffers, sizeof buffers, *offsets->buffers) &&
                      preadWhole(fd, &switchLimit, sizeof switchLimit, *offsets->switchLimit) &&
                      preadWhole(fd, &journalState, sizeof journalState, *offsets->journalState);
    close(fd);
    if (!read || std::string_view(label.data(), label.size()) != kDatabaseLabel)
        return std::nullopt;
    // Only the state 2 counts as on; every other value is taken as off, and such a journal is then
    // left as it is.
    return HeaderRoom{buffers, static_cast<long>(switchLimit), journalState == 2};
}

bool isDatabaseFile(const fs::path& file)
{
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::array<char, kDatabaseLabel.size()> label{};
    const bool read = preadWhole(fd, label.data(), label.size(), 0);
    close(fd);
    return read && std::string_view(label.data(), label.size()) == kDatabaseLabel;
}

std::optional<RegisterIpc> registerIpc(const fs::path& folder, const std::string& globalDirectory)
{
    const fs::path database = folder / kDatabaseName;
    if (!fs::is_regular_file(database))
        return std::nullopt;
    const GtmToolRun ftok =
        runGtmToolFor({gtmTool("mupip"), "ftok", database.string()}, "", globalDirectory);
    // The text is searched as well as the exit status tested, so a file the tool refuses only in
    // words also gives nothing.
    if (!ftok.succeeded() || ftok.output.find("is not a database file") != std::string::npos)
        return std::nullopt;
    // The table's last line: "nakazy.dat :: SEMID [..] :: SHMID [..] :: KEY [..] :: FILEID".
    std::istringstream lines(ftok.output);
    std::string line, row;
    // Each row with "::" replaces the one before, so a heading row is dropped and the database's
    // row, the last, remains.
    while (std::getline(lines, line))
        if (line.find("::") != std::string::npos)
            row = line;
    std::vector<std::string> columns;
    for (std::size_t start = 0;;) {
        const std::size_t end = row.find("::", start);
        // For the last column `end` is npos, and the count that results reaches past the end,
        // which substr cuts to what is left.
        columns.push_back(row.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    // Also refuses output without a table: an empty row splits into one empty column. Column 0 is
    // the file's name, so the ids are in columns 1 to 3.
    if (columns.size() < 4)
        return std::nullopt;
    const auto semaphore = firstNumber(columns[1]);
    const auto memory = firstNumber(columns[2]);
    const auto key = firstNumber(columns[3]);
    if (!semaphore || !memory || !key)
        return std::nullopt;
    return RegisterIpc{*semaphore, *memory, *key};
}

namespace {

// Whether a process holds one of the register's semaphores: one opening or closing the
// register (GT.M takes the first of each set then, with SEM_UNDO, so a killed process holds
// none), or counted in the database's. Between a closing process's detaching from the shared
// memory and its removing it, the memory has nobody attached and yet no crash left it.
bool semaphoreHeld(const RegisterIpc& ipc)
{
    const auto held = [](int id, int count) {
        // For a set that is gone semctl returns -1, which counts as not held.
        for (int number = 0; number < count; ++number)
            if (semctl(id, number, GETVAL) > 0)
                return true;
        return false;
    };
    if (ipc.semaphore != -1 && held(static_cast<int>(ipc.semaphore), 2))
        return true;
    // A size of 0 without IPC_CREAT only finds an existing set, so asking never makes a semaphore
    // of its own.
    const int ftok = ipc.key == -1 ? -1 : semget(static_cast<key_t>(ipc.key), 0, 0);
    return ftok >= 0 && held(ftok, 1);
}

bool processesAttached(long memory)
{
    // An id of -1, a segment the system no longer has (after a reboot) and a segment with a count
    // of 0 all mean that nobody is attached.
    const auto attached = memory == -1 ? std::nullopt : attachedProcesses(memory);
    return attached && *attached > 0;
}

// A cleanly closed register passes this test too, having no memory and normally no semaphore held.
// registerUse therefore rules out the pair of -1 ids before it asks.
bool leftByACrash(const RegisterIpc& ipc)
{
    return !processesAttached(ipc.memory) && !semaphoreHeld(ipc);
}

} // namespace

RegisterUse registerUse(const fs::path& folder, const std::string& globalDirectory)
{
    if (!headerIdOffsets()) { // a release whose header this program cannot place: GT.M's tool
        const std::optional<RegisterIpc> ipc = registerIpc(folder, globalDirectory);
        if (!ipc)
            return RegisterUse::Unknown;
        if (ipc->semaphore == -1 && ipc->memory == -1)
            return RegisterUse::Closed;
        return leftByACrash(*ipc) ? RegisterUse::Crashed : RegisterUse::InUse;
    }
    const std::optional<HeaderIds> ids = headerIds(folder);
    if (!ids)
        return RegisterUse::Unknown;
    if (ids->semaphore == -1 && ids->memory == -1)
        return RegisterUse::Closed;
    if (processesAttached(ids->memory))
        return RegisterUse::InUse;
    // Nobody attached: a crash left it, or a process is opening or closing it this moment. The
    // semaphores tell, and only GT.M's tool gives the key of the file's own.
    const std::optional<RegisterIpc> ipc = registerIpc(folder, globalDirectory);
    if (!ipc)
        return RegisterUse::Unknown;
    // Asked again because the ids are newer than those read from the header: a process that was
    // closing the register may have finished meanwhile, which is a clean close and no crash.
    if (ipc->semaphore == -1 && ipc->memory == -1)
        return RegisterUse::Closed;
    return leftByACrash(*ipc) ? RegisterUse::Crashed : RegisterUse::InUse;
}

std::string removeLeftIpc(const fs::path& folder, const std::string& globalDirectory)
{
    // The ids are fetched and the crash test made anew right before removing, not taken from an
    // earlier registerUse, since a process may have opened the register since then.
    const std::optional<RegisterIpc> ipc = registerIpc(folder, globalDirectory);
    if (!ipc || !leftByACrash(*ipc))
        return {};
    std::string removed;
    // Names an object only when the system did remove it, so the sentence for the log claims no
    // more than was done.
    const auto note = [&removed](bool done, const std::string& what) {
        if (done)
            removed += (removed.empty() ? "" : ", ") + what;
    };
    if (ipc->memory != -1)
        note(shmctl(static_cast<int>(ipc->memory), IPC_RMID, nullptr) == 0,
             "спільну пам'ять " + std::to_string(ipc->memory));
    if (ipc->semaphore != -1)
        note(semctl(static_cast<int>(ipc->semaphore), 0, IPC_RMID) == 0,
             "семафор " + std::to_string(ipc->semaphore));
    // The file's own semaphore is known by its key, not its id, so it is looked up first. 0 is a
    // valid id, hence the comparison with >= 0.
    if (const int ftok = ipc->key == -1 ? -1 : semget(static_cast<key_t>(ipc->key), 0, 0);
        ftok >= 0)
        note(semctl(ftok, 0, IPC_RMID) == 0,
             "семафор файлу (ключ " + std::to_string(ipc->key) + ")");
    return removed.empty() ? "" : "Вилучено залишене збоєм: " + removed + ".";
}

namespace {

// Atomic, so that one thread may set the wait while another begins to take a lock.
std::atomic<long long> lockWaitMilliseconds{30000};

std::string secondsText(std::chrono::milliseconds time)
{
    // Rounded up to whole seconds: 1500 ms is told as 2, and a wait of 1 ms as 1 rather than 0.
    return std::to_string((time.count() + 999) / 1000) + " с";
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
    // The form in which /proc/locks names a file: device numbers in two-digit hex and the inode in
    // decimal, so inode 1234 on device 8:1 is 08:01:1234.
    std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        // A holder's line reads "1: FLOCK ADVISORY WRITE 4242 08:01:1234 0 EOF". In a waiter's
        // line the words move on by one and `kind` is "->", so waiters are never taken for the
        // holder.
        std::string number, kind, advisory, access, pid, where;
        // A waiter's line has "->" after the number.
        if (in >> number >> kind >> advisory >> access >> pid >> where && kind == "FLOCK" &&
            where == file && allDigits(pid))
            return std::stol(pid);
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
    // The process number goes in front so that lockHolder can tell whether the text is the present
    // holder's: "4242 " and then what it does.
    const std::string text = doing.empty() ? "" : std::to_string(getpid()) + " " + doing + "\n";
    // Emptied first, or a shorter text would leave the tail of a longer one behind it. For an
    // empty `doing` this is all that happens.
    if (fd < 0 || ftruncate(fd, 0) != 0)
        return;
    [[maybe_unused]] const ssize_t written = pwrite(fd, text.data(), text.size(), 0);
}

// The kernel's lock table decides who the holder is; the lock file's text only adds to it.
std::string lockHolder(int fd)
{
    const std::optional<long> pid = flockHolder(fd);
    if (!pid)
        return {};
    std::string holder = "процес " + std::to_string(*pid);
    std::ifstream comm("/proc/" + std::to_string(*pid) + "/comm");
    if (std::string name; std::getline(comm, name) && !name.empty())
        holder += " (" + name + ")";
    char told[512];
    // pread leaves the descriptor's position alone. A failed read gives -1 and is treated as empty
    // text, so the holder is still named by process.
    const ssize_t length = pread(fd, told, sizeof told - 1, 0);
    std::istringstream in(std::string(told, length > 0 ? static_cast<std::size_t>(length) : 0));
    long teller = 0;
    std::string doing;
    // The text counts only when its number is the holder's: what a killed process left in the file
    // must not be told as the work of the one that holds the lock now.
    if (in >> teller && teller == *pid && std::getline(in >> std::ws, doing) && !doing.empty())
        holder += ": " + doing;
    return holder;
}

FolderLock::FolderLock(const fs::path& folder)
{
    const fs::path file = folder / kLockName;
    const RegisterModes modes = modesOf(folder);
    // O_EXCL shows whether this process made the file: only then are its group and mode set below,
    // and a file already there keeps its own. O_NOFOLLOW makes a symbolic link in its place fail.
    fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, modes.file);
    if (fd_ >= 0) {
        // Made now: the register's mode whatever the umask, in a shared folder's group.
        const auto st = statOf(folder);
        const bool shared = st && modes.folder == kGroupModes.folder;
        // The group is given before the mode: 0660 on a file still in the creator's own group
        // would let that group in. An owner of -1 leaves the owner as it is.
        if (shared && fchown(fd_, static_cast<uid_t>(-1), st->st_gid) != 0)
            fchmod(fd_, kOwnerModes.file); // the group could not be given: the owner's alone
        else
            fchmod(fd_, modes.file);
    } else if (errno == EEXIST) {
        fd_ = open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        return;
    }
    // Tried once without waiting, so a free lock is had with nothing written to the log.
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0)
        return;
    waitForTheLock(folder);
}

// Another process holds the lock: wait for it a while, saying who holds it.
void FolderLock::waitForTheLock(const fs::path& folder)
{
    // Read once, so the time told in the log, the deadline and the error agree even if
    // setFolderLockWait is called meanwhile.
    const std::chrono::milliseconds wait = folderLockWait();
    const std::string holder = lockHolder(fd_);
    logEntry("Теку реєстру " + folder.string() + " замкнув " +
             (holder.empty() ? "інший процес" : holder) + "; чекаю до " + secondsText(wait) +
             ", доки її звільнять");
    // The steady clock keeps the wait's length when the system's time is changed. With a wait of 0
    // the loop does not run and the lock is given up at once.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        // flock has no time limit of its own, so the lock is tried again every 50 ms, up to some
        // 600 times in the default 30 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            logEntry("Теку реєстру " + folder.string() + " звільнено");
            return;
        }
    }
    // Asked again because the lock may have passed to another process during the wait; the first
    // holder's name serves when none is found now.
    const std::string still = lockHolder(fd_);
    // Must be set before unlock() below, which would otherwise empty the lock file and wipe out
    // what the real holder wrote there.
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

// May be called more than once: the descriptor is -1 afterwards, so the destructor does nothing
// after an early unlock. The lock file itself stays in the folder; if it were removed, two
// processes could each lock a different file of that name.
void FolderLock::unlock()
{
    if (fd_ < 0)
        return;
    // What this process told a waiter it does is over (see tellLockHolder).
    struct stat st
    {
    };
    // Done before the close, while the lock is still held: afterwards the next holder may already
    // have written its own text.
    if (!heldElsewhere_ && fstat(fd_, &st) == 0 && st.st_size > 0) [[maybe_unused]]
        const int cleared = ftruncate(fd_, 0);
    // The flock belongs to the open file, not to this descriptor alone, so a tool that inherited
    // it keeps the folder locked until it ends.
    close(fd_);
    fd_ = -1;
}

} // namespace nakazy::detail
