#include "GtmEngine.h"

#include "Reports.h"
#include "gtm/Environment.h"
#include "gtm/Library.h"
#include "log/Log.h"
#include "register/FolderLock.h"
#include "register/Recovery.h"
#include "serverlink/RunsAhead.h"
#include "serverlink/Utf16.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace nakazy {

namespace {

// The longest M string; outputs are given this capacity, so nothing comes back cut.
constexpr std::size_t kMaxString = 1 << 20;
constexpr std::size_t kMaxError = 1 << 16;

// The most runs one call-in makes ahead of a listing's run: enough that the call-in's own
// cost is lost among them (under 20 ns a run), few enough that what GT.M holds for the chain
// stays small (with 255, a listing's peak memory grew by 1.7 MB; with 63, by 0.5 MB).
constexpr gtm_long_t kListingRunsAhead = 63;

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
    case CodeShape::Role: // asked once a connection: run as any other text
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

// An output argument's room, its pages touched only as far as GT.M writes into it.
struct OutputRoom
{
    explicit OutputRoom(std::size_t capacity)
        : bytes(std::make_unique_for_overwrite<char[]>(capacity)), size(capacity)
    {
    }
    std::unique_ptr<char[]> bytes;
    std::size_t size;
};

gtm_string_t output(OutputRoom& room)
{
    return {static_cast<gtm_long_t>(room.size), room.bytes.get()};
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

// One text of CHAIN^NKZLINK's runs made ahead: its byte length, a blank, its bytes; taken off
// the front of `rest`. Nothing when the rest is not such a text.
std::optional<std::string_view> nextPacked(std::string_view& rest)
{
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), length);
    const std::size_t digits = static_cast<std::size_t>(end - rest.data());
    if (error != std::errc() || digits == 0 || digits >= rest.size() || rest[digits] != ' ' ||
        rest.size() - digits - 1 < length)
        return std::nullopt;
    const std::string_view text = rest.substr(digits + 1, length);
    rest.remove_prefix(digits + 1 + length);
    return text;
}

} // namespace

