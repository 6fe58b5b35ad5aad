#pragma once

#include <chrono>
#include <string>
#include <string_view>

// The program's one log: its standard error, one entry a line, written the same way by every
// program (the window, the command line, the server, their starts):
//
//     2026-12-25T08:46:25.123Z nakazy[4242]: what happened: the report
//
// the time in UTC, the program and its process, what happened and the report. When standard
// error is the systemd journal, which stamps every line itself, the time is left out. Every text
// is escaped, so that nothing logged, a report or a peer's certificate, can make a line of its own.
namespace nakazy {

// The words by which a sentence for the user sends the reader to the log, when where it goes
// cannot be told (a pipe, a socket of another kind).
inline constexpr std::string_view kSeeTheLog =
    "подробиці — у журналі програми (її стандартному потоці помилок)";

// The same words, naming the log as the reader finds it: the systemd journal with the command
// that shows this program's lines, the file, or the terminal that started the program.
std::string seeTheLog();

// The program's name in its log lines; each `main` sets its own (else the invocation's name).
void setLogProgram(std::string_view name);

// Writes one entry: `what`, and `report` after it when there is one.
void logEntry(std::string_view what, std::string_view report = {});

// The same in the name of another process of the program: a server's child whose standard
// error the server reads and puts in the log's form.
void logEntryFor(long long pid, std::string_view what, std::string_view report = {});

// In a server's child: the log's entries go on to what standard error was, and standard error
// itself becomes `fd` (the write end of a pipe the server reads), so that what GT.M or a
// library writes there on its own reaches the log only through logEntryFor. `fd` is closed.
void divertStandardError(int fd);

// `text` with backslash, tab, CR and LF written as \\, \t, \r and \n, every other control
// character (C0, DEL, C1), the Unicode line and paragraph separators and any byte that is no
// UTF-8 as \xNN or \uNNNN: one line whatever the text holds.
std::string escapedForLog(std::string_view text);

// A time as the log writes it: ISO 8601 in UTC, with milliseconds.
std::string utcTime(std::chrono::system_clock::time_point time = std::chrono::system_clock::now());

namespace detail {

// The line logEntry writes, without its end; `time` "" leaves the time out.
std::string logLine(std::string_view time, std::string_view program, long long pid,
                    std::string_view what, std::string_view report);

// Whether standard error is the journal: JOURNAL_STREAM names its device and inode (a shell
// started from a desktop session inherits the variable with another standard error).
bool standardErrorIsJournal();

// The journalctl command that shows this process's lines, given its control group (the last
// line of /proc/self/cgroup) and its process: those of its systemd unit when it runs as a
// service of the system or of the user, else those of the process.
std::string journalCommand(std::string_view controlGroup, long long pid);

} // namespace detail

} // namespace nakazy
