#include "RunServer.h"

#include "RegisterCode.h"
#include "Utf16.h"
#include "Wire.h"

#include <vector>

namespace nakazy::remote {

namespace {

constexpr int kFieldCount = 5;

// A run's outcome in UTF-8, held while its views go into an answer.
struct Utf8Outcome
{
    std::string value, p0, error;
    bool linkFailed = false;

    explicit Utf8Outcome(const RunOutcome& outcome)
        : value(toUtf8(outcome.value)), p0(toUtf8(outcome.p0)), error(toUtf8(outcome.error)),
          linkFailed(outcome.linkFailed)
    {
    }
    OutcomeView view() const { return {value, p0, error, linkFailed}; }
};

bool wentWell(const RunOutcome& outcome)
{
    return outcome.error.empty() && !outcome.linkFailed;
}

// The codes of the five field reads of the order whose existence test is `code`:
// $D(^NAKAZY(year,number)) becomes $G(^NAKAZY(year,number,index)).
std::vector<std::u16string> fieldReadsAfter(std::u16string_view code)
{
    const std::u16string_view node = code.substr(3, code.size() - 5); // without "$D(" and "))"
    std::vector<std::u16string> reads;
    for (int index = 0; index < kFieldCount; ++index) {
        std::u16string read = u"$G(";
        read += node;
        read += u',';
        read += static_cast<char16_t>(u'0' + index);
        read += u"))";
        reads.push_back(std::move(read));
    }
    return reads;
}

} // namespace

RunServer::RunServer(Engine& engine, BatchLimits limits) : engine_(engine), limits_(limits) {}

RunServer::Answer RunServer::answer(std::string_view code, std::string_view p0)
{
    const std::u16string code16 = fromUtf8(code);
    const std::u16string p016 = fromUtf8(p0);
    const std::optional<RegisterCodeKind> kind = recogniseRegisterCode(code16);
    if (!kind) {
        const RunOutcome refusal{{}, p016, std::u16string(kRefusedCodeReport), false};
        return {AnswerBuilder(Utf8Outcome(refusal).view()).takePayload(), true, 0};
    }

    RunOutcome asked = engine_.run(code16, p016);
    Utf8Outcome askedUtf8(asked);
    if (1 + encodedOutcomeSize(askedUtf8.view()) > kMaxFramePayload) {
        const RunOutcome tooLong{
            {}, p016, u"Відповідь сервера реєстру довша за 2 МіБ: її не передати", false};
        return {AnswerBuilder(Utf8Outcome(tooLong).view()).takePayload(), false, 0};
    }
    AnswerBuilder builder(askedUtf8.view());
    const auto addFollowing = [&](std::string_view nextCode, const std::u16string& nextP0,
                                  const RunOutcome& outcome) {
        const std::string p0Utf8 = toUtf8(nextP0);
        const Utf8Outcome outcomeUtf8(outcome);
        return builder.addFollowing({nextCode, p0Utf8, outcomeUtf8.view()}, limits_.bytes);
    };

    if (*kind == RegisterCodeKind::NextOrder) {
        RunOutcome last = std::move(asked);
        while (wentWell(last) && !last.value.empty() &&
               builder.followingCount() + 1 < limits_.runs) {
            std::u16string cursor = std::move(last.p0);
            last = engine_.run(code16, cursor);
            if (!addFollowing(code, cursor, last))
                break;
        }
    } else if (*kind == RegisterCodeKind::OrderExists && wentWell(asked)) {
        for (const std::u16string& read : fieldReadsAfter(code16)) {
            if (builder.followingCount() + 1 >= limits_.runs)
                break;
            const RunOutcome field = engine_.run(read, asked.p0);
            if (!addFollowing(toUtf8(read), asked.p0, field) || !wentWell(field))
                break;
        }
    }
    const std::size_t following = builder.followingCount();
    return {builder.takePayload(), false, following};
}

} // namespace nakazy::remote
