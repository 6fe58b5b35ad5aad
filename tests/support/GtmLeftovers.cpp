#include "GtmLeftovers.h"

#include "gtm/Installation.h"
#include "gtm/Tools.h"
#include "register/Layout.h"
#include "register/Opening.h"
#include "replication/Replication.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/sem.h>
#include <sys/shm.h>
#include <thread>

namespace nakazy::test {

namespace fs = std::filesystem;

namespace {

std::string firstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The fields of /proc/PID/stat after "PID (NAME)": the name may hold blanks and parentheses.
std::istringstream statFields(pid_t pid)
{
    const std::string stat = firstLine("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return std::istringstream(close == std::string::npos ? "" : stat.substr(close + 1));
}

// Whether `pid` runs: it exists, and is not a zombie (whose pid no other process can take).
bool runs(pid_t pid)
{
    std::istringstream fields = statFields(pid);
    std::string state;
    return fields >> state && state != "Z";
}

// A semaphore set of /proc/sysvipc/sem.
struct SemaphoreSet
{
    long key = 0;
    int id = -1;
    std::string perms; // octal, as the table writes them
    int count = 0;
};

std::vector<SemaphoreSet> semaphoreSets()
{
    std::vector<SemaphoreSet> sets;
    std::ifstream table("/proc/sysvipc/sem");
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line)) {
        std::istringstream in(line);
        SemaphoreSet set;
        if (in >> set.key >> set.id >> set.perms >> set.count)
            sets.push_back(set);
    }
    return sets;
}

// A shared memory segment of /proc/sysvipc/shm.
struct SharedMemory
{
    long id = -1;
    pid_t creator = -1;
    long attached = 0;
};

std::vector<SharedMemory> sharedMemories()
{
    std::vector<SharedMemory> segments;
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line); // key shmid perms size cpid lpid nattch ...
    while (std::getline(table, line)) {
        std::istringstream in(line);
        long key = 0, size = 0, lastPid = 0;
        std::string perms;
        SharedMemory segment;
        if (in >> key >> segment.id >> perms >> size >> segment.creator >> lastPid >>
            segment.attached)
            segments.push_back(segment);
    }
    return segments;
}

// The processes attached to shared memory segment `id`; nothing when there is no such segment.
std::optional<long> attachedTo(long id)
{
    for (const SharedMemory& segment : sharedMemories())
        if (segment.id == id)
            return segment.attached;
    return std::nullopt;
}

// GT.M's ids as `mupip ftok` writes them, a row a file or pool:
// "NAME :: SEMID [0x..] :: SHMID [0x..] [:: KEY [0x..] :: FILEID]".
struct FtokRow
{
    long semaphore = -1, memory = -1, key = -1;
};

// GT.M's folder, found as the programs find it: a test that runs GT.M only in the programs it
// starts has not set its own environment for it.
const std::string& gtmFolder()
{
    static const std::string folder =
        detail::findGtmBuild(std::getenv("gtm_dist"), detail::gtmInstallRoots()).folder;
    return folder;
}

