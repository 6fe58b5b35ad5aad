/*
 * Swaps the descriptor held, closing the old one unless it is the same.
 */
#include "UniqueFd.h"

#include <unistd.h>

namespace nakazy {

void UniqueFd::reset(int fd)
{
    if (fd_ >= 0 && fd_ != fd)
        close(fd_);
    fd_ = fd;
}

} // namespace nakazy
