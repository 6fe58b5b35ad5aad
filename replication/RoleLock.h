#pragma once

#include "base/UniqueFd.h"

#include <string>

// Held while a standby's role may change under a look at its receiver: by promote for its
// whole run (it stops the receiver on purpose) and by the receiver's care while it looks and
// starts the receiver again. A flock on the register's folder itself, which needs no file of
// its own; the care only tries it, promote waits for it.
namespace nakazy::replication {

class RoleLock
{
public:
    enum class Take
    {
        Wait,
        Try
    };
    RoleLock(const std::string& folder, Take take);
    bool held() const { return static_cast<bool>(fd_); }

private:
    UniqueFd fd_;
};

} // namespace nakazy::replication
