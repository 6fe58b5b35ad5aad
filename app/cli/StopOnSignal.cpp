#include "StopOnSignal.h"

#include <array>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nakazy::cli {

namespace {

volatile std::sig_atomic_t stoppedBy = 0;
struct sigaction gtmStop = {}; // GT.M's handler of SIGTERM: its orderly end of the process
bool gtmStopKnown = false;
bool outputIsErrors = false; // standard output is the same file as standard error

template <std::size_t N> void say(const char (&text)[N])
{
    [[maybe_unused]] const ssize_t written = ::write(2, text, N - 1);
}

// Only async-signal-safe calls here.
extern "C" void stopNow(int signal, siginfo_t* info, void* context)
{
    if (stoppedBy != 0)
        return;
    stoppedBy = signal;
    if (signal == SIGINT)
        say("\nnakazy-cli: перервано (Ctrl-C, SIGINT).\n");
    else if (signal == SIGTERM)
        say("nakazy-cli: зупинено сигналом SIGTERM.\n");
    else
        say("nakazy-cli: зупинено сигналом SIGHUP.\n");
    // GT.M's own stop reports itself ("FORCEDHALT") on standard error: the line above says it.
    // (GT.M writes it to standard output when that is where standard error goes too.)
    if (const int nowhere = ::open("/dev/null", O_WRONLY); nowhere >= 0) {
        ::dup2(nowhere, 2);
        if (outputIsErrors)
            ::dup2(nowhere, 1);
    }
    if (gtmStopKnown)
        gtmStop.sa_sigaction(SIGTERM, info, context); // ends the process, or soon after
    else
        ::_exit(128 + signal);
}

// Runs after GT.M's exit handler (registered later, so run earlier): the status is the signal's.
void exitWithTheSignalsStatus()
{
    if (stoppedBy != 0)
        ::_exit(128 + stoppedBy);
}

} // namespace

void prepareStopOnSignal()
{
    std::atexit(exitWithTheSignalsStatus);
}

void stopOnSignal()
{
    struct stat output = {}, errors = {};
    outputIsErrors = ::fstat(1, &output) == 0 && ::fstat(2, &errors) == 0 &&
                     output.st_dev == errors.st_dev && output.st_ino == errors.st_ino;
    struct sigaction current = {};
    if (::sigaction(SIGTERM, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
        current.sa_sigaction != nullptr) {
        gtmStop = current;
        gtmStopKnown = true;
    }
    struct sigaction action = {};
    action.sa_sigaction = stopNow;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace nakazy::cli
