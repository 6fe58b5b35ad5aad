#pragma once

#include "ChildTable.h"
#include "ForkChild.h"
#include "base/Backoff.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The processes the server keeps running beside its connections (on a standby: the reporter and
// the receiver's care), each started again by its restart policy after the pauses of
// base/Backoff.h, until it is retired (the role no longer wants it, or the server stops).
namespace nakazy::remote {

enum class RestartPolicy
{
    Always,    // it never ends by itself: any end is a failure
    OnFailure, // an exit with status 0 is its own decision, and it is not started again
};

struct KeptKind
{
    ChildKind kind;
    RestartPolicy policy;
    std::string name;                   // for the log, its own lines too: "процес, що ..."
    std::chrono::milliseconds grace;    // given to end after SIGTERM before SIGKILL
    std::function<ForkedChild()> start; // forks it, with the settings of the role at that moment
};

class KeptChildren
{
public:
    using Clock = std::chrono::steady_clock;

    explicit KeptChildren(ChildTable& table) : table_(table) {}

    // Kept running from now on: started at once; false when it could not be (nothing kept).
    bool keep(KeptKind kind);
    // No longer kept: asked to end (killed after its grace) and never started again.
    void retire(ChildKind kind);
    void retireAll();

    // One of its processes has ended: started again when its policy says so.
    void ended(const ChildTable::Child& child, int status);
    // Those whose pause is over, started.
    void startDue(Clock::time_point now);
    std::optional<Clock::time_point> nextStart() const;

private:
    struct Slot
    {
        KeptKind kind;
        Backoff backoff;
        std::optional<Clock::time_point> startAt; // ended or not started: start it then
    };
    bool start(Slot& slot, Clock::time_point now);
    Slot* slotOf(ChildKind kind);

    ChildTable& table_;
    std::vector<Slot> slots_;
};

} // namespace nakazy::remote
