/*
 * Carries short text lines from a connection's process to the supervisor, with both ends of the
 * format kept here. In the connection's process setSupervisorLine stores the descriptor and the
 * run word in globals the tell functions use; while the descriptor is negative no line is sent. Of
 * these only tellAccepted waits for an answer, the byte answerAccepted writes. On the supervisor's
 * side takeSupervisorMessage cuts lines off a buffer its caller fills.
 */
#include "SupervisorLine.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nakazy::remote {

namespace {

constexpr std::string_view kAccepted = "accepted ";
constexpr std::string_view kReports = "reports ";
constexpr std::string_view kSpeaks = "speaks\n";
constexpr std::string_view kEnding = "ending\n";
constexpr char kServed = 'Y';
constexpr char kRefused = 'N';
// The supervisor answers at once; one that does not is as good as gone.
constexpr int kVerdictWaitMs = 5000;

int supervisorLine = -1;
RunWord::Writer runWord;

// One send of a line far shorter than the socket's buffer arrives whole.
void tell(std::string_view line)
{
    while (send(supervisorLine, line.data(), line.size(), MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// The serial after `prefix` in a whole line, "" for anything else.
std::string_view serialAfter(std::string_view prefix, std::string_view line)
{
    // "accepted 4F\n" gives "4F"; "accepted \n" gives "", the same as a line that does not match.
    if (!line.starts_with(prefix) || !line.ends_with('\n'))
        return {};
    line.remove_prefix(prefix.size());
    line.remove_suffix(1);
    return line.find('\n') == std::string_view::npos ? line : std::string_view{};
}

} // namespace

void detail::setSupervisorLine(int fd, RunWord::Writer word)
{
    supervisorLine = fd;
    runWord = word;
}

bool tellAccepted(PeerKind kind, std::string_view serial)
{
    if (supervisorLine < 0)
        return true;
    tell(std::string(kind == PeerKind::Workstation ? kAccepted : kReports) + std::string(serial) +
         "\n");
    pollfd fds{supervisorLine, POLLIN, 0};
    char verdict = kRefused;
    while (poll(&fds, 1, kVerdictWaitMs) < 0 && errno == EINTR) {
    }
    // After a timeout revents is still 0, so silence, a closed socket and any byte but 'Y' all
    // count as a refusal.
    return (fds.revents & POLLIN) && read(supervisorLine, &verdict, 1) == 1 && verdict == kServed;
}

void tellSpeaks()
{
    if (supervisorLine >= 0)
        tell(kSpeaks);
}

void tellRunBegins()
{
    runWord.begin();
}

void tellRunEnded()
{
    runWord.end();
}

bool serverStops()
{
    return runWord.stopAsked();
}

void tellEnding()
{
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // Blocked before the line goes out: a SIGTERM sent before the supervisor reads it stays
    // pending.
    sigprocmask(SIG_BLOCK, &term, nullptr);
    runWord.end();
    if (supervisorLine >= 0)
        tell(kEnding);
}

std::optional<SupervisorMessage> takeSupervisorMessage(std::string& received)
{
    const auto end = received.find('\n');
    if (end == std::string::npos)
        return std::nullopt;
    // The newline is kept because kSpeaks and kEnding include theirs. From "speaks\nacc" this
    // takes "speaks\n" and leaves "acc" for a later call.
    const std::string line = received.substr(0, end + 1);
    received.erase(0, end + 1);
    SupervisorMessage message;
    if (line == kSpeaks) {
        message.kind = SupervisorMessage::Kind::Speaks;
    } else if (line == kEnding) {
        message.kind = SupervisorMessage::Kind::Ending;
    } else if (const std::string_view serial = serialAfter(kAccepted, line); !serial.empty()) {
        message.kind = SupervisorMessage::Kind::Accepted;
        message.serial = serial;
    } else if (const std::string_view standby = serialAfter(kReports, line); !standby.empty()) {
        message.kind = SupervisorMessage::Kind::Accepted;
        message.peer = PeerKind::StandbyReports;
        message.serial = standby;
    }
    // An unmatched line or an empty serial comes back as Unknown, already taken off the buffer.
    return message;
}

void answerAccepted(int fd, bool served)
{
    const char verdict = served ? kServed : kRefused;
    // MSG_DONTWAIT: a child that does not read cannot hold up the caller.
    send(fd, &verdict, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace nakazy::remote
