#pragma once

#include "Engine.h"
#include "LinkText.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace nakazy {

// One run of several that the link makes in order (ServerLink::runInOrder).
struct LinkRun
{
    std::u16string_view code;
    std::u16string p0;
};

// The channel to the register server. A caller writes P0 and ResultValue, runs code
// (CodeText, then RunFlag = 1; or RunNow) and reads ResultValue and ErrorText afterwards.
// Members keep their values between runs; the next run passes on the P0 the last one left.
// Whoever makes a link owns it (in the desktop program, its hidden host window); the engine
// behind it is handed in.
//
// The engine speaks UTF-8; the members keep what it gave as it came and convert it to UTF-16
// when it is first read so, which keeps P0 and the answers of a listing unconverted.
class ServerLink
{
public:
    explicit ServerLink(std::shared_ptr<Engine> engine);

    const std::u16string& P0() const { return p0_.utf16(); }
    void setP0(std::u16string value) { p0_.assign(std::move(value)); }

    void setCodeText(std::u16string code) { codeText_ = std::move(code); }

    const std::u16string& ErrorText() const { return errorText_.utf16(); }

    const std::u16string& ResultValue() const { return resultValue_.utf16(); }
    void setResultValue(std::u16string value) { resultValue_.assign(std::move(value)); }
    // ResultValue in UTF-8, for a register call that passes an answer on as it came; the view
    // holds until the next run or write of ResultValue.
    std::string_view ResultValueUtf8() const { return resultValue_.utf8(); }

    // Writing 1 runs CodeText and returns once the outcome is in the members; other values
    // run nothing.
    void setRunFlag(std::int16_t flag);

    // Runs `code` at once, as RunFlag = 1 runs CodeText; CodeText itself is left alone.
    void RunNow(const std::u16string& code);

    // CodeText = code, then RunFlag = 1.
    void RunCode(std::u16string_view code);

    // The runs in order, each with its own P0 (Engine::runInOrder: an engine on a server sends
    // them at once), their outcomes taken in one after another as RunCode takes a run's, up to
    // the first that `goesOn` does not take: the members, CodeText and the counts are then as
    // that run left them, as though no run after it had been made. Answers how many were taken.
    std::size_t runInOrder(std::span<const LinkRun> runs, const GoesOn& goesOn);

    // Whether the last run failed because the register itself could not be used, rather than
    // by an error of its code; ErrorText holds the report either way.
    bool linkFailed() const { return linkFailed_; }

    // Whether a run may wait on a register server over the network (Engine::waitsOnServer).
    bool waitsOnServer() const { return engine_->waitsOnServer(); }

    // Waits for the pair's primary (Engine::awaitPrimary); the link's members and counts are
    // left as the last run left them.
    bool awaitPrimary(std::chrono::steady_clock::time_point until)
    {
        return engine_->awaitPrimary(until);
    }

    // The engine's start notice (Engine::startNotice): shown once when a program starts.
    std::u16string startNotice() const { return engine_->startNotice(); }
    // The most recent run of this link that failed because the register could not be used:
    // its kind and its report, and how many such runs the link has had (0: none; the kind and
    // report are empty then). A caller that makes several runs compares the count before and
    // after them, so a failure of an early run is not hidden by a later one that went well.
    struct LinkFailureRecord
    {
        std::uint64_t count = 0;
        LinkFailure kind = LinkFailure::other;
        std::u16string report;
    };
    const LinkFailureRecord& lastLinkFailure() const { return lastLinkFailure_; }
    // How many runs of this link did not fail so: a caller that told of a failure learns by
    // it that the link has worked since.
    std::uint64_t workedRuns() const { return workedRuns_; }

    // For the register calls' own guards (a listing cut short): leaves a report in ErrorText
    // as a failed run would.
    void reportError(std::u16string report) { errorText_.assign(std::move(report)); }

private:
    void run(std::u16string_view code);
    void takeIn(const Utf8RunOutcome& outcome);

    std::shared_ptr<Engine> engine_;
    LinkText p0_;
    std::u16string codeText_;
    std::string codeUtf8_; // the code of the run under way, as the engine takes it
    LinkText errorText_;
    LinkText resultValue_;
    bool linkFailed_ = false;
    LinkFailureRecord lastLinkFailure_;
    std::uint64_t workedRuns_ = 0;
};

// How windows and commands reach a link when they need it: each call gives the link to use
// now, which may be made on that first use.
using LinkAccess = std::function<ServerLink&()>;

} // namespace nakazy
