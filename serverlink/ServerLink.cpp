#include "ServerLink.h"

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

void ServerLink::run(const std::u16string& code)
{
    RunOutcome outcome = engine_->run(code, p0_);
    resultValue_ = std::move(outcome.value);
    p0_ = std::move(outcome.p0);
    errorText_ = std::move(outcome.error);
    linkFailed_ = outcome.linkFailed;
    if (linkFailed_) {
        ++lastLinkFailure_.count;
        lastLinkFailure_.kind = outcome.linkFailure;
        lastLinkFailure_.report = errorText_;
    }
}

} // namespace nakazy
