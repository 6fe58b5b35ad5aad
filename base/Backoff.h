#pragma once

#include <chrono>

// The pause before something that failed is tried again: 1 s after the first failure, then
// twice as long after each one that follows, never more than 30 s. What ran for 30 s or more
// before it ended counts as a first failure again.
namespace nakazy {

inline constexpr std::chrono::seconds kFirstRetry{1};
inline constexpr std::chrono::seconds kLongestRetry{30};

// The pause after a failure that follows a pause of `previous` (zero for the first failure).
std::chrono::seconds nextRetry(std::chrono::seconds previous);

class Backoff
{
public:
    // A failure of what ran `ran` (zero: it did not start): the pause before the next try.
    std::chrono::seconds failed(std::chrono::steady_clock::duration ran = {});
    // It went well: the next failure is a first one.
    void succeeded() { pause_ = std::chrono::seconds(0); }

private:
    std::chrono::seconds pause_{0};
};

} // namespace nakazy
