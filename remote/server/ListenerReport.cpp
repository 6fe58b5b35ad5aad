/*
 * Carries one line from a connection's process to its listener and parses it there. The descriptor
 * stays -1, and nothing is sent, until setListenerPipe is called.
 */
#include "ListenerReport.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace nakazy::remote {

namespace {

constexpr std::string_view kAccepted = "accepted ";
int listenerPipe = -1;

} // namespace

void detail::setListenerPipe(int fd)
{
    listenerPipe = fd;
}

void tellListenerAccepted(std::string_view serial)
{
    if (listenerPipe < 0)
        return;
    // One write of a line far shorter than PIPE_BUF arrives whole.
    const std::string line = std::string(kAccepted) + std::string(serial) + "\n";
    // Only an interrupted write is repeated; any other result ends the loop.
    while (write(listenerPipe, line.data(), line.size()) < 0 && errno == EINTR) {
    }
}

std::string_view acceptedSerial(std::string_view line)
{
    if (!line.starts_with(kAccepted))
        return {};
    line.remove_prefix(kAccepted.size());
    const auto end = line.find('\n');
    // "accepted 1A" without its newline gives ""; with it, "1A".
    return end == std::string_view::npos ? std::string_view{} : line.substr(0, end);
}

} // namespace nakazy::remote
