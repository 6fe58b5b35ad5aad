#include "RunServer.h"

#include "Wire.h"
#include "serverlink/CodeShape.h"
#include "serverlink/Utf16.h"

#include <utility>
#include <vector>

namespace nakazy::remote {

namespace {

constexpr int kFieldCount = 5;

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

std::string answerWithReport(std::string_view p0, std::u16string_view report)
{
    const std::string reportUtf8 = toUtf8(report);
    return AnswerBuilder(OutcomeView{{}, p0, reportUtf8, false}).takePayload();
}

// The codes of the five field reads of the order whose existence test is `code`:
// $D(^NAKAZY(year,number)) becomes $G(^NAKAZY(year,number,index)), the year and number
// written exactly as the test wrote them.
std::vector<std::string> fieldReadsAfter(std::string_view code)
{
    const std::string_view node = code.substr(3, code.size() - 5); // without "$D(" and "))"
    std::vector<std::string> reads;
    for (int index = 0; index < kFieldCount; ++index) {
        std::string read = "$G(";
        read += node;
        read += ',';
        read += static_cast<char>('0' + index);
        read += "))";
        reads.push_back(std::move(read));
    }
    return reads;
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

    Utf8Outcome asked = runOn(engine_, code, p0);
    if (1 + encodedOutcomeSize(asked.view()) > kMaxFramePayload)
        return {{answerWithReport(p0, u"Відповідь сервера реєстру довша за 2 МіБ: її не передати"),
                 false, 0},
                std::nullopt};
    AnswerBuilder builder(asked.view());
    const auto roomForMore = [&] { return builder.followingCount() + 1 < limits_.runs; };

    std::optional<std::string> nextP0;
    if (shape == CodeShape::OrderList) {
        // Each run's cursor is the P0 the run before it left; the run that ends the listing
        // (an empty answer) goes in too. A listing the limits cut goes on from the cursor of
        // the first run left out.
        Utf8Outcome last = std::move(asked);
        while (last.wentWell() && !last.value.empty()) {
            if (!roomForMore()) {
                nextP0 = std::move(last.p0);
                break;
            }
            std::string cursor = std::move(last.p0);
            last = runOn(engine_, code, cursor);
            if (!builder.addFollowing({code, cursor, last.view()}, limits_.bytes)) {
                nextP0 = std::move(cursor);
                break;
            }
        }
    } else if (shape == CodeShape::OrderExists && asked.wentWell()) {
        for (const std::string& read : fieldReadsAfter(code)) {
            if (!roomForMore())
                break;
            const Utf8Outcome field = runOn(engine_, read, asked.p0);
            if (!builder.addFollowing({read, asked.p0, field.view()}, limits_.bytes) ||
                !field.wentWell())
                break;
        }
    }
    const std::size_t following = builder.followingCount();
    return {{builder.takePayload(), false, following}, std::move(nextP0)};
}

} // namespace nakazy::remote
