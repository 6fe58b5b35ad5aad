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

// The same on UTF-8 texts: views into the engine's own buffers, or into the P0 the run was
// given, which hold until the engine's next run.
struct Utf8RunOutcome
{
    std::string_view value;
    std::string_view p0;
    std::string_view error;
    bool linkFailed = false;
    LinkFailure linkFailure = LinkFailure::other;
};

// The M server behind the link: evaluates one M expression with P0 passed by reference.
// Kept to one run so that a remote engine can stand behind the same link later.
// A failure of the engine itself (it cannot start, the database cannot be opened) is a run
// that failed: an empty value, a report that says what is wrong, linkFailed set and its kind.
class Engine
{
public:
    virtual ~Engine() = default;
    virtual RunOutcome run(std::u16string_view code, std::u16string_view p0) = 0;

    // What the engine's start found worth telling the user once (the register was recovered
    // after a crash, its journal is off, its files are open to others), as sentences joined by
    // a space; "" when nothing.
    virtual std::u16string startNotice() const { return {}; }

    // The same run on UTF-8 texts, as the link makes it. An engine that works on UTF-8 itself
    // overrides it, so that a text on its way through (P0 from one run to the next, a record
    // on its way to a list) is never converted; by default the texts are converted for run().
    virtual Utf8RunOutcome runUtf8(std::string_view code, std::string_view p0);

    // Drops the runs the engine made ahead of being asked (RunsAhead.h), so that the next run
    // is made afresh whatever it is; an engine that makes none does nothing.
    virtual void dropRunsAhead() {}

protected:
    // run() for an engine that overrides runUtf8: the texts converted once each way.
    RunOutcome runThroughUtf8(std::u16string_view code, std::u16string_view p0);

private:
    std::string value_, p0_, error_; // the answer of the default runUtf8
    std::string code8_, p0in8_;      // the texts of runThroughUtf8
};

} // namespace nakazy
