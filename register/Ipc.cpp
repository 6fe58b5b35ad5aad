#include "Ipc.h"

#include "Layout.h"
#include "base/UniqueFd.h"
#include "gtm/Environment.h"
#include "gtm/Installation.h"
#include "gtm/ProgramFiles.h"
#include "gtm/Tools.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nakazy::detail {

namespace fs = std::filesystem;

namespace {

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

// The offset the release's list gives for `field` of the header ("sgmnt_data.semid").
std::optional<off_t> fieldOffset(std::string_view list, std::string_view field)
{
    const std::string named = "=\"" + std::string(field) + "\"";
    // memmem: the name's first character begins every line's value, which a plain find stops at
    const void* found = memmem(list.data(), list.size(), named.data(), named.size());
    if (!found)
        return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - list.data());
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

// The part of the release's list from `structure`'s own line on ("Set gtmtypes(\"sgmnt_data\")="),
// where its fields follow in a block: the list is 2.5 MB and the header's fields lie past its
// middle, so each field is looked for there rather than from the list's start. The whole list
// when that line is not found.
std::string_view fromStructure(std::string_view list, std::string_view structure)
{
    const std::string line = "gtmtypes(\"" + std::string(structure) + "\")=";
    const void* found = memmem(list.data(), list.size(), line.data(), line.size());
    return found ? list.substr(
                       static_cast<std::size_t>(static_cast<const char*>(found) - list.data()))
                 : list;
}

std::optional<HeaderOffsets> offsetsInList(std::string_view whole)
{
    const std::string_view list = fromStructure(whole, "sgmnt_data");
    const std::optional<off_t> semaphore = fieldOffset(list, "sgmnt_data.semid");
    const std::optional<off_t> memory = fieldOffset(list, "sgmnt_data.shmid");
    if (!semaphore || !memory)
        return std::nullopt;
    return HeaderOffsets{*semaphore, *memory, fieldOffset(list, "sgmnt_data.n_bts"),
                         fieldOffset(list, "sgmnt_data.autoswitchlimit"),
                         fieldOffset(list, "sgmnt_data.jnl_state")};
}

// The offsets as a line of the remembered file, with what identifies the list they were read
// from (its size, time and inode): a release installed anew is read anew. -1 for a field the
// release does not list.
std::string offsetsLine(const struct stat& list, const HeaderOffsets& offsets)
{
    std::ostringstream line;
    line << list.st_size << ' ' << list.st_mtim.tv_sec << ' ' << list.st_mtim.tv_nsec << ' '
         << list.st_ino << ' ' << offsets.semaphore << ' ' << offsets.memory << ' '
         << offsets.buffers.value_or(-1) << ' ' << offsets.switchLimit.value_or(-1) << ' '
         << offsets.journalState.value_or(-1) << '\n';
    return line.str();
}

std::optional<HeaderOffsets> offsetsFromLine(const struct stat& list, const std::string& text)
{
    std::istringstream line(text);
    long long size = 0, seconds = 0, nanoseconds = 0;
    unsigned long long inode = 0;
    HeaderOffsets offsets;
    off_t buffers = -1, switchLimit = -1, journalState = -1;
    if (!(line >> size >> seconds >> nanoseconds >> inode >> offsets.semaphore >> offsets.memory >>
          buffers >> switchLimit >> journalState) ||
        size != list.st_size || seconds != list.st_mtim.tv_sec ||
        nanoseconds != list.st_mtim.tv_nsec || inode != list.st_ino || offsets.semaphore < 0 ||
        offsets.memory < 0)
        return std::nullopt;
    const auto given = [](off_t offset) {
        return offset < 0 ? std::nullopt : std::optional<off_t>(offset);
    };
    offsets.buffers = given(buffers);
    offsets.switchLimit = given(switchLimit);
    offsets.journalState = given(journalState);
    return offsets;
}

// Where a start remembers the offsets it read: the user's cache, beside the release's compiled
// routines, so that a later start spares reading the 2.5 MB list.
std::string rememberedOffsetsFile()
{
    return detail::routineCacheHome() + "/nakazy/" + detail::gtmReleaseKey(gtmDistFolder()) +
           "/header-offsets";
}

// Written whole under a name of its own, then renamed: a start reading it at the same moment
// sees the old file or the new one. Nothing is lost when it cannot be written.
void rememberOffsets(const std::string& file, const std::string& line)
{
    const std::string fresh = file + "." + std::to_string(getpid());
    if (std::ofstream out(fresh, std::ios::trunc); !(out << line) || !(out.flush()))
        return (void)unlink(fresh.c_str());
    if (rename(fresh.c_str(), file.c_str()) != 0)
        unlink(fresh.c_str());
}

} // namespace

