/*
 * Splits an answer into the outcome asked for and the runs that follow it, which later calls serve
 * without a new answer. The runs kept are views into payload_, so those bytes must stay unchanged
 * while a run or a returned view is in use. takeAnswer and serve wrap the view methods and convert
 * the texts.
 */
#include "AnswerBatch.h"

#include "serverlink/Utf16.h"

namespace nakazy::remote {

RunOutcome outcomeOf(const OutcomeView& view)
{
    return RunOutcome{fromUtf8(view.value), fromUtf8(view.p0), fromUtf8(view.error),
                      view.linkFailed, view.linkFailure};
}

std::optional<RunOutcome> AnswerBatch::takeAnswer(std::string payload, Clock::time_point now)
{
    const std::optional<OutcomeView> asked = takeAnswerView(std::move(payload), now);
    return asked ? std::optional(outcomeOf(*asked)) : std::nullopt;
}

std::optional<RunOutcome> AnswerBatch::serve(std::string_view code, std::string_view p0,
                                             Clock::time_point now)
{
    const std::optional<OutcomeView> served = serveView(code, p0, now);
    if (!served) {
        drop();
        return std::nullopt;
    }
    return outcomeOf(*served);
}

std::optional<OutcomeView> AnswerBatch::takeAnswerView(std::string payload, Clock::time_point now)
{
    // The old runs go first, as they point into the bytes replaced next.
    drop();
    payload_ = std::move(payload);
    // Parsed from the member, not the argument, so that the views refer to the bytes kept.
    std::optional<AnswerView> answer = readAnswer(payload_);
    if (!answer) {
        payload_.clear();
        return std::nullopt;
    }
    for (const FollowingRun& run : answer->following)
        following_.keep(run);
    following_.standUntil(now + kFreshFor);
    return answer->asked;
}

std::optional<OutcomeView> AnswerBatch::serveView(std::string_view code, std::string_view p0,
                                                  Clock::time_point now)
{
    return following_.serve(code, p0, now);
}

void AnswerBatch::drop()
{
    following_.drop();
    payload_.clear();
}

} // namespace nakazy::remote
