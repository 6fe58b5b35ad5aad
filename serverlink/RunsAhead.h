#pragma once

#include "CodeShape.h"
#include "Engine.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The runs of the register calls whose successors are known, so that an engine can make them
// ahead of being asked: a listing's PIPP run is followed by the same code with the P0 it left,
// up to the run that answers "" or fails; an order's existence test by the reads of its five
// fields, up to the first that fails. Nothing follows any other run, a write above all.
// Both engines use this: GT.M in process makes such a chain in one call-in, and the register
// server sends one with its answer, which the workstation serves from.
namespace nakazy {

enum class Successors
{
    None,
    NextOrders,  // after $$PIPP^NAKAZY(.P0): the same code with the P0 the run left
    OrderFields, // after $D(^NAKAZY(year,number)): $G(^NAKAZY(year,number,0)) to 4
};
Successors successorsOf(CodeShape shape);

// How many runs at most follow an order's existence test.
inline constexpr std::size_t kFieldReadsAfterTest = 5;

// Whether a run that went as `outcome` is followed by the next one: it reported nothing, the
// register could be used, and in a listing it answered a record.
bool successorFollows(Successors successors, const Utf8RunOutcome& outcome);

// The code of the read of field `index` that follows the existence test `existsCode`
// ($D(^NAKAZY(year,number)), recognised as such): $G(^NAKAZY(year,number,index)), the year
// and number written exactly as the test wrote them.
std::string fieldReadAfter(std::string_view existsCode, int index);
// The same into `read`, whose room is kept from one card to the next.
void assignFieldReadAfter(std::string& read, std::string_view existsCode, int index);

// A run made ahead: the code and P0 it answers, and its outcome.
struct RunAhead
{
    std::string_view code;
    std::string_view p0In;
    Utf8RunOutcome outcome;
};

// The runs an engine made ahead, kept in the order they follow one another; the engine owns
// the texts they view. A run asked for is served from them only when it is the next one kept,
// with exactly its code and P0, and (where a deadline is set) before the deadline; any other
// run drops every run kept, before it runs itself.
class RunsAhead
{
public:
    using Clock = std::chrono::steady_clock;

    void keep(const RunAhead& run) { runs_.push_back(run); }
    // The runs kept now are served only until `deadline` (checked against serve's `now`).
    void standUntil(Clock::time_point deadline) { deadline_ = deadline; }

    // The outcome of the run `code` with `p0` when it is the next one kept; otherwise drops
    // them all and gives nothing.
    std::optional<Utf8RunOutcome> serve(std::string_view code, std::string_view p0,
                                        Clock::time_point now = {});

    void drop();
    std::size_t kept() const { return runs_.size() - next_; }

private:
    std::vector<RunAhead> runs_;
    std::size_t next_ = 0;
    std::optional<Clock::time_point> deadline_;
};

} // namespace nakazy
