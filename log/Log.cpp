/*
 * Turns events into one-line entries and writes them to the process's log. An entry goes from
 * logEntry through logEntryFor to logLine, which escapes its texts, and then to writeAll, which
 * sends it to the shared logDescriptor. That descriptor is standard error until
 * divertStandardError moves the log to a duplicate of it, and whether entries carry a time is
 * settled by the first look at standard error. seeTheLog works from the other end: it inspects
 * standard error to tell a user where the entries can be read.
 */
#include "Log.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace nakazy {

namespace {

std::string& programName()
{
    // Initialised on first use, so an entry written before setLogProgram still carries a name.
    static std::string name = program_invocation_short_name;
    return name;
}

void appendHex(std::string& out, const char* format, unsigned value)
{
    char text[12];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

// The length of the UTF-8 sequence starting at `at` and the code point it holds; 0 when the
// bytes there are no well-formed UTF-8.
std::size_t utf8Sequence(std::string_view text, std::size_t at, char32_t& codePoint)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    // Leads below 0xC2 are ASCII, continuation bytes or the overlong C0 and C1; from 0xF5 on the
    // value would pass U+10FFFF. ASCII gives 0 too, so callers must handle it first.
    std::size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    // The shift leaves just the lead's payload bits, 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2
    // 80 A8 starts as 2, becomes 0x80 and then 0x2028.
    char32_t value = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // A lead and continuation bytes of the right form can still be ill-formed: E0 80 80 is
    // overlong and ED A0 80 is a surrogate.
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

bool needsEscape(unsigned char byte)
{
    return byte < 0x20 || byte == '\\' || byte >= 0x7F;
}

// Whether the log is the journal, looked at once.
bool logIsJournal()
{
    // The first answer is kept for good: after divertStandardError, descriptor 2 is another stream
    // and a new look would say nothing of the log.
    static const bool journal = detail::standardErrorIsJournal();
    return journal;
}

// Where the entries go: standard error, unless it was diverted.
int logDescriptor = STDERR_FILENO;

void writeAll(const std::string& text)
{
    // A write may take only part of the text, so the rest is sent from where it stopped. An
    // interrupted write is repeated; on another error the rest of the entry is dropped, since
    // there is nowhere left to report it.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(logDescriptor, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

void setLogProgram(std::string_view name)
{
    programName() = name;
}

std::string escapedForLog(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // Plain printable ASCII goes over in runs.
        std::size_t plain = at;
        // The run stops at bytes from 0x7F up as well, so multi-byte characters reach the switch
        // below and are judged whole.
        while (plain < text.size() && !needsEscape(static_cast<unsigned char>(text[plain])))
            ++plain;
        out.append(text.substr(at, plain - at));
        if ((at = plain) == text.size())
            break;
        const auto byte = static_cast<unsigned char>(text[at]);
        switch (byte) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            if (byte < 0x80) { // C0 controls and DEL
                appendHex(out, "\\x%02x", byte);
                break;
            }
            char32_t codePoint = 0;
            const std::size_t length = utf8Sequence(text, at, codePoint);
            if (length == 0) {
                // Only this one byte is consumed and the next is examined afresh, so E2 followed
                // by "A" comes out as \xe2A and no readable character is lost.
                appendHex(out, "\\x%02x", byte);
                break;
            }
            // C1 controls and the two Unicode separators are escaped although they are valid
            // UTF-8, as some readers break lines or act on them.
            if (codePoint < 0xA0 || codePoint == 0x2028 || codePoint == 0x2029)
                appendHex(out, "\\u%04x", static_cast<unsigned>(codePoint));
            else
                out.append(text.substr(at, length));
            // The whole sequence is passed over here, and the continue skips the single-byte step
            // after the switch.
            at += length;
            continue;
        }
        ++at;
    }
    return out;
}

std::string utcTime(std::chrono::system_clock::time_point time)
{
    const auto sinceEpoch = time.time_since_epoch();
    const std::time_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    // Appended where strftime stopped, padded to three digits: 7 ms gives ".007Z".
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
    return text;
}

std::string seeTheLog()
{
    struct stat status
    {
    };
    // The kinds of stream are tried from the most specific to the general wording at the end, and
    // a case whose details cannot be read falls through to the next.
    if (detail::standardErrorIsJournal()) {
        std::ifstream groups("/proc/self/cgroup");
        std::string line, last;
        while (std::getline(groups, line))
            last = line;
        return "подробиці — у системному журналі (їх покаже команда " +
               detail::journalCommand(last, static_cast<long long>(getpid())) + ")";
    }
    if (isatty(STDERR_FILENO))
        return "подробиці — у вікні термінала, з якого запущено програму";
    if (fstat(STDERR_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
        char path[4096];
        const ssize_t length = readlink("/proc/self/fd/2", path, sizeof path);
        // readlink cuts a long path without saying so, so a result that fills the buffer is not
        // trusted to be the full name.
        if (length > 0 && static_cast<std::size_t>(length) < sizeof path)
            return "подробиці — у файлі " + std::string(path, static_cast<std::size_t>(length));
    }
    struct stat null
    {
    };
    // The null device is known by its device number, whatever path it was opened by.
    if (fstat(STDERR_FILENO, &status) == 0 && S_ISCHR(status.st_mode) &&
        stat("/dev/null", &null) == 0 && status.st_rdev == null.st_rdev)
        return "подробиць не збережено: журнал програми (її стандартний потік помилок) нікуди "
               "не записується";
    return std::string(kSeeTheLog);
}

void logEntry(std::string_view what, std::string_view report)
{
    logEntryFor(static_cast<long long>(getpid()), what, report);
}

void logEntryFor(long long pid, std::string_view what, std::string_view report)
{
    // The line and its end go out as one text, so entries of several processes sharing the log are
    // less likely to mix than if written in pieces.
    writeAll(detail::logLine(logIsJournal() ? "" : utcTime(), programName(), pid, what, report) +
             '\n');
}

void divertStandardError(int fd)
{
    logIsJournal(); // looked at while standard error is still the log
    // The duplicate is numbered 3 or above so that it cannot take the place of a closed standard
    // stream, and it is closed on exec so that started programs do not inherit the log. If either
    // step fails, entries keep going to standard error.
    const int log = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (log < 0 || dup2(fd, STDERR_FILENO) < 0) {
        if (log >= 0)
            close(log);
        return;
    }
    logDescriptor = log;
    // When `fd` is descriptor 2 itself, dup2 changed nothing and closing it would close standard
    // error.
    if (fd != STDERR_FILENO)
        close(fd);
}

namespace detail {

std::string logLine(std::string_view time, std::string_view program, long long pid,
                    std::string_view what, std::string_view report)
{
    std::string line;
    if (!time.empty()) {
        line += time;
        line += ' ';
    }
    line += escapedForLog(program);
    line += '[' + std::to_string(pid) + "]: ";
    line += escapedForLog(what);
    if (!report.empty()) {
        line += ": ";
        line += escapedForLog(report);
    }
    return line;
}

bool standardErrorIsJournal()
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    uintmax_t device = 0;
    uintmax_t inode = 0;
    if (stream == nullptr || std::sscanf(stream, "%" SCNuMAX ":%" SCNuMAX, &device, &inode) != 2)
        return false;
    struct stat status
    {
    };
    return fstat(STDERR_FILENO, &status) == 0 && static_cast<uintmax_t>(status.st_dev) == device &&
           static_cast<uintmax_t>(status.st_ino) == inode;
}

std::string journalCommand(std::string_view controlGroup, long long pid)
{
    // For "0::/system.slice/nakazy.service" the unit is "nakazy.service" and the answer
    // "journalctl -u nakazy.service". A path ending in "session-2.scope" is no service and falls
    // back to the process number.
    const std::size_t slash = controlGroup.rfind('/');
    const std::string_view unit =
        slash == std::string_view::npos ? std::string_view{} : controlGroup.substr(slash + 1);
    constexpr std::string_view kService = ".service";
    // The name goes into a command the user may paste into a shell, so one with a space, quote or
    // backslash is not used.
    const bool service = unit.size() > kService.size() && unit.ends_with(kService) &&
                         unit.find_first_of(" '\"\\") == std::string_view::npos;
    // user@1000.service is the user's own manager: its services are the user's units.
    if (service && controlGroup.find("/user@") != std::string_view::npos &&
        !unit.starts_with("user@"))
        return "journalctl --user-unit " + std::string(unit);
    if (service && controlGroup.find("/user.slice/") == std::string_view::npos)
        return "journalctl -u " + std::string(unit);
    return "journalctl _PID=" + std::to_string(pid);
}

} // namespace detail

} // namespace nakazy