struct GtmEngine::State
{
    TerminalState terminal;
    ci_name_descriptor runner{};
    ci_name_descriptor shapes{};
    std::string routineName = "run";
    std::string shapesName = "eval";
    OutputRoom value{kMaxString};
    OutputRoom p0{kMaxString};
    OutputRoom error{kMaxError};
    std::string report; // a report the engine makes or amends itself
    ci_name_descriptor chain{};
    std::string chainName = "chain";
    // CHAIN's runs made ahead, as it packs them; pages are touched only as far as it writes.
    std::unique_ptr<char[]> ahead = std::make_unique_for_overwrite<char[]>(kMaxString);
    RunsAhead madeAhead;     // views into ahead, listingCode, fieldReads, cardP0, aheadReport
    std::string listingCode; // the code of a listing's runs made ahead
    std::array<std::string, kFieldReadsAfterTest> fieldReads; // a card's reads made ahead
    std::string cardP0;      // the P0 a card's runs were asked with, which they leave as it is
    std::string aheadReport; // the amended report of the run made ahead that failed, if any
    long callIns = 0;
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
    const Status gtm = prepareGtmEnvironment();
    startError_ = reg.report.empty() ? gtm.why() : reg.report;
    const std::vector<std::string>& environmentNotices = gtmEnvironmentNotices();
    notices_.insert(notices_.begin(), environmentNotices.begin(), environmentNotices.end());
    // A register that could not be had, unless what failed was finding GT.M and the program.
    startFailure_ = reg.report.empty() || !gtm ? LinkFailure::installation : reg.reportKind;
    if (startError_.empty())
        startError_ = gtm::loadLibrary(gtmDistFolder()).why();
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
    state_->chain.rtn_name.address = state_->chainName.data();
    state_->chain.rtn_name.length = state_->chainName.size();
    state_->chain.handle = nullptr;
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
    s.madeAhead.drop();                   // it views the buffers this call writes
    gtm_string_t codeArg = input(code);
    gtm_string_t p0Arg = input(p0);
    gtm_string_t valueArg = output(s.value);
    gtm_string_t p0OutArg = output(s.p0);
    gtm_string_t errorArg = output(s.error);
    RunnerOutcome outcome;
    s.localsClear = false;
    ++s.callIns;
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
    s.madeAhead.drop();                   // it views the buffers this call writes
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

GtmEngine::RunnerOutcome GtmEngine::callChain(std::string_view code,
                                              const RecognisedCode& recognised, std::string_view p0)
{
    State& s = *state_;
    if (!s.started)
        return {-1, {}, p0, startError_};
    const Successors successors = successorsOf(recognised.shape);
    s.madeAhead.drop();
    const bool listing = successors == Successors::NextOrders;
    gtm_string_t yearArg = input(recognised.year);
    gtm_string_t numberArg = input(recognised.number);
    gtm_string_t p0Arg = input(listing ? p0 : std::string_view{});
    gtm_string_t valueArg = output(s.value);
    gtm_string_t p0OutArg = output(s.p0);
    gtm_string_t errorArg = output(s.error);
    gtm_string_t aheadArg{static_cast<gtm_long_t>(kMaxString), s.ahead.get()};
    const gtm_long_t count =
        listing ? kListingRunsAhead : static_cast<gtm_long_t>(kFieldReadsAfterTest);
    RunnerOutcome outcome;
    const gtm_long_t clear = s.localsClear ? 0 : 1;
    ++s.callIns;
    outcome.status = gtm::cip(&s.chain, evalShapeNumber(recognised.shape), clear, &yearArg,
                              &numberArg, count, static_cast<gtm_long_t>(kMaxString), &p0Arg,
                              &valueArg, &p0OutArg, &errorArg, &aheadArg);
    s.localsClear = outcome.status == 0;
    if (outcome.status != 0)
        return outcome;
    outcome.value = written(valueArg);
    outcome.p0 = listing ? written(p0OutArg) : p0;
    outcome.error = written(errorArg);
    keepMadeAhead(code, successors, written(aheadArg), outcome.p0);
    return outcome;
}

// CHAIN's packed runs, in turn: a listing's each with the P0 the run before it left, a card's
// with the P0 the test was asked with.
void GtmEngine::keepMadeAhead(std::string_view code, Successors successors, std::string_view packed,
                              std::string_view p0)
{
    State& s = *state_;
    const bool listing = successors == Successors::NextOrders;
    if (!listing && !packed.empty())
        p0 = s.cardP0.assign(p0); // the link's own P0 changes under a view of it
    std::string_view p0In = p0;
    if (listing)
        code = s.listingCode.assign(code); // the caller's buffer holds the next code it runs
    for (std::size_t k = 0; !packed.empty(); ++k) {
        const std::optional<std::string_view> value = nextPacked(packed);
        const std::optional<std::string_view> p0Out = listing ? nextPacked(packed) : p0;
        const std::optional<std::string_view> error = nextPacked(packed);
        if (!value || !p0Out || !error || (!listing && k >= kFieldReadsAfterTest)) {
            s.madeAhead.drop(); // not as CHAIN packs: nothing is served from it
            return;
        }
        std::string_view runCode = code;
        if (!listing) {
            assignFieldReadAfter(s.fieldReads[k], code, static_cast<int>(k));
            runCode = s.fieldReads[k];
        }
        s.madeAhead.keep({runCode, p0In, reported({0, *value, *p0Out, *error}, s.aheadReport)});
        p0In = *p0Out;
    }
}

Utf8RunOutcome GtmEngine::reported(const RunnerOutcome& answer, std::string& amended) const
{
    std::string_view error = answer.error;
    if (needsGlobalDirectory(error)) {
        amended = withGlobalDirectory(error);
        error = amended;
    }
    const std::optional<LinkFailure> failure = detail::registerFailureIn(answer.error);
    return {answer.value, answer.p0, error, failure.has_value(),
            failure.value_or(LinkFailure::other)};
}

Utf8RunOutcome GtmEngine::runUtf8(std::string_view code, std::string_view p0)
{
    State& s = *state_;
    if (std::optional<Utf8RunOutcome> served = s.madeAhead.serve(code, p0))
        return *served;
    if (!s.started)
        return {{}, p0, startError_, true, startFailure_};
    if (code.size() > kMaxString || p0.size() > kMaxString)
        return {{}, p0, kTooLong, false};
    const RecognisedCode recognised = recogniseCode(code);
    // A shape the runner has no fixed form of runs as the text it is.
    const RunnerOutcome answer = evalShapeNumber(recognised.shape) == 0 ? callRunner(code, p0)
                                 : successorsOf(recognised.shape) != Successors::None
                                     ? callChain(code, recognised, p0)
                                     : callShape(recognised, p0);
    if (answer.status != 0) {
        s.report = zstatus();
        // The runner never ran: P0 stays as it was.
        return {{},
                p0,
                s.report,
                true,
                detail::registerFailureIn(s.report).value_or(LinkFailure::other)};
    }
    return reported(answer, s.report);
}

long GtmEngine::callIns() const
{
    return state_->callIns;
}

void GtmEngine::dropRunsAhead()
{
    state_->madeAhead.drop();
}

RunOutcome GtmEngine::run(std::u16string_view code, std::u16string_view p0)
{
    return runThroughUtf8(code, p0);
}

} // namespace nakazy
