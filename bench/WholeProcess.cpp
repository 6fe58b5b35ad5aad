/*
 * Runs a program as a child process and measures wall time from just before the spawn until the
 * child has been reaped. The child gets the benchmark's own environment with the requested changes
 * laid over it, and its standard error comes back through a pipe so that a failure can quote it.
 * Output is read to its end before the wait, so the time covers everything the program wrote. The
 * paths and the M environment are fixed when the benchmark is built.
 */
#include "WholeProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace nakazy::bench {

namespace {

std::vector<std::string> environmentWith(const EnvironmentChanges& changes)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        // A changed name is dropped here and added back below only if it has a value, so no
        // changed variable appears twice and nullopt removes one.
        if (!changes.contains(variable.substr(0, variable.find('='))))
            environment.push_back(variable);
    }
    for (const auto& [name, value] : changes)
        if (value)
            environment.push_back(name + "=" + *value);
    return environment;
}

// The result points into the texts, which must outlive it unchanged; the closing null ends the
// list for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Everything left in the pipe until its other end closes.
std::string readToEnd(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // Zero means every write end is closed; an interrupted read is retried, and another error
        // returns what has come so far.
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            return text;
    }
}

} // namespace

double timedRun(const TimedProgram& program, std::string* output)
{
    std::vector<std::string> argv = program.argv;
    std::vector<std::string> environment = environmentWith(program.environment);
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // Close-on-exec keeps the pipes' own descriptors out of the program; the copies dup2 makes on
    // 1 and 2 lack the flag and stay open.
    if ((output && pipe2(out, O_CLOEXEC) != 0) || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for " + argv.front());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv.front().c_str(), &actions, nullptr,
                                    pointers(argv).data(), pointers(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must close before reading, or readToEnd would never see the end of
    // the pipe.
    close(err[1]);
    if (output)
        close(out[1]);
    if (spawned != 0) {
        close(err[0]);
        if (output)
            close(out[0]);
        throw std::runtime_error("cannot start " + argv.front());
    }
    if (output)
        *output = readToEnd(out[0]);
    const std::string errors = readToEnd(err[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const auto end = std::chrono::steady_clock::now();
    close(err[0]);
    if (output)
        close(out[0]);
    // Death by a signal counts as a failure too, not only a non-zero exit status.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv.front() + " failed: " + errors);
    return std::chrono::duration<double>(end - begin).count();
}

EnvironmentChanges mumpsEnvironment()
{
    return {{"gtm_dist", NAKAZY_BENCH_GTM_DIST},
            {"gtm_chset", "UTF-8"},
            {"LC_ALL", "C.UTF-8"},
            {"gtm_icu_version", NAKAZY_BENCH_ICU_VERSION},
            {"gtmroutines", NAKAZY_BENCH_ROUTINE_OBJECTS "(" NAKAZY_BENCH_ROUTINE_SOURCES ") " //
             NAKAZY_BENCH_REGISTER_OBJECTS "(" NAKAZY_BENCH_REGISTER_SOURCES ") "              //
             NAKAZY_BENCH_GTM_DIST "/libgtmutil.so"}};
}

std::string mumpsPath()
{
    return NAKAZY_BENCH_MUMPS;
}

std::string cliPath()
{
    return NAKAZY_BENCH_CLI;
}

double minimumOf(std::vector<double> times)
{
    return times.empty() ? 0 : *std::min_element(times.begin(), times.end());
}

double medianOf(std::vector<double> times)
{
    if (times.empty())
        return 0;
    std::sort(times.begin(), times.end());
    const std::size_t half = times.size() / 2;
    // Times 4, 1, 3, 2 sort to 1, 2, 3, 4, half is 2, and the result is (2 + 3) / 2 = 2.5; of
    // three times it is the one at index 1.
    return times.size() % 2 == 1 ? times[half] : (times[half - 1] + times[half]) / 2;
}

} // namespace nakazy::bench
