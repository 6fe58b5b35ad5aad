#include "RunServer.h"

#include "inprocess/Reports.h"
#include "serverlink/CodeShape.h"
#include "serverlink/RegisterCalls.h"
#include "serverlink/RunsAhead.h"
#include "serverlink/Utf16.h"
#include "wire/Wire.h"

#include <algorithm>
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

// Whether the server runs a code: one of the register's own expressions, whose order number,
// if it names one, keeps the register calls' rule of 18 significant digits (GT.M would read
// the rounded node of a longer one: another order's).
bool serverRuns(const RecognisedCode& recognised)
{
    if (recognised.shape == CodeShape::Other)
        return false;
    return recognised.number.empty() || namesOneOrder(fromUtf8(recognised.number));
}

// The report of an outcome that says the register itself failed: a failure of the register's
// kinds, a GT.M error in one of its expressions, or a write refused because GT.M could not
// write the journal (a full disk). "" for any other outcome.
std::string registerFailureOf(const Utf8Outcome& outcome)
{
    const bool failed = outcome.linkFailed || detail::isGtmErrorReport(outcome.error);
    return failed ? outcome.error : std::string();
}

// The register's end of a save left unfinished: releases the locks of this process's save.
constexpr std::string_view kSaveEndCode = "$$SAVEEND^NAKAZY()";

// A write's parameter "year*number*index*text*text1" as the save's pieces, the number without
// leading zeros; nullopt when it has fewer than three pieces.
struct WriteTarget
{
    std::string year, number, index;
};
std::optional<WriteTarget> writeTargetOf(std::string_view p0)
{
    const auto first = p0.find('*');
    const auto second = first == std::string_view::npos ? first : p0.find('*', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const auto third = p0.find('*', second + 1);
    std::string_view number = p0.substr(first + 1, second - first - 1);
    while (number.size() > 1 && number.front() == '0')
        number.remove_prefix(1);
    return WriteTarget{std::string(p0.substr(0, first)), std::string(number),
                       std::string(p0.substr(second + 1, third - second - 1))};
}

// The room an answer is begun with, so that it is not made again as the runs that follow are
// added: a card's answer holds five fields, a listing's up to the batch's bytes.
std::size_t answerRoom(Successors successors, std::size_t batchBytes)
{
    constexpr std::size_t kCardRoom = 4096;
    constexpr std::size_t kListingRoom = std::size_t{64} << 10;
    switch (successors) {
    case Successors::None:
        break;
    case Successors::OrderFields:
        return kCardRoom;
    case Successors::NextOrders:
        return std::min(kListingRoom, batchBytes);
    }
    return 0;
}

// Whether the write is of fields 0 to 3: a save goes on after it.
bool startsOrGoesOnWithASave(const std::optional<WriteTarget>& target)
{
    return target && target->index.size() == 1 && target->index[0] >= '0' &&
           target->index[0] <= '3';
}

// Whether a write's answer, not a refusal, says it was taken.
bool wroteField(const AnswerView& view)
{
    return !view.asked.linkFailed && view.asked.error.empty() && !view.asked.value.empty();
}

} // namespace

RunServer::RunServer(Engine& engine, BatchLimits limits, std::chrono::milliseconds saveWait)
    : engine_(engine), limits_(limits), saveWait_(saveWait)
{
}

RunServer::Answer RunServer::answer(std::string_view code, std::string_view p0,
                                    Clock::time_point now)
{
    Answer answer = answerRequest(code, p0, now);
    noteRestOfEndedSave(code, p0, answer);
    return answer;
}

RunServer::Answer RunServer::answerRequest(std::string_view code, std::string_view p0,
                                           Clock::time_point now)
{
    endSaveUnlessContinued(code, p0, now);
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
    if (std::optional<Answer> refused = refusedByTheGate(code, p0)) {
        nextP0_.reset();
        return std::move(*refused);
    }
    Made made = make(code, p0);
    if (noteFieldWrite(code, p0, made.answer, now) && afterSave_)
        if (const std::string report = afterSave_(); !report.empty())
            made.answer.payload = AnswerBuilder(OutcomeView{{}, p0, report, false}).takePayload();
    nextCode_ = code;
    nextP0_ = std::move(made.nextP0);
    return std::move(made.answer);
}

