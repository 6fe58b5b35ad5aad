/*
 * Opens a register through GT.M and sleeps until SIGTERM or SIGINT, holding the database open
 * meanwhile. The order matters: signals are blocked, the engine starts, one read opens the
 * database, and only then does the wait begin.
 */
#include "RegisterHolder.h"

#include "inprocess/GtmEngine.h"
#include "log/Log.h"

#include <cerrno>
#include <csignal>

namespace nakazy::remote {

namespace {

constexpr const char* kName = "процес, що тримає реєстр відкритим";

sigset_t endingSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

} // namespace

int runRegisterHolder(const std::string& globalDirectory)
{
    // Blocked before GT.M starts: they are taken below, never by a handler of GT.M's.
    const sigset_t ending = endingSignals();
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    LocalRegister reg;
    reg.globalDirectory = globalDirectory;
    GtmEngine engine(reg);
    if (!engine.startError().empty()) {
        logEntry(std::string(kName) + ": реєстром не можна користуватися", engine.startError());
        return 1;
    }
    // Only the read's success counts, not its value, so an empty register passes too.
    if (const Utf8RunOutcome opened = engine.runUtf8("$D(^NAKAZY)", "");
        opened.linkFailed || !opened.error.empty()) {
        logEntry(std::string(kName) + ": реєстр не відкрито", std::string(opened.error));
        return 1;
    }
    // sigwaitinfo needs the signals blocked, and GT.M's start may have changed the mask.
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    // Another signal's handler can interrupt the wait, which then starts over.
    while (sigwaitinfo(&ending, nullptr) < 0 && errno == EINTR) {
    }
    return 0;
}

} // namespace nakazy::remote
