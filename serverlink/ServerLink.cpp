#include "ServerLink.h"

namespace nakazy {

namespace {
std::unique_ptr<ServerLink>& sharedSlot()
{
    static std::unique_ptr<ServerLink> link;
    return link;
}
} // namespace

ServerLink::ServerLink(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

ServerLink& ServerLink::shared()
{
    auto& link = sharedSlot();
    if (!link)
        link = std::make_unique<ServerLink>(defaultEngine());
    return *link;
}

void ServerLink::releaseShared()
{
    sharedSlot().reset();
}

bool ServerLink::sharedExists()
{
    return sharedSlot() != nullptr;
}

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
}

} // namespace nakazy
