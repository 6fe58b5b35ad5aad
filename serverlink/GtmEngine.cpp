#include "GtmEngine.h"

#include "GtmEnvironment.h"
#include "GtmLibrary.h"
#include "GtmReports.h"
#include "Utf16.h"

#include <array>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace nakazy {

namespace {

// The longest M string; outputs are given this capacity, so nothing comes back cut.
constexpr std::size_t kMaxString = 1 << 20;
constexpr std::size_t kMaxError = 1 << 16;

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
std::string withGlobalDirectory(std::string_view error)
{
    std::string report(error);
    if (report.find("ZGBLDIRACC") != std::string::npos) {
        const char* globalDirectory = std::getenv("gtmgbldir");
        report += " (gtmgbldir=";
        report += globalDirectory ? globalDirectory : "";
        report += ")";
    }
    return report;
}

} // namespace

struct GtmEngine::State
{
    TerminalState terminal;
    ci_name_descriptor runner{};
    std::string routineName = "run";
    std::vector<char> value = std::vector<char>(kMaxString);
    std::vector<char> p0 = std::vector<char>(kMaxString);
    std::vector<char> error = std::vector<char>(kMaxError);
    std::string codeUtf8;
    std::string p0Utf8;
    bool started = false;
};

GtmEngine::GtmEngine(const LocalRegister& reg) : state_(std::make_unique<State>())
{
    // Set once the process has tried to start GT.M, whatever became of it.
    static bool gtmTried = false;
    if (gtmTried) {
        startError_ = "GT.M уже запускали в цьому процесі: вдруге він не запуститься";
        return;
    }
    startError_ = reg.report.empty() ? prepareGtmEnvironment() : reg.report;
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
        startError_ = "GT.M не запустився: " + zstatus();
        return;
    }
    state_->runner.rtn_name.address = state_->routineName.data();
    state_->runner.rtn_name.length = state_->routineName.size();
    state_->runner.handle = nullptr;
    state_->started = true;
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
    gtm_string_t codeArg{static_cast<gtm_long_t>(code.size()), const_cast<char*>(code.data())};
    gtm_string_t p0Arg{static_cast<gtm_long_t>(p0.size()), const_cast<char*>(p0.data())};
    gtm_string_t valueArg{static_cast<gtm_long_t>(s.value.size()), s.value.data()};
    gtm_string_t p0OutArg{static_cast<gtm_long_t>(s.p0.size()), s.p0.data()};
    gtm_string_t errorArg{static_cast<gtm_long_t>(s.error.size()), s.error.data()};
    RunnerOutcome outcome;
    outcome.status = gtm::cip(&s.runner, &codeArg, &p0Arg, &valueArg, &p0OutArg, &errorArg);
    if (outcome.status != 0)
        return outcome; // the outputs are not written then
    outcome.value = {valueArg.address, static_cast<std::size_t>(valueArg.length)};
    outcome.p0 = {p0OutArg.address, static_cast<std::size_t>(p0OutArg.length)};
    outcome.error = {errorArg.address, static_cast<std::size_t>(errorArg.length)};
    return outcome;
}

namespace {
// A run that never reached the runner: P0 stays as it was.
RunOutcome failedRun(std::u16string_view p0, std::u16string report, bool linkFailed)
{
    return RunOutcome{{}, std::u16string(p0), std::move(report), linkFailed};
}
} // namespace

RunOutcome GtmEngine::run(std::u16string_view code, std::u16string_view p0)
{
    if (!state_->started)
        return failedRun(p0, fromUtf8(startError_), true);
    State& s = *state_;
    s.codeUtf8.clear();
    appendUtf8(s.codeUtf8, code);
    s.p0Utf8.clear();
    appendUtf8(s.p0Utf8, p0);
    if (s.codeUtf8.size() > kMaxString || s.p0Utf8.size() > kMaxString)
        return failedRun(p0, u"Текст коду або P0 довший за 1 МіБ: сервер M його не прийме", false);
    const RunnerOutcome answer = callRunner(s.codeUtf8, s.p0Utf8);
    if (answer.status != 0)
        return failedRun(p0, fromUtf8(zstatus()), true);
    return RunOutcome{fromUtf8(answer.value), fromUtf8(answer.p0),
                      fromUtf8(withGlobalDirectory(answer.error)),
                      detail::reportsRegisterFailure(answer.error)};
}

} // namespace nakazy
