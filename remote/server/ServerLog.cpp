/*
 * Puts log lines on standard error with the raw write call and formats the current UTC time as
 * text.
 */
#include "ServerLog.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace nakazy::remote {

void logLine(std::string_view line)
{
    std::string text(line);
    text += '\n';
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A line that cannot be written is given up silently, so a failing log never stops the
        // caller.
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

} // namespace nakazy::remote
