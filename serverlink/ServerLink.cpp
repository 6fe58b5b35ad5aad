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
    const Utf8RunOutcome outcome = engine_->runUtf8(codeUtf8_, p0_.utf8());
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
