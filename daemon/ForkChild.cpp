#include "ForkChild.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace nakazy::remote {

namespace {

// Every descriptor from 3 up but those in `keep`.
void closeAllBut(std::initializer_list<int> keep)
{
    std::vector<int> kept(keep);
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

void becomeChild(pid_t server, std::initializer_list<int> keep)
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

} // namespace

Pidfd forkChild(std::initializer_list<int> keep, const std::function<int()>& body)
{
    const pid_t server = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        becomeChild(server, keep);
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

} // namespace nakazy::remote
