#pragma once

#include <filesystem>
#include <sys/types.h>
#include <vector>

// What processes killed with SIGKILL leave of GT.M's System V objects. They outlive the tests'
// folders (nothing names them any more), so a test that kills GT.M processes removes them:
// else a developer's machine piles them up run after run, 64 MiB of shared memory for each
// replication pool.
namespace nakazy::test {

// What `killed` (processes this test ended with SIGKILL) left of GT.M that no file names,
// once they have ended (waited for, at most 10 s): the semaphore each had of GT.M's help
// database, which %PEEKBYNAME opens (read-only, it gets one of each process's own), and the
// shared memory and semaphore of a database of `registers` (folders) that one was opening when
// it was killed, made before their ids went into the database's header. What a header names
// is the register's crash, for its recovery to find; what a process is attached to stays.
void removeObjectsLeftBy(const std::vector<pid_t>& killed,
                         const std::vector<std::filesystem::path>& registers = {});

// The processes of process group `group` now, its leader among them.
std::vector<pid_t> processGroupMembers(pid_t group);

// The System V objects GT.M kept for the register in `folder` that no process uses any more:
// its database's shared memory and semaphores, and with an instance file those of the journal
// pool and the receive pool and the file's own semaphore. Call it once the register's
// processes have ended; whatever a process is still attached to stays.
void removeLeftGtmObjects(const std::filesystem::path& folder);

// The shared memory and semaphore of a replication pool, as the instance file named them.
struct PoolObjects
{
    long memory = -1;
    long semaphore = -1;
    pid_t creator = -1; // of the memory
};
// The journal pool and the receive pool of the register in `folder` now; none without an
// instance file.
std::vector<PoolObjects> replicationPools(const std::filesystem::path& folder);
// Those of `pools` (replicationPools of before) that nobody is attached to any more, named by
// a file or not: a receiver stopped while a reader of its pool was attached leaves the pool
// behind, and its instance file no longer names it. Call once the pools' registers have no
// processes left.
void removeUnusedPools(const std::vector<PoolObjects>& pools);

} // namespace nakazy::test
