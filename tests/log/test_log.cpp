/*
 * Checks how log text is escaped, laid out, written and pointed to. The escaping and layout tests
 * compare returned strings, while the tests that write entries capture standard error and read the
 * text back. Standard error and the JOURNAL_STREAM variable belong to the whole process, so a test
 * that depends on the variable sets or unsets it before it logs or asks, and a test that sets it
 * removes it at the end.
 */
#include "log/Log.h"
#include "tests/support/StandardErrorCapture.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace nakazy {
namespace {

struct EscapeCase
{
    const char* name;
    // A std::string rather than a C string, so that a case can hold a NUL byte in its middle.
    std::string text;
    std::string logged;
};

class Escapes : public testing::TestWithParam<EscapeCase>
{
};

TEST_P(Escapes, leaveOneLineOfReadableText)
{
    EXPECT_EQ(escapedForLog(GetParam().text), GetParam().logged);
}

// The cases with control bytes and NUL give their lengths (9 and 16), since a length taken from
// the literal would stop at the NUL. Valid separators such as U+2028 are escaped by code point,
// whereas invalid UTF-8 is escaped byte by byte: in "\xc3(" only the lead byte is, and the bracket
// stays readable.
INSTANTIATE_TEST_SUITE_P(
    Log, Escapes,
    testing::Values(EscapeCase{"plain", "mupip integ: No errors", "mupip integ: No errors"},
                    EscapeCase{"cyrillic", "Реєстр «2026»", "Реєстр «2026»"},
                    EscapeCase{"breaks", "a\nb\r\nc\td\\e", "a\\nb\\r\\nc\\td\\\\e"},
                    EscapeCase{"controls", std::string("x\x01y\x1b[2Jz\x7f", 9),
                               "x\\x01y\\x1b[2Jz\\x7f"},
                    EscapeCase{"nul", std::string("CN=director\0,O=x", 16), "CN=director\\x00,O=x"},
                    EscapeCase{"c1 next line", "a\u0085b", "a\\u0085b"},
                    EscapeCase{"unicode separators", "a\u2028b\u2029c", "a\\u2028b\\u2029c"},
                    EscapeCase{"not utf-8", "a\xff\xc3(b\xe2\x82", "a\\xff\\xc3(b\\xe2\\x82"},
                    EscapeCase{"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
                    EscapeCase{"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                    EscapeCase{"astral", "\xf0\x9f\x93\x9c", "\xf0\x9f\x93\x9c"}),
    [](const testing::TestParamInfo<EscapeCase>& param) {
        // GoogleTest takes only letters, digits and underscores in a parameter's name, so "not
        // utf-8" becomes "not_utf_8".
        std::string name = param.param.name;
        for (char& c : name)
            if (c == ' ' || c == '-')
                c = '_';
        return name;
    });

TEST(Log, aLineNamesTimeProgramProcessWhatAndReport)
{
    // The tab and the line break are escaped in both texts, but the ": " joining them is plain. An
    // empty report or an empty time leaves no separator behind, as the next two checks show.
    EXPECT_EQ(detail::logLine("T", "nakazy", 7, "дія\tx: причина", "a\nb"),
              "T nakazy[7]: дія\\tx: причина: a\\nb");
    EXPECT_EQ(detail::logLine("T", "nakazy-server", 7, "stopped", ""),
              "T nakazy-server[7]: stopped");
    EXPECT_EQ(detail::logLine("", "nakazy", 7, "listening", ""), "nakazy[7]: listening");
}

TEST(Log, theTimeIsUtcToTheMillisecond)
{
    using namespace std::chrono;
    const system_clock::time_point time =
        sys_days{2026y / December / 25} + 8h + 46min + 25s + 123ms;
    EXPECT_EQ(utcTime(time), "2026-12-25T08:46:25.123Z");
}

TEST(Log, anEntryIsOneLineWhateverItHolds)
{
    // The pattern below expects a timestamp and standard error that is no journal, whatever
    // environment the test run inherited.
    unsetenv("JOURNAL_STREAM");
    setLogProgram("nakazy-test");
    const test::StandardErrorCapture captured;
    logEntry("refused CN=ws-01\nforged: line", "report\r\nsecond line");
    const std::string text = captured.text();
    ASSERT_FALSE(text.empty());
    // The first line break must also be the last character, which proves there is just one.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    // In these raw strings "\\n" matches a backslash followed by n, the escaped form, and only the
    // final "\n" matches a real line break.
    const std::regex line(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z nakazy-test\[\d+\]: )"
                          R"(refused CN=ws-01\\nforged: line: report\\r\\nsecond line\n$)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

// A server's child diverts its standard error to a pipe the server reads: its own entries still
// go to the log, anything else written there goes to the pipe, and the server puts it in the
// log's form in the child's name.
TEST(Log, aDivertedStandardErrorKeepsTheEntriesInTheLog)
{
    unsetenv("JOURNAL_STREAM");
    setLogProgram("nakazy-test");
    // Made before the fork, so that the child inherits the captured standard error as its log.
    const test::StandardErrorCapture captured;
    int pipe[2];
    ASSERT_EQ(pipe2(pipe, O_CLOEXEC), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe[0]);
        divertStandardError(pipe[1]);
        logEntry("своє");
        const std::string stray = "%GTM-F-FORCEDHALT, Image HALTed by MUPIP STOP\n";
        // _exit skips the exit handlers and stdio buffers copied from the test process; status 0
        // means that the whole stray line was written.
        _exit(write(STDERR_FILENO, stray.data(), stray.size()) == ssize_t(stray.size()) ? 0 : 1);
    }
    // The parent's copy of the write end must go first, or the read loop below would never see the
    // end of the pipe.
    close(pipe[1]);
    std::string diverted;
    char came[256];
    for (ssize_t n; (n = read(pipe[0], came, sizeof came)) > 0;)
        diverted.append(came, static_cast<std::size_t>(n));
    close(pipe[0]);
    int status = -1;
    // Waited for only after the pipe is drained, so a child blocked on a full pipe could not hang
    // the test.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(diverted, "%GTM-F-FORCEDHALT, Image HALTed by MUPIP STOP\n");
    logEntryFor(child, "з'єднання 192.0.2.1:5", "%GTM-F-FORCEDHALT, Image HALTed by MUPIP STOP");
    const std::string text = captured.text();
    const std::string pid = std::to_string(child);
    EXPECT_NE(text.find(" nakazy-test[" + pid + "]: своє\n"), std::string::npos) << text;
    EXPECT_NE(
        text.find(" nakazy-test[" + pid +
                  "]: з'єднання 192.0.2.1:5: %GTM-F-FORCEDHALT, Image HALTed by MUPIP STOP\n"),
        std::string::npos)
        << text;
    // The stray line may appear after an entry's prefix, but never at the start of a line.
    EXPECT_EQ(text.find("\n%GTM"), std::string::npos) << text;
}

TEST(Log, theJournalIsKnownByTheDeviceAndInodeOfStandardError)
{
    const test::StandardErrorCapture captured;
    unsetenv("JOURNAL_STREAM");
    EXPECT_FALSE(detail::standardErrorIsJournal());
    setenv("JOURNAL_STREAM", captured.journalStream().c_str(), 1);
    EXPECT_TRUE(detail::standardErrorIsJournal());
    // A shell of a desktop session inherits the variable with a standard error of its own.
    setenv("JOURNAL_STREAM", "8:12345", 1);
    EXPECT_FALSE(detail::standardErrorIsJournal());
    setenv("JOURNAL_STREAM", "garbage", 1);
    EXPECT_FALSE(detail::standardErrorIsJournal());
    unsetenv("JOURNAL_STREAM");
}

// Standard error on the descriptor `fd` while `then` runs.
std::string withStandardError(int fd, const std::function<std::string()>& then)
{
    // Text still buffered must reach the old descriptor before it is replaced.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    const std::string result = then();
    dup2(saved, STDERR_FILENO);
    close(saved);
    return result;
}

// Where a clerk is sent for the details: the log as it can be found from where it goes.
TEST(Log, theLogIsNamedWhereItCanBeFound)
{
    unsetenv("JOURNAL_STREAM");
    // An array, not a pointer to a literal: mkstemp writes the real name over the X's, and that
    // name is expected below.
    char path[] = "/tmp/nakazy-log-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    EXPECT_EQ(withStandardError(file, seeTheLog), std::string("подробиці — у файлі ") + path);
    close(file);
    unlink(path);

    const int null = open("/dev/null", O_WRONLY);
    EXPECT_EQ(withStandardError(null, seeTheLog).find("подробиць не збережено"), 0u);
    close(null);

    // A pseudo-terminal stands for the user's window. Its other side can be opened only after
    // grantpt and unlockpt, and O_NOCTTY keeps it from becoming the test's controlling terminal.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const int side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    EXPECT_EQ(withStandardError(side, seeTheLog),
              "подробиці — у вікні термінала, з якого запущено програму");
    close(side);
    close(terminal);

    int pipe[2];
    // The local array hides the function's name, hence the "::".
    ASSERT_EQ(::pipe(pipe), 0);
    EXPECT_EQ(withStandardError(pipe[1], seeTheLog), kSeeTheLog);
    close(pipe[0]);
    close(pipe[1]);

    // The capture itself replaces standard error, so seeTheLog is called directly here. Only the
    // start of the answer is compared, as the command's arguments depend on where the test runs.
    const test::StandardErrorCapture journal;
    setenv("JOURNAL_STREAM", journal.journalStream().c_str(), 1);
    EXPECT_EQ(seeTheLog().find("подробиці — у системному журналі (їх покаже команда journalctl "),
              0u)
        << seeTheLog();
    unsetenv("JOURNAL_STREAM");
}

TEST(Log, theJournalShowsAServicesLinesByItsUnitAndAnyOtherProgramsByItsProcess)
{
    const struct
    {
        const char* controlGroup;
        const char* command;
    } cases[] = {
        {"0::/system.slice/nakazy-server.service", "journalctl -u nakazy-server.service"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/nakazy.service",
         "journalctl --user-unit nakazy.service"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-gnome-nakazy-4242.scope",
         "journalctl _PID=4242"},
        {"0::/user.slice/user-1000.slice/session-2.scope", "journalctl _PID=4242"},
        {"0::/user.slice/user-1000.slice/user@1000.service", "journalctl _PID=4242"},
        {"", "journalctl _PID=4242"},
    };
    for (const auto& each : cases)
        EXPECT_EQ(detail::journalCommand(each.controlGroup, 4242), each.command)
            << each.controlGroup;
}

} // namespace
} // namespace nakazy
