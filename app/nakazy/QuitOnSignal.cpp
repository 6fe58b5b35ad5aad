#include "QuitOnSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The socket pair: the handler writes into [0], the event loop reads from [1].
std::array<int, 2> signalSockets = {-1, -1};

extern "C" void noteSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe calls here; a full socket means a quit is pending already.
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
}

constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP};
} // namespace

namespace nakazy {

QuitOnSignal::QuitOnSignal(QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0,
                     signalSockets.data()) != 0) {
        // Returns before any handler is replaced, so the signals keep the handling they had.
        failure_ = QStringLiteral("socketpair failed");
        return;
    }
    notifier_ = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitOnSignal::quitOnSignal);
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) {
        if (::sigaction(signal, &action, nullptr) != 0)
            failure_ = QStringLiteral("sigaction failed");
    }
}

QuitOnSignal::~QuitOnSignal()
{
    // The default actions come back before the sockets close, so noteSignal cannot write to a
    // closed or reused descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    for (int& socket : signalSockets) {
        if (socket >= 0)
            ::close(socket);
        socket = -1;
    }
}

void QuitOnSignal::quitOnSignal()
{
    std::array<char, 16> drained;
    while (::read(signalSockets[1], drained.data(), drained.size()) > 0) {
    }
    // Ends every event loop without closing the windows first, as quit() would: a signal ends
    // the program, and a window that asks before it closes (edits not saved) must not hold
    // that end up with a question nobody may be there to answer.
    QCoreApplication::exit(0);
}

} // namespace nakazy
