/*
 * Starts programs through posix_spawnp and follows them by pid. runProgram and startProgram each
 * build a list of file actions and hand it to spawn, which puts the environment together and gives
 * back a pid that waitForProgram has to reap. runProgram drains two pipes before it waits, so that
 * a child with much to say cannot block on a full pipe while this process waits for its end;
 * startProgram returns at once and leaves the output in a file. The remaining functions watch a
 * running child through /proc, or keep a file locked by way of a child for as long as an object
 * lives.
 */
#include "ChildProcess.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace nakazy::test {

namespace {

// Names found in `changes` are left out of the copy first and those with a value are appended
// afterwards, so a changed variable does not appear twice. With A=1 and B=2 here and the changes A
// to 3, B to nullopt, the child gets A=3 and no B.
std::vector<std::string> childEnvironment(const EnvironmentChanges& changes)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        // For an entry without '=', find gives npos and substr takes the whole entry as the name.
        const std::string name = variable.substr(0, variable.find('='));
        if (changes.contains(name))
            continue;
        // Under LeakSanitizer a child's standard error must carry its own words only.
        environment.push_back(name == "LSAN_OPTIONS" ? variable + ":print_suppressions=0"
                                                     : variable);
    }
    // An LSAN_OPTIONS value given by the caller goes in as written, without the suffix added
    // above.
    for (const auto& [name, value] : changes)
        if (value)
            environment.push_back(name + "=" + *value);
    return environment;
}

// The result points into the strings of `texts`, so these must stay alive and unchanged while it
// is used. The closing null pointer marks the end of the array, as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Reads both pipes to their end; GT.M's timer in this process may interrupt any call.
void drain(int outFd, int errFd, std::string& out, std::string& err)
{
    // Both arrays share one index: output is entry 0, errors are entry 1.
    std::array<pollfd, 2> fds{pollfd{outFd, POLLIN, 0}, pollfd{errFd, POLLIN, 0}};
    std::array<std::string*, 2> sinks{&out, &err};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("poll failed");
        }
        for (std::size_t k = 0; k < fds.size(); ++k) {
            // poll ignores an entry with a negative descriptor and sets its revents to 0, so a
            // pipe already closed stays in the array without waking the loop.
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            // Any event leads to a read, POLLHUP too: what is still in the pipe comes first and 0
            // only after it, so the last words of a child that has exited are kept.
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // The read ends are closed here, so the caller must not close them again after
                // drain returns.
                close(fds[k].fd);
                fds[k].fd = -1;
                --open;
                continue;
            }
            sinks[k]->append(buffer, static_cast<std::size_t>(n));
        }
    }
}

// Starts argv with the file actions given (standard input /dev/null comes first); its pid.
pid_t spawn(std::vector<std::string> argv, const EnvironmentChanges& changes,
            posix_spawn_file_actions_t& actions, const posix_spawnattr_t* attributes)
{
    // These vectors own the text behind the pointer arrays and must live until posix_spawnp
    // returns.
    std::vector<std::string> environment = childEnvironment(changes);
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(environment);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0].c_str(), &actions, attributes,
                                     argvPointers.data(), envPointers.data());
    // Destroyed whether or not the start succeeded, so callers leave `actions` alone afterwards.
    // The error is the return value of posix_spawnp, not errno.
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
    return pid;
}

} // namespace

ProgramResult runProgram(const std::vector<std::string>& argv, const EnvironmentChanges& changes)
{
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps a program started meanwhile from inheriting a write end, which would
    // hold back the end of file drain waits for. The copies dup2 makes at 1 and 2 do not carry the
    // flag.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    pid_t pid = 0;
    try {
        pid = spawn(argv, changes, actions, nullptr);
    } catch (...) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        throw;
    }
    // The parent's write ends must go before drain: while one is open, the pipes never report
    // their end.
    close(outPipe[1]);
    close(errPipe[1]);
    ProgramResult result;
    drain(outPipe[0], errPipe[0], result.out, result.err);
    result.exitCode = waitForProgram(pid);
    return result;
}

pid_t startProgram(const std::vector<std::string>& argv, const std::string& outputFile,
                   const EnvironmentChanges& changes, StartOptions options)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(
        &actions, 1, outputFile.c_str(),
        O_WRONLY | O_CREAT | (options.appendOutput ? O_APPEND : O_TRUNC), 0600);
    // Descriptor 2 is a copy of 1 and shares its file offset, so the two streams follow each other
    // in the file instead of overwriting one another.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.ownProcessGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group numbered like the child's pid, which lets LockHolder signal it
        // as -pid_.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    try {
        const pid_t pid = spawn(argv, changes, actions, &attributes);
        posix_spawnattr_destroy(&attributes);
        return pid;
    } catch (...) {
        posix_spawnattr_destroy(&attributes);
        throw;
    }
}

// Blocks until the process ends and reaps it, so a pid can be waited for once. Exit status 3 gives
// 3; death by SIGTERM gives -1, as does a pid that is no child of this process.
int waitForProgram(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void awaitFileOpen(pid_t pid, const std::filesystem::path& file)
{
    namespace fs = std::filesystem;
    const fs::path files = "/proc/" + std::to_string(pid) + "/fd";
    // The links in /proc hold resolved absolute paths, so `file` is resolved too; the weak form
    // also accepts a file not yet made.
    const fs::path wanted = fs::weakly_canonical(file);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        bool anyFile = false;
        std::error_code error;
        for (fs::directory_iterator entry(files, error), end; !error && entry != end;
             entry.increment(error)) {
            anyFile = true;
            // A descriptor may be closed between the listing and this read; the error code turns
            // that into an empty path instead of an exception.
            std::error_code gone;
            if (fs::read_symlink(entry->path(), gone) == wanted)
                return;
        }
        if (!anyFile)
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

std::vector<pid_t> childrenOf(pid_t pid)
{
    const std::string id = std::to_string(pid);
    std::ifstream in("/proc/" + id + "/task/" + id + "/children");
    std::vector<pid_t> children;
    for (long child; in >> child;)
        children.push_back(static_cast<pid_t>(child));
    return children;
}

LockHolder::LockHolder(const std::string& file, int seconds)
{
    pid_ = startProgram({"flock", file, "sleep", std::to_string(seconds)}, "/dev/null", {},
                        {false, true});
    const int probe = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    bool held = false;
    for (int tries = 0; probe >= 0 && tries < 500 && !held; ++tries) { // at most 10 s
        // The probe's own open of the file competes with flock's, so a refused try means the lock
        // is taken. A try that succeeds is undone at once to let flock have it.
        held = flock(probe, LOCK_EX | LOCK_NB) != 0;
        if (!held) {
            flock(probe, LOCK_UN);
            usleep(20000);
        }
    }
    if (probe >= 0)
        close(probe);
    if (!held)
        throw std::runtime_error("flock did not take " + file);
}

LockHolder::~LockHolder()
{
    // The negative pid reaches the whole group: sleep inherits the locked descriptor, and ending
    // flock alone would leave the file locked.
    kill(-pid_, SIGTERM);
    waitForProgram(pid_);
}

} // namespace nakazy::test
