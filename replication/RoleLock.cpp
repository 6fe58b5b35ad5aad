/*
 * Locks a folder through a descriptor of it, which is dropped when flock fails so that held()
 * tells the outcome.
 */
#include "RoleLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace nakazy::replication {

RoleLock::RoleLock(const std::string& folder, Take take)
    : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    const int how = take == Take::Change ? LOCK_EX : LOCK_SH | LOCK_NB;
    int locked;
    // A signal can end the exclusive wait early; it is then taken up again.
    while ((locked = flock(fd_.get(), how)) != 0 && errno == EINTR)
        ;
    if (locked != 0)
        fd_.reset();
}

} // namespace nakazy::replication
