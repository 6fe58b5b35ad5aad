/*
 * Doubles the retry pause and remembers it between failures.
 */
#include "Backoff.h"

#include <algorithm>

namespace nakazy {

std::chrono::seconds nextRetry(std::chrono::seconds previous)
{
    // Successive failures give 1, 2, 4, 8, 16, then 30, as 32 is cut.
    return previous.count() == 0 ? kFirstRetry : std::min(previous * 2, kLongestRetry);
}

std::chrono::seconds Backoff::failed(std::chrono::steady_clock::duration ran)
{
    if (ran >= kLongestRetry)
        succeeded();
    pause_ = nextRetry(pause_);
    return pause_;
}

} // namespace nakazy
