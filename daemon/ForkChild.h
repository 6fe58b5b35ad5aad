#pragma once

#include "base/Pidfd.h"
#include "base/UniqueFd.h"

#include <functional>
#include <initializer_list>

// The one way nakazy-server starts a process of its own (ChildTable.h keeps them): in the new
// process SIGTERM comes when the server ends (and it ends at once if the server is gone
// already), signals are as a fresh process has them (but SIGPIPE, ignored), nothing speaks to
// systemd for the server, and no descriptor is open but 0 to 2 and those in `keep` (neither a
// workstation's connection nor the listening socket stays open in a process that does not serve
// it). It runs `body` and exits with the status `body` returns.
namespace nakazy::remote {

// The new process, held by its pidfd; an empty Pidfd when it could not be started (errno says
// why).
Pidfd forkChild(std::initializer_list<int> keep, const std::function<int()>& body);

// A process the supervisor runs, with the read end of the pipe that is its standard error.
struct ForkedChild
{
    Pidfd process;
    UniqueFd errors; // not blocking; none when its standard error is the server's own
    explicit operator bool() const { return static_cast<bool>(process); }
};

// The same for a process that runs GT.M (or anything else that writes on standard error by
// itself, as GT.M's FORCEDHALT when SIGTERM ends it): its standard error is diverted into a pipe
// (log/Log.h's divertStandardError), which the supervisor reads into the log in its name
// (ChildTable::Child::errors); its own log entries go on to the server's log.
ForkedChild forkLoggedChild(std::initializer_list<int> keep, const std::function<int()>& body);

} // namespace nakazy::remote