std::optional<HeaderOffsets> releaseHeaderOffsets(const std::string& list,
                                                  const std::string& remembered)
{
    struct stat st
    {
    };
    const UniqueFd fd(open(list.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || fstat(fd.get(), &st) != 0 || st.st_size <= 0)
        return std::nullopt;
    std::ifstream kept(remembered);
    if (std::string line; kept && std::getline(kept, line))
        if (const std::optional<HeaderOffsets> offsets = offsetsFromLine(st, line))
            return offsets;
    const auto size = static_cast<std::size_t>(st.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (mapped == MAP_FAILED)
        return std::nullopt;
    const std::optional<HeaderOffsets> offsets =
        offsetsInList(std::string_view(static_cast<const char*>(mapped), size));
    munmap(mapped, size);
    if (offsets)
        rememberOffsets(remembered, offsetsLine(st, *offsets));
    return offsets;
}

namespace {

// Read once a process: the release does not change under it.
const std::optional<HeaderOffsets>& headerHeaderOffsets()
{
    static const std::optional<HeaderOffsets> offsets = releaseHeaderOffsets(
        gtmDistFolder() + "/GTMDefinedTypesInitRelease.m", rememberedOffsetsFile());
    return offsets;
}

bool preadWhole(int fd, void* into, std::size_t size, off_t at)
{
    return pread(fd, into, size, at) == static_cast<ssize_t>(size);
}

// The database file of the register in `folder`, open to read; empty when it cannot be.
UniqueFd openDatabase(const fs::path& folder)
{
    return UniqueFd(open((folder / kDatabaseName).c_str(), O_RDONLY | O_CLOEXEC));
}

// Whether the file open as `fd` begins with a database's label.
bool hasDatabaseLabel(int fd)
{
    std::array<char, kDatabaseLabel.size()> label{};
    return preadWhole(fd, label.data(), label.size(), 0) &&
           std::string_view(label.data(), label.size()) == kDatabaseLabel;
}

} // namespace

std::optional<HeaderIds> headerIds(const fs::path& folder)
{
    const std::optional<HeaderOffsets>& offsets = headerHeaderOffsets();
    if (!offsets)
        return std::nullopt;
    const UniqueFd fd = openDatabase(folder);
    std::int32_t semaphore = -1, memory = -1;
    if (!fd || !hasDatabaseLabel(fd.get()) ||
        !preadWhole(fd.get(), &semaphore, sizeof semaphore, offsets->semaphore) ||
        !preadWhole(fd.get(), &memory, sizeof memory, offsets->memory))
        return std::nullopt;
    return HeaderIds{semaphore, memory};
}

std::optional<HeaderRoom> headerRoom(const fs::path& folder)
{
    const std::optional<HeaderOffsets>& offsets = headerHeaderOffsets();
    if (!offsets || !offsets->buffers || !offsets->switchLimit || !offsets->journalState)
        return std::nullopt;
    const UniqueFd fd = openDatabase(folder);
    std::int32_t buffers = 0;
    std::uint32_t switchLimit = 0;
    std::int32_t journalState = 0;
    if (!fd || !hasDatabaseLabel(fd.get()) ||
        !preadWhole(fd.get(), &buffers, sizeof buffers, *offsets->buffers) ||
        !preadWhole(fd.get(), &switchLimit, sizeof switchLimit, *offsets->switchLimit) ||
        !preadWhole(fd.get(), &journalState, sizeof journalState, *offsets->journalState))
        return std::nullopt;
    return HeaderRoom{buffers, static_cast<long>(switchLimit), journalState == 2};
}

bool isDatabaseFile(const fs::path& file)
{
    const UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    return fd && hasDatabaseLabel(fd.get());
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
    if (!headerHeaderOffsets()) { // a release whose header this program cannot place: GT.M's tool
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

} // namespace nakazy::detail