std::vector<FtokRow> ftokRows(const std::vector<std::string>& arguments, const fs::path& folder)
{
    std::vector<std::string> argv{gtmFolder() + "/mupip", "ftok"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    detail::GtmToolPlace place;
    place.environment = {"gtm_dist=" + gtmFolder(),
                         "gtm_repl_instance=" + instanceFileIn(folder.string())};
    const detail::GtmToolRun run =
        detail::runGtmToolFor(argv, "", globalDirectoryIn(folder.string()), place);
    std::vector<FtokRow> rows;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> columns;
        for (std::size_t start = 0;;) {
            const std::size_t end = line.find("::", start);
            columns.push_back(line.substr(start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 2;
        }
        FtokRow row;
        if (columns.size() < 3 || !(std::istringstream(columns[1]) >> row.semaphore) ||
            !(std::istringstream(columns[2]) >> row.memory))
            continue; // the heading, or no row
        if (columns.size() > 3)
            std::istringstream(columns[3]) >> row.key;
        rows.push_back(row);
    }
    return rows;
}

// The rows of the journal pool and the receive pool of the register in `folder`, with its
// instance file's; none when it has no instance file.
std::vector<FtokRow> poolRows(const fs::path& folder)
{
    if (!fs::exists(instanceFileIn(folder.string())))
        return {};
    std::vector<FtokRow> rows = ftokRows({"-jnlpool"}, folder);
    const std::vector<FtokRow> receiving = ftokRows({"-recvpool"}, folder);
    rows.insert(rows.end(), receiving.begin(), receiving.end());
    return rows;
}

// What was left of a row's objects: nothing, what is now removed, or what a process is still
// attached to (and stays).
enum class Left
{
    Nothing,
    Removed,
    InUse,
};

Left removeUnused(const FtokRow& row)
{
    bool removed = false;
    if (row.memory != -1) {
        const std::optional<long> attached = attachedTo(row.memory);
        if (attached && *attached > 0)
            return Left::InUse;
        removed = attached && shmctl(static_cast<int>(row.memory), IPC_RMID, nullptr) == 0;
    }
    if (row.semaphore != -1)
        removed = semctl(static_cast<int>(row.semaphore), 0, IPC_RMID) == 0 || removed;
    return removed ? Left::Removed : Left::Nothing;
}

// The semaphore GT.M keys on a file (its "ftok" semaphore) unless a process holds it or is
// counted in it: a file of another register may have the same key.
void removeKeyed(long key)
{
    if (key == -1)
        return;
    const int id = semget(static_cast<key_t>(key), 0, 0);
    if (id >= 0 && semctl(id, 0, GETVAL) == 0 && semctl(id, 1, GETVAL) == 0)
        semctl(id, 0, IPC_RMID);
}

// The objects of the rows, and the files' keyed semaphores once a crash's were removed and
// nothing is in use.
void removeUnused(const std::vector<FtokRow>& rows)
{
    bool inUse = false, removed = false;
    for (const FtokRow& row : rows) {
        const Left left = removeUnused(row);
        inUse = inUse || left == Left::InUse;
        removed = removed || left == Left::Removed;
    }
    if (removed && !inUse)
        for (const FtokRow& row : rows)
            removeKeyed(row.key);
}

} // namespace

void removeObjectsLeftBy(const std::vector<pid_t>& killed, const std::vector<fs::path>& registers)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::any_of(killed.begin(), killed.end(), runs) &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto byKilled = [&killed](pid_t pid) {
        return std::find(killed.begin(), killed.end(), pid) != killed.end() && !runs(pid);
    };
    std::vector<long> named; // the ids the registers' files hold
    for (const fs::path& folder : registers) {
        if (const std::optional<detail::HeaderIds> ids = detail::headerIds(folder))
            named.insert(named.end(), {ids->semaphore, ids->memory});
        for (const FtokRow& pool : poolRows(folder))
            named.insert(named.end(), {pool.semaphore, pool.memory});
    }
    const auto unnamed = [&named](long id) {
        return std::find(named.begin(), named.end(), id) == named.end();
    };
    if (!registers.empty())
        for (const SharedMemory& memory : sharedMemories())
            if (byKilled(memory.creator) && memory.attached == 0 && unnamed(memory.id))
                shmctl(static_cast<int>(memory.id), IPC_RMID, nullptr);
    // GT.M's private sets of three, each with its third semaphore set to GT.M's mark (43) by its
    // maker when it opened the file, so that the set's last change names the maker: readable
    // by all for the help database, as the database file's mode for a register.
    constexpr int kGtmMark = 43;
    for (const SemaphoreSet& set : semaphoreSets()) {
        if (set.key != 0 || set.count != 3 || semctl(set.id, 2, GETVAL) != kGtmMark ||
            !byKilled(semctl(set.id, 2, GETPID)))
            continue;
        if (set.perms == "666" || (!registers.empty() && unnamed(set.id)))
            semctl(set.id, 0, IPC_RMID);
    }
}

std::vector<pid_t> processGroupMembers(pid_t group)
{
    std::vector<pid_t> members;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        std::istringstream fields = statFields(pid);
        std::string state;
        long parent = 0, processGroup = -1;
        if (fields >> state >> parent >> processGroup && processGroup == group)
            members.push_back(pid);
    }
    return members;
}

void removeLeftGtmObjects(const fs::path& folder)
{
    if (fs::exists(folder / detail::kDatabaseName))
        removeUnused(ftokRows({(folder / detail::kDatabaseName).string()}, folder));
    removeUnused(poolRows(folder));
}

std::vector<PoolObjects> replicationPools(const fs::path& folder)
{
    std::vector<PoolObjects> pools;
    for (const FtokRow& row : poolRows(folder)) {
        if (row.memory == -1)
            continue;
        PoolObjects pool{row.memory, row.semaphore};
        for (const SharedMemory& segment : sharedMemories())
            if (segment.id == row.memory)
                pool.creator = segment.creator;
        pools.push_back(pool);
    }
    return pools;
}

void removeUnusedPools(const std::vector<PoolObjects>& pools)
{
    for (const PoolObjects& pool : pools) {
        const std::vector<SharedMemory> segments = sharedMemories();
        const auto segment =
            std::find_if(segments.begin(), segments.end(), [&pool](const SharedMemory& shm) {
                return shm.id == pool.memory && shm.creator == pool.creator;
            });
        if (segment == segments.end())
            continue; // gone, and its semaphore with it
        if (segment->attached > 0)
            continue;
        shmctl(static_cast<int>(pool.memory), IPC_RMID, nullptr);
        if (pool.semaphore != -1)
            semctl(static_cast<int>(pool.semaphore), 0, IPC_RMID);
    }
}

} // namespace nakazy::test
