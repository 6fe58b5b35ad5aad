#include "GtmEngine.h"

#include "Reports.h"
#include "gtm/Environment.h"
#include "gtm/Library.h"
#include "log/Log.h"
#include "register/Layout.h"
#include "register/Recovery.h"
#include "serverlink/Utf16.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace nakazy {

namespace {

// The longest M string; outputs are given this capacity, so nothing comes back cut.
constexpr std::size_t kMaxString = 1 << 20;
constexpr std::size_t kMaxError = 1 << 16;

constexpr std::string_view kTooLong = "Текст коду або P0 довший за 1 МіБ: сервер M його не прийме";

// The numbers by which EVAL^NKZLINK knows the shapes it evaluates without compiling them.
gtm_long_t evalShapeNumber(CodeShape shape)
{
    switch (shape) {
    case CodeShape::OrderList:
        return 1;
    case CodeShape::YearList:
        return 2;
    case CodeShape::FieldWrite:
        return 3;
    case CodeShape::CurrentYear:
        return 4;
    case CodeShape::OrderExists:
        return 5;
    case CodeShape::FieldRead:
        return 6;
    case CodeShape::Other:
        break;
    }
    return 0;
}

// Whether the shape's code works on P0 (the label calls with .P0).
bool passesP0(CodeShape shape)
{
    return shape == CodeShape::OrderList || shape == CodeShape::YearList ||
           shape == CodeShape::FieldWrite;
}

gtm_string_t input(std::string_view text)
{
    return {static_cast<gtm_long_t>(text.size()), const_cast<char*>(text.data())};
}

gtm_string_t output(std::vector<char>& buffer)
{
    return {static_cast<gtm_long_t>(buffer.size()), buffer.data()};
}

std::string_view written(const gtm_string_t& output)
{
    return {output.address, static_cast<std::size_t>(output.length)};
}

// gtm_init sets a terminal on standard input or output to -icanon -echo and never puts it
// back: the terminal state is kept before and restored after.
class TerminalState
{
public:
    void save()
    {
        for (int fd : {0, 1, 2})
            saved_[fd] = isatty(fd) && tcgetattr(fd, &state_[fd]) == 0;
    }
    void restore() const
    {
        for (int fd : {0, 1, 2})
            if (saved_[fd])
                tcsetattr(fd, TCSANOW, &state_[fd]);
    }

private:
    std::array<bool, 3> saved_{};
    std::array<termios, 3> state_{};
};

std::string zstatus()
{
    std::array<char, 2048> message{};
    gtm::zstatus(message.data(), static_cast<int>(message.size()));
    return message.data();
}

// GT.M names the global directory it cannot open only when the folder exists: the report
// says which file was meant either way.
bool needsGlobalDirectory(std::string_view error)
{
    return error.find("ZGBLDIRACC") != std::string_view::npos;
}
std::string withGlobalDirectory(std::string_view error)
{
    std::string report(error);
    const char* globalDirectory = std::getenv("gtmgbldir");
    report += " (gtmgbldir=";
    report += globalDirectory ? globalDirectory : "";
    report += ")";
    return report;
}

} // namespace

struct GtmEngine::State
{
    TerminalState terminal;
    ci_name_descriptor runner{};
    ci_name_descriptor shapes{};
    std::string routineName = "run";
    std::string shapesName = "eval";
    std::vector<char> value = std::vector<char>(kMaxString);
    std::vector<char> p0 = std::vector<char>(kMaxString);
    std::vector<char> error = std::vector<char>(kMaxError);
    std::string report; // a report the engine makes or amends itself
    bool started = false;
    // No run since the last clearing could have left a local but P0 and EVAL's level: the
    // runs since were all fixed shapes. The general runner's code can leave anything.
    bool localsClear = false;
};

GtmEngine::GtmEngine(const LocalRegister& reg)
    : state_(std::make_unique<State>()), notices_(reg.notices)
{
    // Set once the process has tried to start GT.M, whatever became of it.
    static bool gtmTried = false;
    if (gtmTried) {
        startError_ = "GT.M уже запускали в цьому процесі: вдруге він не запуститься";
        return;
    }
    startError_ = reg.report.empty() ? prepareGtmEnvironment() : reg.report;
    const std::vector<std::string>& environmentNotices = gtmEnvironmentNotices();
    notices_.insert(notices_.begin(), environmentNotices.begin(), environmentNotices.end());
    // A register that could not be had, unless what failed was finding GT.M and the program.
    startFailure_ = reg.report.empty() || !prepareGtmEnvironment().empty()
                        ? LinkFailure::installation
                        : reg.reportKind;
    if (startError_.empty())
        startError_ = gtm::loadLibrary(gtmDistFolder());
    if (!startError_.empty())
        return;
    setenv("gtmgbldir", reg.globalDirectory.c_str(), 1);
    gtmTried = true;
    state_->terminal.save();
    const gtm_status_t status = gtm::init();
    state_->terminal.restore();
    if (status != 0) {
        const std::string report = zstatus();
        startError_ = "GT.M не запустився: " + report;
        startFailure_ = detail::registerFailureIn(report).value_or(LinkFailure::installation);
        return;
    }
    state_->runner.rtn_name.address = state_->routineName.data();
    state_->runner.rtn_name.length = state_->routineName.size();
    state_->runner.handle = nullptr;
    state_->shapes.rtn_name.address = state_->shapesName.data();
    state_->shapes.rtn_name.length = state_->shapesName.size();
    state_->shapes.handle = nullptr;
    state_->started = true;
    keepJournalOn(reg);
    if (reg.startLock)
        reg.startLock->unlock();
}

