#include "Layout.h"

#include "gtm/Environment.h"
#include "gtm/Tools.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nakazy::detail {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGenerationPrefix = "nakazy.mjl_";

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
    for (int bit = 0; bit < 9; ++bit)
        if (!(mode & (0400u >> bit)))
            text[static_cast<std::size_t>(bit)] = '-';
    return text;
}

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
    if (stamp.size() != 13 || !allDigits(stamp))
        return std::nullopt;
    const std::string_view suffix = rest.substr(13);
    if (suffix.empty())
        return std::pair{std::string(stamp), -1L};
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
    off_t semaphore = 0;
    off_t memory = 0;
};

// The offset the release's list gives for `field` of the header ("sgmnt_data.semid").
std::optional<off_t> fieldOffset(std::string_view list, std::string_view field)
{
    const std::string named = "=\"" + std::string(field) + "\"";
    const std::size_t at = list.find(named);
    if (at == std::string_view::npos)
        return std::nullopt;
    // The field's next line: Set gtmtypes("sgmnt_data",N,"off")=OFFSET
    constexpr std::string_view kOffset = ",\"off\")=";
    const std::size_t lineEnd = list.find('\n', at);
    const std::size_t offset = list.find(kOffset, at);
    if (lineEnd == std::string_view::npos || offset == std::string_view::npos ||
        list.find('\n', lineEnd + 1) < offset)
        return std::nullopt;
    off_t value = 0;
    const char* first = list.data() + offset + kOffset.size();
    const auto [end, error] = std::from_chars(first, list.data() + list.size(), value);
    if (error != std::errc() || end == first)
        return std::nullopt;
    return value;
}

std::optional<IdOffsets> readIdOffsets()
{
    const std::string file = gtmDistFolder() + "/GTMDefinedTypesInitRelease.m";
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st
    {
    };
    void* mapped =
        fstat(fd, &st) == 0 && st.st_size > 0
            ? mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
            : MAP_FAILED;
    close(fd);
    if (mapped == MAP_FAILED)
        return std::nullopt;
    const std::string_view list(static_cast<const char*>(mapped),
                                static_cast<std::size_t>(st.st_size));
    const std::optional<off_t> semaphore = fieldOffset(list, "sgmnt_data.semid");
    const std::optional<off_t> memory = fieldOffset(list, "sgmnt_data.shmid");
    munmap(mapped, static_cast<std::size_t>(st.st_size));
    if (!semaphore || !memory)
        return std::nullopt;
    return IdOffsets{*semaphore, *memory};
}

// Read once a process: the release does not change under it.
const std::optional<IdOffsets>& headerIdOffsets()
{
    static const std::optional<IdOffsets> offsets = readIdOffsets();
    return offsets;
}

bool preadWhole(int fd, void* into, std::size_t size, off_t at)
{
    return pread(fd, into, size, at) == static_cast<ssize_t>(size);
}
} // namespace

std::string journalOnOption(const fs::path& journal)
{
    std::string option =
        "-journal=enable,on,before,autoswitchlimit=" + std::to_string(kJournalSwitchBlocks);
    if (!journal.empty())
        option += ",file=" + journal.string();
    return option;
}

RegisterModes modesOf(const fs::path& folder)
{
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
        const mode_t allowed = (path == folder ? modes.folder : modes.file) & 0777;
        const mode_t mode = st->st_mode & 0777;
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
    const bool read = preadWhole(fd, label.data(), label.size(), 0) &&
                      preadWhole(fd, &semaphore, sizeof semaphore, offsets->semaphore) &&
                      preadWhole(fd, &memory, sizeof memory, offsets->memory);
    close(fd);
    if (!read || std::string_view(label.data(), label.size()) != kDatabaseLabel)
        return std::nullopt;
    return HeaderIds{semaphore, memory};
}

std::optional<RegisterIpc> registerIpc(const fs::path& folder, const std::string& globalDirectory)
{
    const fs::path database = folder / kDatabaseName;
    if (!fs::is_regular_file(database))
        return std::nullopt;
    const GtmToolRun ftok =
        runGtmToolFor({gtmTool("mupip"), "ftok", database.string()}, "", globalDirectory);
    if (!ftok.succeeded() || ftok.output.find("is not a database file") != std::string::npos)
        return std::nullopt;
    // The table's last line: "nakazy.dat :: SEMID [..] :: SHMID [..] :: KEY [..] :: FILEID".
    std::istringstream lines(ftok.output);
    std::string line, row;
    while (std::getline(lines, line))
        if (line.find("::") != std::string::npos)
            row = line;
    std::vector<std::string> columns;
    for (std::size_t start = 0;;) {
        const std::size_t end = row.find("::", start);
        columns.push_back(row.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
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
        for (int number = 0; number < count; ++number)
            if (semctl(id, number, GETVAL) > 0)
                return true;
        return false;
    };
    if (ipc.semaphore != -1 && held(static_cast<int>(ipc.semaphore), 2))
        return true;
    const int ftok = ipc.key == -1 ? -1 : semget(static_cast<key_t>(ipc.key), 0, 0);
    return ftok >= 0 && held(ftok, 1);
}

bool processesAttached(long memory)
{
    const auto attached = memory == -1 ? std::nullopt : attachedProcesses(memory);
    return attached && *attached > 0;
}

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
    if (ipc->semaphore == -1 && ipc->memory == -1)
        return RegisterUse::Closed;
    return leftByACrash(*ipc) ? RegisterUse::Crashed : RegisterUse::InUse;
}

std::string removeLeftIpc(const fs::path& folder, const std::string& globalDirectory)
{
    const std::optional<RegisterIpc> ipc = registerIpc(folder, globalDirectory);
    if (!ipc || !leftByACrash(*ipc))
        return {};
    std::string removed;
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
    if (const int ftok = ipc->key == -1 ? -1 : semget(static_cast<key_t>(ipc->key), 0, 0);
        ftok >= 0)
        note(semctl(ftok, 0, IPC_RMID) == 0,
             "семафор файлу (ключ " + std::to_string(ipc->key) + ")");
    return removed.empty() ? "" : "Вилучено залишене збоєм: " + removed + ".";
}

FolderLock::FolderLock(const fs::path& folder)
{
    const fs::path file = folder / kLockName;
    const RegisterModes modes = modesOf(folder);
    fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, modes.file);
    if (fd_ >= 0) {
        // Made now: the register's mode whatever the umask, in a shared folder's group.
        const auto st = statOf(folder);
        const bool shared = st && modes.folder == kGroupModes.folder;
        if (shared && fchown(fd_, static_cast<uid_t>(-1), st->st_gid) != 0)
            fchmod(fd_, kOwnerModes.file); // the group could not be given: the owner's alone
        else
            fchmod(fd_, modes.file);
    } else if (errno == EEXIST) {
        fd_ = open(file.c_str(), O_RDWR | O_CLOEXEC);
    }
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        return;
    }
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

FolderLock::~FolderLock()
{
    unlock();
}

void FolderLock::unlock()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

} // namespace nakazy::detail
