#include "ServerLink.h"

#include "Utf16.h"

namespace nakazy {

ServerLink::ServerLink(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

void ServerLink::setRunFlag(std::int16_t flag)
{
    if (flag == 1)
        run(codeText_);
}

void ServerLink::RunNow(const std::u16string& code)
{
    run(code);
}

void ServerLink::RunCode(std::u16string_view code)
{
    codeText_.assign(code); // keeps the buffer: a listing runs the same code many times
    setRunFlag(1);
}

void ServerLink::run(std::u16string_view code)
{
    codeUtf8_.clear();
    appendUtf8(codeUtf8_, code);
    takeIn(engine_->runUtf8(codeUtf8_, p0_.utf8()));
}

std::size_t ServerLink::runInOrder(std::span<const LinkRun> runs, const GoesOn& goesOn)
{
    std::vector<std::string> texts; // each run's code and P0, UTF-8
    texts.reserve(2 * runs.size());
    std::vector<Utf8Run> utf8Runs;
    for (const LinkRun& run : runs) {
        appendUtf8(texts.emplace_back(), run.code);
        appendUtf8(texts.emplace_back(), run.p0);
    }
    for (std::size_t k = 0; k < runs.size(); ++k)
        utf8Runs.push_back({texts[2 * k], texts[2 * k + 1]});
    const std::vector<KeptRunOutcome> outcomes = engine_->runInOrder(utf8Runs, goesOn);
    // An engine may hand back the outcomes of runs after the one that stopped: never taken in.
    std::size_t taken = 0;
    while (taken < outcomes.size() && taken < runs.size()) {
        const Utf8RunOutcome outcome = outcomes[taken].view();
        codeText_.assign(runs[taken].code);
        takeIn(outcome);
        ++taken;
        if (!goesOn(outcome))
            break;
    }
    return taken;
}

void ServerLink::takeIn(const Utf8RunOutcome& outcome)
{
    resultValue_.assignUtf8(outcome.value);
    p0_.assignUtf8(outcome.p0); // may be the P0 it was given
    errorText_.assignUtf8(outcome.error);
    linkFailed_ = outcome.linkFailed;
    if (linkFailed_) {
        ++lastLinkFailure_.count;
        lastLinkFailure_.kind = outcome.linkFailure;
        lastLinkFailure_.report = errorText_.utf16();
    } else {
        ++workedRuns_;
    }
}

} // namespace nakazy
