/*
 * Holds a child by its pidfd through raw system calls; reap() and wait() share waitFor() and
 * differ only in WNOHANG.
 */
#include "Pidfd.h"

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nakazy {

Pidfd Pidfd::of(pid_t pid)
{
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? Pidfd() : Pidfd(pid, static_cast<int>(fd));
}

bool Pidfd::signal(int signal) const
{
    return fd_ && syscall(SYS_pidfd_send_signal, fd_.get(), signal, nullptr, 0) == 0;
}

std::optional<int> Pidfd::reap()
{
    return waitFor(WEXITED | WNOHANG);
}

std::optional<int> Pidfd::wait()
{
    return waitFor(WEXITED);
}

std::optional<int> Pidfd::waitFor(int options)
{
    if (!fd_)
        return std::nullopt;
    // Zeroed because waitid with WNOHANG also returns 0 for a child still running; si_pid then
    // tells the two apart.
    siginfo_t info{};
    int result;
    do
        result = waitid(P_PIDFD, static_cast<id_t>(fd_.get()), &info, options);
    while (result < 0 && errno == EINTR);
    if (result < 0 || info.si_pid == 0)
        return std::nullopt; // still running (or not our child)
    // Reaped: emptied, so that a later signal() or wait() does nothing.
    fd_.reset();
    pid_ = -1;
    // The wait status waitpid would have given.
    if (info.si_code == CLD_EXITED)
        return (info.si_status & 0xff) << 8;
    // Death by signal 9 gives 9; exit code 3 gives 0x300 above.
    return info.si_status & 0x7f;
}

} // namespace nakazy
