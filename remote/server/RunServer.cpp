#include "RunServer.h"

#include "Wire.h"
#include "serverlink/CodeShape.h"
#include "serverlink/RunsAhead.h"
#include "serverlink/Utf16.h"

#include <utility>

namespace nakazy::remote {

namespace {

// A run's outcome in UTF-8, as it goes on the wire.
struct Utf8Outcome
{
    std::string value, p0, error;
    bool linkFailed = false;
    LinkFailure linkFailure = LinkFailure::other;

    OutcomeView view() const { return {value, p0, error, linkFailed, linkFailure}; }
    bool wentWell() const { return error.empty() && !linkFailed; }
};

// One run on UTF-8 texts.
Utf8Outcome runOn(Engine& engine, std::string_view code, std::string_view p0)
{
    // The engine's views hold until its next run: copied at once.
    const Utf8RunOutcome outcome = engine.runUtf8(code, p0);
    return {std::string(outcome.value), std::string(outcome.p0), std::string(outcome.error),
            outcome.linkFailed, outcome.linkFailure};
}

// A report in place of a run, with the request's P0 back when the answer can hold it: a P0
// near the frame limit is left out, so that no answer passes the limit.
std::string answerWithReport(std::string_view p0, std::u16string_view report)
{
    const std::string reportUtf8 = toUtf8(report);
    OutcomeView outcome{{}, p0, reportUtf8, false};
    if (1 + encodedOutcomeSize(outcome) > kMaxFramePayload)
        outcome.p0 = {};
    return AnswerBuilder(outcome).takePayload();
}

} // namespace

RunServer::RunServer(Engine& engine, BatchLimits limits) : engine_(engine), limits_(limits) {}

RunServer::Answer RunServer::answer(std::string_view code, std::string_view p0,
                                    Clock::time_point now)
{
    std::optional<Prepared> prepared = std::exchange(prepared_, std::nullopt);
    nextP0_.reset();
    if (prepared && prepared->code == code && prepared->p0 == p0 &&
        now - prepared->madeAt <= kPreparedFreshFor) {
        nextCode_ = std::move(prepared->code);
        nextP0_ = std::move(prepared->made.nextP0);
        return std::move(prepared->made.answer);
    }
    // What the engine made ahead for the answer before stands no longer than that answer.
    engine_.dropRunsAhead();
    Made made = make(code, p0);
    nextCode_ = code;
    nextP0_ = std::move(made.nextP0);
    return std::move(made.answer);
}

void RunServer::prepareNext(Clock::time_point now)
{
    if (!nextP0_)
        return;
    std::string p0 = std::move(*nextP0_);
    nextP0_.reset();
    Made made = make(nextCode_, p0);
    prepared_ = Prepared{nextCode_, std::move(p0), std::move(made), now};
}

RunServer::Made RunServer::make(std::string_view code, std::string_view p0)
{
    const CodeShape shape = recogniseCode(code).shape;
    if (shape == CodeShape::Other)
        return {{answerWithReport(p0, kRefusedCodeReport), true, 0}, std::nullopt};

    const Utf8Outcome asked = runOn(engine_, code, p0);
    if (1 + encodedOutcomeSize(asked.view()) > kMaxFramePayload)
        return {{answerWithReport(p0, u"Відповідь сервера реєстру довша за 2 МіБ: її не передати"),
                 false, 0},
                std::nullopt};
    AnswerBuilder builder(asked.view());
    const auto roomForMore = [&] { return builder.followingCount() + 1 < limits_.runs; };
    const Successors successors = successorsOf(shape);

    // The runs that follow, each added as it comes: the engine's views hold until its next run.
    std::optional<std::string> nextP0;
    if (successors == Successors::NextOrders && successorFollows(successors, asked.view())) {
        // Each run's cursor is the P0 the run before it left; the run that ends the listing
        // (an empty answer) goes in too. A listing the limits cut goes on from the cursor of
        // the first run left out.
        std::string cursor = asked.p0;
        for (;;) {
            if (!roomForMore()) {
                nextP0 = std::move(cursor);
                break;
            }
            const Utf8RunOutcome next = engine_.runUtf8(code, cursor);
            if (!builder.addFollowing({code, cursor, next}, limits_.bytes)) {
                nextP0 = std::move(cursor);
                break;
            }
            if (!successorFollows(successors, next))
                break;
            cursor.assign(next.p0);
        }
    } else if (successors == Successors::OrderFields &&
               successorFollows(successors, asked.view())) {
        for (int index = 0; index < static_cast<int>(kFieldReadsAfterTest); ++index) {
            if (!roomForMore())
                break;
            const std::string read = fieldReadAfter(code, index);
            const Utf8RunOutcome field = engine_.runUtf8(read, asked.p0);
            if (!builder.addFollowing({read, asked.p0, field}, limits_.bytes) ||
                !successorFollows(successors, field))
                break;
        }
    }
    const std::size_t following = builder.followingCount();
    return {{builder.takePayload(), false, following}, std::move(nextP0)};
}

} // namespace nakazy::remote
