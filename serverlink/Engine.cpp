/*
 * Bridges an engine's UTF-16 and UTF-8 runs, makes several runs one by one, and waits for a pair's
 * primary. runUtf8 and runThroughUtf8 convert in opposite directions through each other's virtual
 * method, so an engine whose run() calls runThroughUtf8 must override runUtf8, or the two recurse
 * without end. Both reuse the engine's member buffers, so one run must end before the next begins.
 */
#include "Engine.h"

#include "Utf16.h"

#include <thread>

namespace nakazy {

Utf8RunOutcome Engine::runUtf8(std::string_view code, std::string_view p0)
{
    const RunOutcome outcome = run(fromUtf8(code), fromUtf8(p0));
    value_ = toUtf8(outcome.value);
    p0_ = toUtf8(outcome.p0);
    error_ = toUtf8(outcome.error);
    return {value_, p0_, error_, outcome.linkFailed, outcome.linkFailure};
}

RunOutcome Engine::runThroughUtf8(std::u16string_view code, std::u16string_view p0)
{
    code8_.clear();
    appendUtf8(code8_, code);
    p0in8_.clear();
    appendUtf8(p0in8_, p0);
    const Utf8RunOutcome outcome = runUtf8(code8_, p0in8_);
    return {fromUtf8(outcome.value), fromUtf8(outcome.p0), fromUtf8(outcome.error),
            outcome.linkFailed, outcome.linkFailure};
}

KeptRunOutcome KeptRunOutcome::of(const Utf8RunOutcome& outcome)
{
    return {std::string(outcome.value), std::string(outcome.p0), std::string(outcome.error),
            outcome.linkFailed, outcome.linkFailure};
}

std::vector<KeptRunOutcome> Engine::runInOrder(std::span<const Utf8Run> runs, const GoesOn& goesOn)
{
    std::vector<KeptRunOutcome> outcomes;
    for (const Utf8Run& run : runs) {
        const Utf8RunOutcome outcome = runUtf8(run.code, run.p0);
        // Copied before the next run, which may overwrite the buffers these views point into.
        outcomes.push_back(KeptRunOutcome::of(outcome));
        if (!goesOn(outcome))
            break;
    }
    return outcomes;
}

bool Engine::awaitPrimary(std::chrono::steady_clock::time_point)
{
    return false;
}

bool ServerEngine::awaitPrimary(std::chrono::steady_clock::time_point until)
{
    if (!namesSeveralHosts())
        return false;
    for (;;) {
        // A new connection asks each host its role and goes to the primary when one answers.
        closeConnection();
        const Utf8RunOutcome role = runUtf8("$$ROLE^NAKAZY()", "");
        if (!role.linkFailed && role.error.empty() && role.value == "primary")
            return true;
        const auto next = std::chrono::steady_clock::now() + kPrimaryLookEvery;
        // The role is asked at least once, even when `until` has passed. With 150 ms left after a
        // failed look, the next would come too late at 200 ms, so this gives up without sleeping.
        if (next >= until)
            return false;
        std::this_thread::sleep_until(next);
    }
}

} // namespace nakazy
