#include "Engine.h"

#include "Utf16.h"

namespace nakazy {

Utf8RunOutcome Engine::runUtf8(std::string_view code, std::string_view p0)
{
    const RunOutcome outcome = run(fromUtf8(code), fromUtf8(p0));
    value_ = toUtf8(outcome.value);
    p0_ = toUtf8(outcome.p0);
    error_ = toUtf8(outcome.error);
    return {value_, p0_, error_, outcome.linkFailed, outcome.linkFailure};
}

} // namespace nakazy
