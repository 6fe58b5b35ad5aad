// nakazy-cli ends at once on Ctrl-C (SIGINT), SIGTERM and SIGHUP while GT.M waits inside a
// call-in: here a save waits for an order that a plain mumps process holds locked.
#include "CliProcess.h"
#include "gtm/Environment.h"
#include "tests/support/TestRegister.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace nakazy {
namespace {

using test::runCli;
using test::runProgram;

// Starts `arguments` with standard output and error into `output`, without waiting.
pid_t start(const std::vector<std::string>& arguments, const std::string& output)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    return pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    return status;
}

// Whether `child` has ended, leaving it to be waited for.
bool hasEnded(pid_t child)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child;
}

// Polls GT.M's lock table until `line` is in it; false after a minute, or once `watched` (when
// given) has ended.
bool lockTableShows(const std::string& line, pid_t watched = 0)
{
    for (int tries = 0; tries < 3000; ++tries) {
        const auto shown = runProgram(gtmDistFolder() + "/lke", {"show", "-all", "-wait"});
        if ((shown.out + shown.err).find(line) != std::string::npos)
            return true;
        if (watched != 0 && hasEnded(watched))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CliSignal : public testing::TestWithParam<int>
{
protected:
    static void SetUpTestSuite() { test::TestRegister::start(); }
    void SetUp() override { test::TestRegister::clear(); }
};

TEST_P(CliSignal, endsTheProgramAtOnceWhileGtmWaitsForALock)
{
    const int signal = GetParam();
    const std::string folder = test::TestRegister::folder();
    const pid_t holder =
        start({gtmDistFolder() + "/mumps", "-run", "%XCMD", "lock +^NAKAZY(2030,1) hang 600"},
              folder + "/holder.out");
    ASSERT_TRUE(lockTableShows("Owned by PID= " + std::to_string(holder)));

    // The write waits at most 2 s for the lock: on a loaded machine the lock table may show its
    // request only after that, when it has been refused already; it is then started again.
    const std::string output = folder + "/cli.out";
    bool waiting = false;
    int status = 0;
    for (int attempt = 0; attempt < 5 && !waiting; ++attempt) {
        const pid_t cli =
            start({test::cliPath(), "write", "2030", "1", "a", "b", "c", "d", "e"}, output);
        waiting = lockTableShows("Request  PID= " + std::to_string(cli), cli);
        if (waiting)
            kill(cli, signal);
        status = waitFor(cli);
    }
    kill(holder, SIGTERM);
    waitFor(holder);
    ASSERT_TRUE(waiting) << readAll(output);

    // Not the refusal (status 1) that ends the lock's wait: the signal's own status.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << readAll(output);
    const std::string said = readAll(output);
    EXPECT_NE(said.find("nakazy-cli: "), std::string::npos) << said;
    EXPECT_EQ(said.find("%GTM"), std::string::npos) << said;
    EXPECT_EQ(said.find("ЗАПИСАНО !"), std::string::npos) << said;

    // The register is as a clean end leaves it: the next save goes through.
    const auto next = runCli({"write", "2030", "1", "a", "b", "c", "d", "e"});
    EXPECT_EQ(next.exitCode, 0) << next.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, CliSignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& param) {
                             return std::string(sigabbrev_np(param.param));
                         });

} // namespace
} // namespace nakazy
