#pragma once

#include "UniqueFd.h"

#include <optional>
#include <sys/types.h>

// A child process held by its pidfd: its descriptor polls readable once it has ended, signals
// reach that process and no other (its pid may be taken again once it is reaped), and reaping
// it reaps it alone.
namespace nakazy {

class Pidfd
{
public:
    Pidfd() = default;
    // The child `pid`; an empty Pidfd when the kernel refused one (the child is then gone).
    static Pidfd of(pid_t pid);

    pid_t pid() const { return pid_; }
    int fd() const { return fd_.get(); }
    explicit operator bool() const { return static_cast<bool>(fd_); }

    // Sends `signal` to the process; false when it has ended or none is held.
    bool signal(int signal) const;
    // Reaps the process if it has ended: its wait status (as waitpid gives it), else nothing.
    // The Pidfd is empty afterwards.
    std::optional<int> reap();
    // Waits for the process to end and reaps it: its wait status, or nothing when none is held.
    std::optional<int> wait();

private:
    Pidfd(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    std::optional<int> waitFor(int options);

    pid_t pid_ = -1;
    UniqueFd fd_;
};

} // namespace nakazy
