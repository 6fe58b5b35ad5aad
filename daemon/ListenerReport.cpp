/*
 * Both ends of a small line protocol on a socket pair, kept together so that they share its words.
 * A connection's process sends its lines through tell and waits for a reply only after "accepted";
 * the listener cuts the lines out of its buffer with takeListenerMessage and replies through
 * answerAccepted. setListenerPipe has to come first: until then the descriptor is -1 and nothing
 * is sent.
 */
#include "ListenerReport.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nakazy::remote {

namespace {

constexpr std::string_view kAccepted = "accepted ";
constexpr std::string_view kRunBegins = "run\n";
constexpr std::string_view kRunEnded = "idle\n";
constexpr char kServed = 'Y';
constexpr char kRefused = 'N';
// The listener answers at once; a listener that does not is as good as gone.
constexpr int kVerdictWaitMs = 5000;

int listenerPipe = -1;

// One send of a line far shorter than the socket's buffer arrives whole.
void tell(std::string_view line)
{
    // With MSG_NOSIGNAL a listener that has gone gives an error, not a SIGPIPE that would end this
    // process. Only an interrupted send is repeated.
    while (send(listenerPipe, line.data(), line.size(), MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

} // namespace

void detail::setListenerPipe(int fd)
{
    listenerPipe = fd;
}

bool tellListenerAccepted(std::string_view serial)
{
    if (listenerPipe < 0)
        return true;
    tell(std::string(kAccepted) + std::string(serial) + "\n");
    pollfd fds{listenerPipe, POLLIN, 0};
    char verdict = kRefused;
    while (poll(&fds, 1, kVerdictWaitMs) < 0 && errno == EINTR) {
    }
    // A timeout, a closed pipe, a failed read and any byte but 'Y' all count as a refusal.
    return (fds.revents & POLLIN) && read(listenerPipe, &verdict, 1) == 1 && verdict == kServed;
}

void tellListenerRunBegins()
{
    if (listenerPipe >= 0)
        tell(kRunBegins);
}

void tellListenerRunEnded()
{
    if (listenerPipe >= 0)
        tell(kRunEnded);
}

std::optional<ListenerMessage> takeListenerMessage(std::string& received)
{
    const auto end = received.find('\n');
    if (end == std::string::npos)
        return std::nullopt;
    // The newline stays in the line, as kRunBegins and kRunEnded include it: "run\nidle\n" yields
    // RunBegins and leaves "idle\n".
    const std::string line = received.substr(0, end + 1);
    received.erase(0, end + 1);
    ListenerMessage message;
    if (line == kRunBegins) {
        message.kind = ListenerMessage::Kind::RunBegins;
    } else if (line == kRunEnded) {
        message.kind = ListenerMessage::Kind::RunEnded;
    } else if (const std::string_view serial = acceptedSerial(line); !serial.empty()) {
        message.kind = ListenerMessage::Kind::Accepted;
        message.serial = serial;
    }
    return message;
}

void answerAccepted(int fd, bool served)
{
    const char verdict = served ? kServed : kRefused;
    // MSG_DONTWAIT keeps the listener from blocking on one connection; if the byte is not sent,
    // the other end's wait ends as a refusal.
    send(fd, &verdict, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::string_view acceptedSerial(std::string_view line)
{
    if (!line.starts_with(kAccepted))
        return {};
    line.remove_prefix(kAccepted.size());
    const auto end = line.find('\n');
    // The result points into the caller's text and lives no longer than it; a line without its
    // newline gives an empty view.
    return end == std::string_view::npos ? std::string_view{} : line.substr(0, end);
}

} // namespace nakazy::remote