// Its first look at the journal opens the register: from then on a program that starts
// sees this one attached, so the folder's lock can go.
void GtmEngine::keepJournalOn(const LocalRegister& reg)
{
    if (reg.folder.empty())
        return;
    const detail::EvaluateM evaluate =
        [this](const std::string& expression) -> std::optional<std::string> {
        const RunnerOutcome answer = callRunner(expression, {});
        if (answer.status != 0 || !answer.error.empty())
            return std::nullopt;
        return std::string(answer.value);
    };
    for (std::string& notice : detail::keepJournalOn(evaluate, reg.globalDirectory)) {
        logEntry(notice);
        notices_.push_back(std::move(notice));
    }
}

std::u16string GtmEngine::startNotice() const
{
    std::string joined;
    for (const std::string& notice : notices_)
        joined += (joined.empty() ? "" : " ") + notice;
    return fromUtf8(joined);
}

GtmEngine::~GtmEngine()
{
    if (state_->started) {
        gtm::exit();
        state_->terminal.restore();
    }
}

GtmEngine::RunnerOutcome GtmEngine::callRunner(std::string_view code, std::string_view p0)
{
    State& s = *state_;
    if (!s.started)
        return {-1, {}, p0, startError_}; // GT.M is not there to call
    gtm_string_t codeArg = input(code);
    gtm_string_t p0Arg = input(p0);
    gtm_string_t valueArg = output(s.value);
    gtm_string_t p0OutArg = output(s.p0);
    gtm_string_t errorArg = output(s.error);
    RunnerOutcome outcome;
    s.localsClear = false;
    outcome.status = gtm::cip(&s.runner, &codeArg, &p0Arg, &valueArg, &p0OutArg, &errorArg);
    if (outcome.status != 0)
        return outcome; // the outputs are not written then
    outcome.value = written(valueArg);
    outcome.p0 = written(p0OutArg);
    outcome.error = written(errorArg);
    return outcome;
}

GtmEngine::RunnerOutcome GtmEngine::callShape(const RecognisedCode& code, std::string_view p0)
{
    State& s = *state_;
    if (!s.started)
        return {-1, {}, p0, startError_}; // GT.M is not there to call
    const bool withP0 = passesP0(code.shape);
    gtm_string_t noCode = input({});
    gtm_string_t yearArg = input(code.year);
    gtm_string_t numberArg = input(code.number);
    gtm_string_t p0Arg = input(withP0 ? p0 : std::string_view{});
    gtm_string_t valueArg = output(s.value);
    gtm_string_t p0OutArg = output(s.p0);
    gtm_string_t errorArg = output(s.error);
    RunnerOutcome outcome;
    const gtm_long_t clear = s.localsClear ? 0 : 1;
    outcome.status =
        gtm::cip(&s.shapes, evalShapeNumber(code.shape), clear, &noCode, &yearArg, &numberArg,
                 static_cast<gtm_long_t>(code.index), &p0Arg, &valueArg, &p0OutArg, &errorArg);
    s.localsClear = outcome.status == 0;
    if (outcome.status != 0)
        return outcome;
    outcome.value = written(valueArg);
    outcome.p0 = withP0 ? written(p0OutArg) : p0;
    outcome.error = written(errorArg);
    return outcome;
}

Utf8RunOutcome GtmEngine::runUtf8(std::string_view code, std::string_view p0)
{
    State& s = *state_;
    if (!s.started)
        return {{}, p0, startError_, true, startFailure_};
    if (code.size() > kMaxString || p0.size() > kMaxString)
        return {{}, p0, kTooLong, false};
    const RecognisedCode recognised = recogniseCode(code);
    const RunnerOutcome answer =
        recognised.shape == CodeShape::Other ? callRunner(code, p0) : callShape(recognised, p0);
    if (answer.status != 0) {
        s.report = zstatus();
        // The runner never ran: P0 stays as it was.
        return {{},
                p0,
                s.report,
                true,
                detail::registerFailureIn(s.report).value_or(LinkFailure::other)};
    }
    std::string_view error = answer.error;
    if (needsGlobalDirectory(error)) {
        s.report = withGlobalDirectory(error);
        error = s.report;
    }
    const std::optional<LinkFailure> failure = detail::registerFailureIn(answer.error);
    return {answer.value, answer.p0, error, failure.has_value(),
            failure.value_or(LinkFailure::other)};
}

RunOutcome GtmEngine::run(std::u16string_view code, std::u16string_view p0)
{
    return runThroughUtf8(code, p0);
}

} // namespace nakazy
