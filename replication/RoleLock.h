#pragma once

#include "base/UniqueFd.h"

#include <string>

// Held while a standby's role may change under a look at it: by promote for its whole run
// (exclusive: it stops the receiver on purpose and makes the register the primary's), and,
// shared, by whoever must not act in the middle of that: the receiver's care while it looks and
// starts the receiver again, the reporter while it reads the number it tells the primary. A
// flock on the register's folder itself, which needs no file of its own; promote waits for it,
// the others only try.
namespace nakazy::replication {

class RoleLock
{
public:
    enum class Take
    {
        Change, // exclusive, waited for
        Look,   // shared, tried
    };
    RoleLock(const std::string& folder, Take take);
    bool held() const { return static_cast<bool>(fd_); }

private:
    UniqueFd fd_;
};

} // namespace nakazy::replication