std::optional<RunServer::Answer> RunServer::refusedByTheGate(std::string_view code,
                                                             std::string_view p0)
{
    const CodeShape shape = recogniseCode(code).shape;
    if (!writeGate_ || (shape != CodeShape::FieldWrite && shape != CodeShape::Role))
        return std::nullopt;
    const std::string rule = writeGate_();
    if (rule.empty())
        return std::nullopt;
    if (shape == CodeShape::Role)
        return Answer{
            AnswerBuilder(OutcomeView{"standby", p0, {}, false}).takePayload(), false, 0, {}};
    // The register's own refusal: it ends the save, and its report names the rule.
    save_.reset();
    const Utf8Outcome refused = runOn(engine_, "$$REFUSE^NAKAZY(\"" + rule + "\")", p0);
    return Answer{AnswerBuilder(OutcomeView{refused.value, p0, refused.error, refused.linkFailed,
                                            refused.linkFailure})
                      .takePayload(),
                  false,
                  0,
                  {}};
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

std::optional<RunServer::Clock::time_point> RunServer::saveEndsAt() const
{
    if (!save_)
        return std::nullopt;
    return save_->lastWriteAt + saveWait_;
}

void RunServer::endOverdueSave(Clock::time_point now)
{
    if (save_ && now >= save_->lastWriteAt + saveWait_)
        endSave();
}

void RunServer::endSaveUnlessContinued(std::string_view code, std::string_view p0,
                                       Clock::time_point now)
{
    if (!save_)
        return;
    const std::optional<WriteTarget> target = writeTargetOf(p0);
    const bool continues = recogniseCode(code).shape == CodeShape::FieldWrite && target &&
                           target->year == save_->year && target->number == save_->number &&
                           target->index == std::to_string(save_->nextIndex) &&
                           now < save_->lastWriteAt + saveWait_;
    if (!continues)
        endSave();
}

// A write of fields 0 to 3 that was not refused (0) leaves its order locked for the next one;
// the write of field 4, and a refusal, end the save in the register itself.
bool RunServer::noteFieldWrite(std::string_view code, std::string_view p0, const Answer& answer,
                               Clock::time_point now)
{
    if (recogniseCode(code).shape != CodeShape::FieldWrite)
        return false;
    save_.reset();
    const std::optional<WriteTarget> target = writeTargetOf(p0);
    const std::optional<AnswerView> view = readAnswer(answer.payload);
    const bool refused = !view || view->asked.value == "0";
    const bool wrote = !refused && wroteField(*view);
    if (refused || !startsOrGoesOnWithASave(target))
        return wrote;
    // A write that failed without the register's refusal (an error of GT.M's) ends its save
    // here, so that no later write of it is taken: a save sent at once comes on regardless.
    if (!wrote) {
        endSave();
        return false;
    }
    save_ = OpenSave{target->year, target->number, target->index[0] - '0' + 1, now};
    return false;
}

// The writes of a save after one that ended it unwritten, which a workstation sent with it
// at once: the register refuses them (NOSAVE, or the gate's rule), and they are counted with
// the write that ended the save, as when the workstation stopped at it.
void RunServer::noteRestOfEndedSave(std::string_view code, std::string_view p0, Answer& answer)
{
    if (recogniseCode(code).shape != CodeShape::FieldWrite) {
        endedSave_.reset();
        return;
    }
    const std::optional<WriteTarget> target = writeTargetOf(p0);
    const std::optional<AnswerView> view = readAnswer(answer.payload);
    const bool wrote = view && view->asked.value != "0" && wroteField(*view);
    if (endedSave_ && !wrote && target && target->year == endedSave_->year &&
        target->number == endedSave_->number &&
        target->index == std::to_string(endedSave_->nextIndex)) {
        answer.restOfEndedSave = true;
        ++endedSave_->nextIndex;
        return;
    }
    endedSave_.reset();
    if (!wrote && startsOrGoesOnWithASave(target))
        endedSave_ = OpenSave{target->year, target->number, target->index[0] - '0' + 1, {}};
}

void RunServer::endSave()
{
    save_.reset();
    engine_.runUtf8(kSaveEndCode, {});
}

RunServer::Made RunServer::make(std::string_view code, std::string_view p0)
{
    const RecognisedCode recognised = recogniseCode(code);
    const CodeShape shape = recognised.shape;
    if (!serverRuns(recognised))
        return {{answerWithReport(p0, kRefusedCodeReport), true, 0, {}}, std::nullopt};

    const Utf8Outcome asked = runOn(engine_, code, p0);
    if (1 + encodedOutcomeSize(asked.view()) > kMaxFramePayload)
        return {{answerWithReport(p0, u"Відповідь сервера реєстру довша за 2 МіБ: її не передати"),
                 false,
                 0,
                 {}},
                std::nullopt};
    const Successors successors = successorsOf(shape);
    AnswerBuilder builder(asked.view(), answerRoom(successors, limits_.bytes));
    const auto roomForMore = [&] { return builder.followingCount() + 1 < limits_.runs; };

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
            std::string& read = fieldRead_;
            assignFieldReadAfter(read, code, index);
            const Utf8RunOutcome field = engine_.runUtf8(read, asked.p0);
            if (!builder.addFollowing({read, asked.p0, field}, limits_.bytes) ||
                !successorFollows(successors, field))
                break;
        }
    }
    const std::size_t following = builder.followingCount();
    return {{builder.takePayload(), false, following, registerFailureOf(asked)}, std::move(nextP0)};
}

} // namespace nakazy::remote
