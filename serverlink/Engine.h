#pragma once

#include "LinkFailure.h"

#include <string>
#include <string_view>

namespace nakazy {

// What one run of M code hands back.
struct RunOutcome
{
    std::u16string value; // the expression's value; "" when the run failed
    std::u16string p0;    // the parameter slot as the code left it
    std::u16string error; // the run's error report; "" when there was none
    // The register itself could not be used (it cannot be reached, opened or written, or the
    // engine did not start): a failure of the link, not an error of the code.
    bool linkFailed = false;
    // When linkFailed: what kind of failure it was (the windows tell a clerk by it).
    LinkFailure linkFailure = LinkFailure::other;
};

// The M server behind the link: evaluates one M expression with P0 passed by reference.
// Kept to one call so that a remote engine can stand behind the same link later.
// A failure of the engine itself (it cannot start, the database cannot be opened) is a run
// that failed: an empty value, a report that says what is wrong, linkFailed set and its kind.
class Engine
{
public:
    virtual ~Engine() = default;
    virtual RunOutcome run(std::u16string_view code, std::u16string_view p0) = 0;
};

} // namespace nakazy
