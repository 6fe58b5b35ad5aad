#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Programs the tests run as child processes: never through a shell, with this process's
// environment and the changes a test asks for, standard input /dev/null.
namespace nakazy::test {

// Changes to the child's environment: a value sets the variable, nullopt removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// What one run of a program gave.
struct ProgramResult
{
    int exitCode = -1; // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs argv (argv[0] a path, or a name looked for in PATH) and waits for it.
ProgramResult runProgram(const std::vector<std::string>& argv,
                         const EnvironmentChanges& changes = {});

struct StartOptions
{
    bool appendOutput = false;    // else the output file is made anew
    bool ownProcessGroup = false; // so that the program and its children can be signalled at once
};

// Starts argv with its standard output and error into `outputFile` (made 0600); its pid.
pid_t startProgram(const std::vector<std::string>& argv, const std::string& outputFile,
                   const EnvironmentChanges& changes = {}, StartOptions options = {});

// Waits for a program started so; its exit status (-1 when it did not exit normally).
int waitForProgram(pid_t pid);

// Waits until process `pid` has `file` open, until it has ended (a process that has ended,
// not yet reaped, has no files open) or a minute has passed. GT.M opens a register's journal
// at a process's first update, once the database is open and marked so in its file header,
// and closes it before it closes the database: a window of a few milliseconds, that a poll
// missing it ends with the process.
void awaitFileOpen(pid_t pid, const std::filesystem::path& file);

// The processes `pid` has started that are still there.
std::vector<pid_t> childrenOf(pid_t pid);
// `flock FILE sleep SECONDS`, as an administrator's shell would hold a lock file, started in a
// process group of its own and waited for until it holds the lock; both ended with the object.
class LockHolder
{
public:
    LockHolder(const std::string& file, int seconds);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    pid_t pid() const { return pid_; } // flock's, the process the system names as the holder

private:
    pid_t pid_ = -1;
};

} // namespace nakazy::test
