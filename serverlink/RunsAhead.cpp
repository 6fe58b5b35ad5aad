/*
 * Picks the runs that may follow a run and later answers them from kept outcomes. A chain goes on
 * from one outcome to the next while successorFollows agrees, and serve gives the outcomes out
 * strictly in the order they were kept. One request out of order empties the store.
 */
#include "RunsAhead.h"

namespace nakazy {

Successors successorsOf(CodeShape shape)
{
    switch (shape) {
    case CodeShape::OrderList:
        return Successors::NextOrders;
    case CodeShape::OrderExists:
        return Successors::OrderFields;
    default:
        return Successors::None;
    }
}

bool successorFollows(Successors successors, const Utf8RunOutcome& outcome)
{
    if (successors == Successors::None || !outcome.error.empty() || outcome.linkFailed)
        return false;
    return successors != Successors::NextOrders || !outcome.value.empty();
}

void assignFieldReadAfter(std::string& read, std::string_view existsCode, int index)
{
    // With $D(^NAKAZY("2004",7)) and index 3, node is ^NAKAZY("2004",7 and the result
    // $G(^NAKAZY("2004",7,3)).
    const std::string_view node = existsCode.substr(3, existsCode.size() - 5); // no "$D(", "))"
    read.assign("$G(");
    read += node;
    read += ',';
    // Makes one digit, so index must stay within 0 to 9.
    read += static_cast<char>('0' + index);
    read += "))";
}

std::string fieldReadAfter(std::string_view existsCode, int index)
{
    std::string read;
    assignFieldReadAfter(read, existsCode, index);
    return read;
}

std::optional<Utf8RunOutcome> RunsAhead::serve(std::string_view code, std::string_view p0,
                                               Clock::time_point now)
{
    // The default `now` is the clock's epoch, so a caller that sets a deadline must pass the time.
    if (next_ < runs_.size() && (!deadline_ || now <= *deadline_)) {
        const RunAhead& run = runs_[next_];
        if (run.code == code && run.p0In == p0) {
            ++next_;
            return run.outcome;
        }
    }
    drop();
    return std::nullopt;
}

void RunsAhead::drop()
{
    runs_.clear();
    next_ = 0;
    deadline_.reset();
}

} // namespace nakazy
