#include "ForkChild.h"

#include "log/Log.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace nakazy::remote {

namespace {

// Every descriptor from 3 up but those in `kept`.
void closeAllBut(std::vector<int> kept)
{
    std::sort(kept.begin(), kept.end());
    unsigned from = 3;
    for (const int fd : kept) {
        if (fd < static_cast<int>(from))
            continue;
        if (static_cast<unsigned>(fd) > from)
            close_range(from, static_cast<unsigned>(fd) - 1, 0);
        from = static_cast<unsigned>(fd) + 1;
    }
    close_range(from, ~0U, 0);
}

// Each signal to its default but SIGPIPE, which stays ignored as in the server: a write to a
// connection the peer closed fails rather than ending the process.
void resetSignals()
{
    for (int signal = 1; signal < SIGRTMIN; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP && signal != SIGPIPE)
            std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void becomeChild(pid_t server, const std::vector<int>& keep)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != server)
        _exit(1);
    closeAllBut(keep);
    resetSignals();
    // Only the server itself tells systemd how it is.
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_PID", "WATCHDOG_USEC"})
        unsetenv(name);
}

// The fork itself; in the new process, its standard error becomes `errors` when there is one.
Pidfd forkWith(std::vector<int> keep, int errors, const std::function<int()>& body)
{
    if (errors >= 0)
        keep.push_back(errors);
    const pid_t server = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        becomeChild(server, keep);
        if (errors >= 0)
            divertStandardError(errors);
        _exit(body());
    }
    if (pid < 0)
        return Pidfd();
    Pidfd child = Pidfd::of(pid);
    if (!child) {
        // Without its pidfd the server could not tell it from a process that takes its pid
        // later: it goes at once, before it has done anything.
        const int error = errno;
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        errno = error;
    }
    return child;
}

} // namespace

Pidfd forkChild(std::initializer_list<int> keep, const std::function<int()>& body)
{
    return forkWith(keep, -1, body);
}

ForkedChild forkLoggedChild(std::initializer_list<int> keep, const std::function<int()>& body)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    UniqueFd reading(pipeFds[0]);
    UniqueFd writing(pipeFds[1]);
    // Only the supervisor's end is read without waiting: GT.M's writes wait as on any stream.
    fcntl(reading.get(), F_SETFL, O_NONBLOCK);
    Pidfd process = forkWith(keep, writing.get(), body);
    if (!process)
        return {};
    return {std::move(process), std::move(reading)};
}

} // namespace nakazy::remote
