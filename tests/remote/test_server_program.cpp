// nakazy-server as administrators and scripts meet it: its command line, its refusals at
// start, the certificates nakazy-certs makes, and the systemd unit it ships.
#include "RemoteTestSupport.h"
#include "gtm/Environment.h"
#include "register/Ipc.h"
#include "register/Layout.h"
#include "register/Opening.h"
#include "register/Recovery.h"
#include "serverlink/RegisterCalls.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace nakazy {
namespace {

using test::runProgram;

// Takes the list by value, so the caller's own vector keeps its contents while the server's path
// is put in front as the program to run.
std::vector<std::string> withServer(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), NAKAZY_SERVER);
    return arguments;
}

TEST(ServerProgram, helpAndVersionGoToStandardOutput)
{
    const test::ProgramResult help = runProgram(withServer({"--help"}));
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("nakazy-server --listen HOST:PORT --ca FILE --cert FILE --key FILE"),
              std::string::npos);
    EXPECT_NE(help.out.find("[--register FOLDER]"), std::string::npos);
    const test::ProgramResult version = runProgram(withServer({"--version"}));
    EXPECT_EQ(version.exitCode, 0);
    // rfind with position 0 can match at index 0 alone, so this asks whether the output starts
    // with the program's name, not whether it holds it somewhere.
    EXPECT_EQ(version.out.rfind("nakazy-server ", 0), 0u) << version.out;
}

// The exit statuses listed after `heading`, each on a line of its own after `itemPrefix`, up
// to an empty line or the manual page's next section.
std::vector<std::string> statusesAfter(const std::string& text, const std::string& heading,
                                       const std::string& itemPrefix)
{
    std::vector<std::string> statuses;
    // When the heading is missing, find returns npos; std::min cuts that to text.size(), so substr
    // gives an empty string instead of throwing, and the caller gets an empty list that fails its
    // comparison.
    std::istringstream lines(text.substr(std::min(text.find(heading), text.size())));
    std::string line;
    std::getline(lines, line); // the heading
    // An item must have a digit right after the prefix: with the prefix "  ", the line "  2  what"
    // gives "2", while a continuation line indented deeper has a blank there and is passed over.
    // One digit is taken, so a status of 10 would be listed as "1". The cast to unsigned char is
    // needed because isdigit is undefined for negative values, which the bytes of Ukrainian text
    // are where char is signed.
    while (std::getline(lines, line) && !line.empty() && !line.starts_with(".SH"))
        if (line.starts_with(itemPrefix) && line.size() > itemPrefix.size() &&
            std::isdigit(static_cast<unsigned char>(line[itemPrefix.size()])))
            statuses.push_back(line.substr(itemPrefix.size(), 1));
    return statuses;
}

// The help's exit statuses ("  N  what" under "Коди виходу:") are the manual page's (".B N"
// under ".SH КОД ВИХОДУ"): one list.
TEST(ServerProgram, theHelpAndTheManualPageListTheSameExitStatuses)
{
    const test::ProgramResult help = runProgram(withServer({"--help"}));
    std::ifstream page(NAKAZY_SERVER_MANUAL);
    // If the page cannot be opened, this string is empty, so the list from the manual is empty too
    // and the last comparison fails instead of passing unnoticed.
    const std::string manual{std::istreambuf_iterator<char>(page), {}};
    const std::vector<std::string> inHelp = statusesAfter(help.out, "Коди виходу:", "  ");
    const std::vector<std::string> inManual = statusesAfter(manual, ".SH КОД ВИХОДУ", ".B ");
    // The help is held to a written-out list and the manual to the help, so a status dropped from
    // both at once still fails here.
    EXPECT_EQ(inHelp, (std::vector<std::string>{"0", "1", "2", "4"})) << help.out;
    EXPECT_EQ(inManual, inHelp);
}

TEST(ServerProgram, aCommandLineItCannotUseIsRefusedWithTheReason)
{
    const remote::TlsFiles files = test::certificates().server();
    // A complete command line that each case below spoils in one way. Port 0 asks the kernel for a
    // free port, so the line names no port that another program could already hold.
    const std::vector<std::string> good = {"--listen", "127.0.0.1:0",     "--ca",  files.ca,
                                           "--cert",   files.certificate, "--key", files.key};
    // Appends to a copy, so `good` stays the same for each case and the added arguments are the
    // one thing wrong with the line.
    const auto with = [&good](std::vector<std::string> more) {
        std::vector<std::string> arguments = good;
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
        const char* said;
    };
    // `said` is a fragment looked for in standard error, not the whole message, which may also
    // carry a path. The certificate given as its own key is expected to be refused for its file
    // mode: certificates are made 0644 and keys 0600, so the complaint is about who may read the
    // file and not about what it holds.
    const Case cases[] = {
        {"nothing", {}, "Не вказано параметр --listen."},
        {"no key",
         {"--listen", "127.0.0.1:0", "--ca", files.ca, "--cert", files.certificate},
         "Не вказано параметр --key."},
        {"an unknown option", with({"--verbose", "1"}), "Невідомий параметр «--verbose»."},
        {"an option given twice", with({"--ca", files.ca}), "Параметр --ca вказано двічі."},
        {"an option without its value", with({"--register"}),
         "Параметр --register потребує значення."},
        {"no port",
         {"--listen", "127.0.0.1", "--ca", files.ca, "--cert", files.certificate, "--key",
          files.key},
         "«127.0.0.1» після --listen не має вигляду HOST:PORT."},
        {"a limit of 0", with({"--max-connections", "0"}),
         "«0» після --max-connections - не число від 1 до 100000."},
        {"help among others", with({"--help"}), "Параметр --help вживається без інших."},
        {"a missing file",
         {"--listen", "127.0.0.1:0", "--ca", files.ca + ".none", "--cert", files.certificate,
          "--key", files.key},
         "не вдалося прочитати"},
        {"the certificate as its key",
         {"--listen", "127.0.0.1:0", "--ca", files.ca, "--cert", files.certificate, "--key",
          files.certificate},
         "відкритий для інших (режим 0644)"},
        {"an empty revocation list", with({"--crl="}), "Параметр --crl потребує файлу."},
    };
    // Exit status 2 alone would not tell one refusal from another, so the reason is checked as
    // well; `what` names the failing case in the report.
    for (const Case& c : cases) {
        const test::ProgramResult result = runProgram(withServer(c.arguments));
        EXPECT_EQ(result.exitCode, 2) << c.what;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << c.what << ": " << result.err;
    }
}

TEST(ServerProgram, aRegisterFolderIsMadeOnFirstUse)
{
    const std::string folder = test::scratchFolder() + "/served-register";
    // The checks below do not poll, so they rely on the register's files being there by the time
    // this constructor returns.
    test::ServerProcess server({.arguments = {"--register", folder}});
    EXPECT_TRUE(std::filesystem::exists(folder + "/nakazy.gld"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/nakazy.dat"));
    EXPECT_EQ(server.stop(), 0);
    // Looked for after stop(), since the word is about the server having stopped.
    EXPECT_NE(server.log().find("зупинено"), std::string::npos);
}

// The settings file names the register; the command line's address overrides the file's,
// which no server could listen on.
TEST(ServerProgram, readsItsSettingsFileUnderTheCommandLine)
{
    const std::string folder = test::scratchFolder() + "/configured-register";
    const std::string file = test::scratchFolder() + "/nakazy-server.conf";
    // The stream is a temporary, closed and flushed at the end of this statement, so the file is
    // complete before the server is started on it.
    std::ofstream(file) << "# by the test\nlisten = 192.0.2.1:bad\nregister = " << folder
                        << "\nmax-per-address = 4\n";
    test::ServerProcess server({.arguments = {"--config", file}});
    EXPECT_TRUE(std::filesystem::exists(folder + "/nakazy.dat"));
    EXPECT_EQ(server.stop(), 0);

    std::ofstream(file) << "register = " << folder << "\nmax-per-address = many\n";
    const remote::TlsFiles files = test::certificates().server();
    // Everything else the server requires is given and valid, so the status 2 can come from the
    // bad line of the file alone.
    const test::ProgramResult refused =
        runProgram(withServer({"--config", file, "--listen", "127.0.0.1:0", "--ca", files.ca,
                               "--cert", files.certificate, "--key", files.key}));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find(file + ":2: «many» після --max-per-address"), std::string::npos)
        << refused.err;
}

// A crash left the register open: the server recovers it at start, before any connection, and
// then lets the folder's lock go, so that other programs start on the register beside it.
TEST(ServerProgram, recoversARegisterACrashLeftOpenAndLeavesTheFolderFreeForOthers)
{
    const std::string folder = test::scratchFolder() + "/crashed-register";
    // Fatal on failure, because every later step needs a register that exists; an empty why()
    // stands for success.
    ASSERT_EQ(ensureRegister(folder).why(), "");
    const test::EnvironmentChanges onTheRegister{{"gtmgbldir", globalDirectoryIn(folder)}};
    const std::string mumps = gtmDistFolder() + "/mumps";
    const std::string ready = test::scratchFolder() + "/crashed-register-written";
    // The order inside the M code matters: the value is committed first, then the `ready` file is
    // made, then the process hangs with the database still open. Seeing the file therefore means
    // the transaction is done, and the 300 seconds give the test time to kill the process before
    // it could leave by itself.
    const pid_t writer =
        test::startProgram({mumps, "-run", "%XCMD",
                            "tstart  set ^NAKAZY(2031,2,0)=\"до збою\"  tcommit  open \"" + ready +
                                "\":newversion close \"" + ready + "\"  hang 300"},
                           test::scratchFolder() + "/crashed-register-writer.log", onTheRegister);
    ASSERT_TRUE(
        test::pollUntil([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(60)));
    // SIGKILL cannot be caught, so GT.M gets no chance to run the database down as it would at a
    // normal exit. Waiting for the process afterwards makes sure it is gone before the state of
    // the register is asked for.
    kill(writer, SIGKILL);
    test::waitForProgram(writer);
    // Checks the test's own starting point: on a register that had been closed properly, the rest
    // would say nothing about recovery.
    ASSERT_EQ(detail::registerUse(folder, globalDirectoryIn(folder)), detail::RegisterUse::Crashed);

    test::ServerProcess server({.arguments = {"--register", folder}});
    EXPECT_NE(server.log().find(detail::kRecovered), std::string::npos) << server.log();
    // Opened without O_CREAT, so the lock file must already be there; a missing one fails the
    // assertion below instead of being made by the test.
    const int lock = open((folder + "/" + detail::kLockName).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    // flock belongs to an open file description, so this separate open conflicts with a lock held
    // by any other process. LOCK_NB makes a held lock an immediate failure instead of a wait
    // without end.
    EXPECT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0) << "the server kept the folder's lock";
    // Closing the descriptor gives up the lock just taken, so that the test does not itself stand
    // in the way of the program started next.
    close(lock);
    const test::ProgramResult read =
        runProgram({mumps, "-run", "%XCMD", "write ^NAKAZY(2031,2,0)"}, onTheRegister);
    // Proves two things at once: the value committed before the kill outlived the recovery, and
    // another GT.M process can open the register while the server is still running.
    EXPECT_EQ(read.out, "до збою\n") << read.err;
    EXPECT_EQ(server.stop(), 0);
}

// A single server keeps its register open while it runs (each connection's GT.M then only
// attaches to it), and what may run beside a served register runs beside it: a backup, a
// check, another program's write; a restore is refused, as it is beside any connection. At its
// stop the last process out runs the register down.
TEST(ServerProgram, aSingleServerHoldsItsRegisterOpenWithABackupAndACheckBesideIt)
{
    const std::string folder = test::scratchFolder() + "/held-register";
    test::ServerProcess server({.arguments = {"--register", folder}});
    const std::string globalDirectory = globalDirectoryIn(folder);
    // Polled and not asked once, because the server may open the register a little after it has
    // begun to listen.
    EXPECT_TRUE(test::pollUntil([&] {
        return detail::registerUse(folder, globalDirectory) == detail::RegisterUse::InUse;
    })) << server.log();
    // Points the command-line program at this register and keeps the tester's own configuration
    // out of it: the server settings variable gets no value, and XDG_CONFIG_HOME names a scratch
    // path that this test does not create.
    const test::EnvironmentChanges onTheRegister{
        {"gtmgbldir", globalDirectory},
        {"NAKAZY_SERVER_CONF", std::nullopt},
        {"XDG_CONFIG_HOME", test::scratchFolder() + "/held-register-no-config"}};
    // The same copy is the target of the backup and later the source of the restore, so the
    // restore has a real backup to read and its refusal must have another cause.
    const std::string copy = test::scratchFolder() + "/held-register-copy";
    const test::ProgramResult backup = runProgram({NAKAZY_CLI, "backup", copy}, onTheRegister);
    EXPECT_EQ(backup.exitCode, 0) << backup.err;
    EXPECT_TRUE(std::filesystem::exists(copy + "/nakazy.dat")) << backup.out << backup.err;
    const test::ProgramResult check = runProgram({NAKAZY_CLI, "check"}, onTheRegister);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    const test::ProgramResult written =
        runProgram({NAKAZY_CLI, "write", "2031", "7", "Про звіт", "", "", "", ""}, onTheRegister);
    EXPECT_EQ(written.exitCode, 0) << written.err;
    // A restore wants the server stopped: it is refused while it runs, connections or none.
    const test::ProgramResult restored =
        runProgram({NAKAZY_CLI, "restore", "--yes", copy}, onTheRegister);
    EXPECT_NE(restored.exitCode, 0);
    // A nonzero status could come from any failure; the words that the register is in use show
    // that the restore was refused for the right reason. Both streams are searched, so it does not
    // matter which one carries them.
    EXPECT_NE((restored.out + restored.err).find("зараз користуються"), std::string::npos)
        << restored.out << restored.err;
    EXPECT_EQ(server.stop(), 0);
    // Closed, as opposed to Crashed, means the database was run down properly, so the next start
    // has nothing to recover.
    EXPECT_EQ(detail::registerUse(folder, globalDirectory), detail::RegisterUse::Closed)
        << server.log();
    // An absence is worth checking only once the log is complete, hence after the stop.
    EXPECT_EQ(server.log().find("тримає реєстр відкритим"), std::string::npos) << server.log();
}

// A socket of the test's own in the place of systemd's NOTIFY_SOCKET: what the server tells.
class NotifySocket
{
public:
    // The counter gives every socket of this process a path of its own. That is needed because
    // bind fails on a path that exists, and closing a Unix socket does not remove its file.
    NotifySocket() : path_(test::scratchFolder() + "/notify-" + std::to_string(++made_))
    {
        // A datagram socket keeps message boundaries, so one recv returns one notification.
        // SOCK_CLOEXEC keeps the descriptor out of the programs the tests start.
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // copy() writes no terminating zero; the zeroed address supplies it, and the - 1 leaves
        // room for it.
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind " + path_);
    }
    ~NotifySocket() { close(fd_); }
    const std::string& path() const { return path_; }

    // Each message that came within `wait`, one after another, in order.
    std::vector<std::string> within(std::chrono::milliseconds wait) const
    {
        std::vector<std::string> said;
        const auto end = std::chrono::steady_clock::now() + wait;
        for (;;) {
            // Rounded up, because a plain cast would turn the last 0.4 ms into 0 and end the wait
            // early; with ceil it becomes 1 ms, and 0 is reached only when the time is really
            // over.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd ready{fd_, POLLIN, 0};
            // A timeout and an error of poll both end the wait, and what has been received so far
            // is returned in either case. Messages that were queued before the call are read
            // first, so nothing sent earlier is missed.
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return said;
            char message[4096];
            const ssize_t n = recv(fd_, message, sizeof message, 0);
            // An empty datagram gives 0 and a failed receive -1; neither is recorded as a message,
            // and the loop goes on until the time is up.
            if (n > 0)
                said.emplace_back(message, static_cast<std::size_t>(n));
        }
    }
    // The messages up to the first that holds `text` (it included), waited for up to `wait`.
    std::vector<std::string> until(const std::string& text, std::chrono::milliseconds wait) const
    {
        std::vector<std::string> said;
        const auto end = std::chrono::steady_clock::now() + wait;
        // Reads in slices of 100 ms, so a match is returned soon after it comes and not at the end
        // of the whole wait. If the text does not come, everything heard is returned, and the
        // caller must check the last message itself.
        while (std::chrono::steady_clock::now() < end) {
            for (const std::string& message : within(std::chrono::milliseconds(100))) {
                said.push_back(message);
                // Messages that came after the match in the same slice have already been taken
                // from the socket and are dropped here; a later call will not see them.
                if (message.find(text) != std::string::npos)
                    return said;
            }
        }
        return said;
    }

private:
    // Shared by all the sockets of the process and raised before use, so the first path ends in 1.
    static inline int made_ = 0;
    std::string path_;
    int fd_ = -1;
};

// Counts messages, not occurrences: a message that holds the text twice counts once.
int countOf(const std::vector<std::string>& messages, const std::string& text)
{
    return static_cast<int>(std::count_if(messages.begin(), messages.end(), [&text](auto& m) {
        return m.find(text) != std::string::npos;
    }));
}

// The brackets show where each message begins and ends in a failure report, since a single message
// may itself contain line breaks.
std::string joined(const std::vector<std::string>& messages)
{
    std::string text;
    for (const std::string& message : messages)
        text += "[" + message + "] ";
    return text;
}

// What systemd (Type=notify) hears, and when: READY=1 with the status once the server listens,
// the watchdog fed while its loop turns and never while it is stopped, RELOADING=1 then READY=1
// around a reload, STOPPING=1 at its stop; none of it from a connection's process.
TEST(SystemdNotify, theServerTellsSystemdWhenItIsReadyReloadsAndStopsAndFeedsItsWatchdog)
{
    // Declared before the server and so destroyed after it: the server has a socket to write to
    // for as long as it runs.
    const NotifySocket systemd;
    test::ServerProcess server(
        {.environment = {{"NOTIFY_SOCKET", systemd.path()}, {"WATCHDOG_USEC", "400000"}}});
    // What the server sent while its constructor was still running waits in the socket's queue, so
    // READY=1 is not lost. With a feed every 0.2 s, 1.5 s has room for about seven; the test asks
    // for four, which leaves a slow machine some margin.
    const std::vector<std::string> started = systemd.within(std::chrono::milliseconds(1500));
    ASSERT_FALSE(started.empty());
    // Ready first: nothing is fed before the server listens.
    EXPECT_EQ(started.front(), "READY=1\nSTATUS=реєстр без пари") << joined(started);
    // Fed every 0.2 s, half the watchdog's time.
    EXPECT_GE(countOf(started, "WATCHDOG=1"), 4) << joined(started);
    // Everything after the first message must be a feed: with one READY=1 and seven feeds the size
    // is 8 and the count 7. A second status or any other message would break the equality.
    EXPECT_EQ(countOf(started, "WATCHDOG=1"), static_cast<int>(started.size()) - 1)
        << joined(started);

    // A workstation served: its process says nothing to systemd.
    {
        // The link lives in a block of its own, so it is destroyed before the messages are read,
        // and the wait that follows covers the connection's end as well as its start.
        ServerLink link(std::make_shared<remote::RemoteEngine>(test::workstationSettings(server)));
        EXPECT_FALSE(CurrentYear(link).empty());
    }
    EXPECT_EQ(countOf(systemd.within(std::chrono::milliseconds(600)), "READY=1"), 0);

    // A loop that does not turn is not fed.
    kill(server.pid(), SIGSTOP);
    systemd.within(std::chrono::milliseconds(100)); // what was on its way
    // A loop still turning would have sent about five feeds in this second, so an empty list
    // cannot be mere chance. The read before it emptied the queue of feeds sent before the stop
    // took hold.
    EXPECT_EQ(systemd.within(std::chrono::milliseconds(1000)), std::vector<std::string>{});
    kill(server.pid(), SIGCONT);
    EXPECT_GE(countOf(systemd.within(std::chrono::milliseconds(600)), "WATCHDOG=1"), 1);

    kill(server.pid(), SIGHUP);
    const std::vector<std::string> reload = systemd.until("READY=1", std::chrono::seconds(10));
    // Searched for and not expected at the front, because watchdog feeds may come before the
    // reload begins.
    const auto reloading = std::find_if(reload.begin(), reload.end(), [](auto& m) {
        return m.starts_with("RELOADING=1\nMONOTONIC_USEC=");
    });
    // Fatal on purpose: it also stops an empty list from reaching back() on the next line, which
    // would be undefined.
    ASSERT_NE(reloading, reload.end()) << joined(reload);
    EXPECT_EQ(reload.back(), "READY=1\nSTATUS=реєстр без пари") << joined(reload);
    EXPECT_TRUE(server.waitForLog("перечитування:")) << server.log();

    EXPECT_EQ(server.stop(), 0);
    // The socket belongs to the test, so what the server sent on its way out is still queued after
    // its process has ended.
    const std::vector<std::string> stopped = systemd.within(std::chrono::milliseconds(300));
    EXPECT_EQ(countOf(stopped, "STOPPING=1"), 1) << joined(stopped);
}

// nakazy-certs
std::vector<std::string> certs(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), NAKAZY_CERTS);
    return arguments;
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. When
// stat fails, the zeroed structure gives 0, which equals none of the modes the tests expect, so a
// missing file fails the comparison.
unsigned modeOf(const std::string& path)
{
    struct stat status
    {
    };
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(Certificates, keysAreTheirOwnersAloneAndEveryCertificateIsSignedByTheAuthority)
{
    const test::Certificates& made = test::certificates();
    for (const char* name : {"ca", "server", "ws-01", "ws-02", "ws-03"}) {
        EXPECT_EQ(modeOf(made.folder + "/" + name + ".key"), 0600u) << name;
        EXPECT_EQ(modeOf(made.folder + "/" + name + ".pem"), 0644u) << name;
    }
    for (const char* name : {"server", "ws-01"}) {
        const test::ProgramResult verified =
            runProgram({"openssl", "verify", "-CAfile", made.folder + "/ca.pem",
                        made.folder + "/" + name + ".pem"});
        EXPECT_EQ(verified.exitCode, 0) << verified.err;
    }
    // The counter-check: a certificate from another authority must fail the same command, or the
    // successes above would prove nothing about the signature.
    const test::ProgramResult stranger =
        runProgram({"openssl", "verify", "-CAfile", made.folder + "/ca.pem",
                    made.otherFolder + "/stranger.pem"});
    EXPECT_NE(stranger.exitCode, 0);

    const test::ProgramResult server =
        runProgram({"openssl", "x509", "-in", made.folder + "/server.pem", "-noout", "-ext",
                    "subjectAltName,extendedKeyUsage", "-subject"});
    EXPECT_NE(server.out.find("DNS:localhost, IP Address:127.0.0.1"), std::string::npos)
        << server.out;
    EXPECT_NE(server.out.find("TLS Web Server Authentication"), std::string::npos);
    const test::ProgramResult workstation =
        runProgram({"openssl", "x509", "-in", made.folder + "/ws-01.pem", "-noout", "-ext",
                    "extendedKeyUsage", "-subject"});
    EXPECT_NE(workstation.out.find("TLS Web Client Authentication"), std::string::npos);
    EXPECT_NE(workstation.out.find("O = Office, OU = workstations, CN = ws-01"), std::string::npos)
        << workstation.out;
}

TEST(Certificates, nothingIsOverwrittenAndNoNameCanReachTheSubjectsSyntax)
{
    const test::Certificates& made = test::certificates();
    std::ifstream before(made.folder + "/ws-01.key");
    // Read before any command is run and compared again at the end, which shows that the refusals,
    // the one for the same name included, left the key's bytes as they were.
    const std::string keyBefore((std::istreambuf_iterator<char>(before)), {});
    struct Case
    {
        std::vector<std::string> arguments;
        const char* said;
        int status; // 2: a usage error, 1: not done
    };
    // Status 1 goes with a well-formed command that the folder's contents rule out, such as a
    // certificate already there; status 2 with arguments that are wrong in themselves. In
    // "Office/CN=x" the slash would begin a second attribute in openssl's slash-separated subject
    // syntax; "-ws" could be read as an option; "ws\xd0" ends in the first byte of a two-byte
    // UTF-8 character and so is not valid text.
    const Case cases[] = {
        {{"workstation", made.folder, "ws-01"}, "уже є; нічого не змінено", 1},
        {{"authority", made.folder, "Other"}, "уже є; нічого не змінено", 1},
        {{"workstation", made.folder, "ws/01"}, "не годиться за ім'я", 2},
        {{"workstation", made.folder, "ws 01"}, "не годиться за ім'я", 2},
        {{"workstation", made.folder, "-ws"}, "не годиться за ім'я", 2},
        {{"workstation", made.folder, "ws\n01"}, "не годиться за ім'я", 2},
        {{"workstation", made.folder, "ws\xd0"}, "не годиться за ім'я", 2},
        {{"workstation", made.folder, "server"}, "зайняте", 2},
        {{"authority", test::scratchFolder() + "/bad-ca", "Office/CN=x"},
         "не годиться за назву організації",
         2},
        {{"workstation", test::scratchFolder() + "/no-authority", "ws-01"},
         "немає центру сертифікації",
         1},
        {{"frobnicate", made.folder}, "Невідома команда «frobnicate»", 2},
        {{"list"}, "Не вказано теку", 2},
        {{"crl", made.folder, "--days", "0"}, "не кількість днів", 2},
        {{"revoke", made.folder, "ws-99"}, "немає сертифіката «ws-99»", 1},
        {{"--version", "x"}, "вживається без інших", 2},
        {{"replication", made.folder}, "потребує теки й назви екземпляра", 2},
        {{"replication", made.folder, "A/B"}, "не годиться за ім'я", 2},
    };
    // A pair's certificate is made once, too.
    const remote::TlsFiles pair = test::pairCertificate("A");
    // The folder is taken from the path of the certificate just obtained, so the command meets
    // that very pair's files and must refuse to make them again.
    const test::ProgramResult again = runProgram(
        certs({"replication", std::filesystem::path(pair.certificate).parent_path(), "A"}));
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("уже є; нічого не змінено"), std::string::npos) << again.err;
    EXPECT_EQ(std::filesystem::status(pair.key).permissions(), std::filesystem::perms(0600));
    for (const Case& c : cases) {
        const test::ProgramResult result = runProgram(certs(c.arguments));
        EXPECT_EQ(result.exitCode, c.status) << c.arguments[0] << ": " << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        // A usage error is followed by the usage hint; the leading line break in the expected text
        // puts the hint on a line of its own after the reason.
        if (c.status == 2) {
            EXPECT_NE(result.err.find("\nВикористання: nakazy-certs КОМАНДА ТЕКА [АРГУМЕНТИ]; "
                                      "спробуйте --help\n"),
                      std::string::npos)
                << result.err;
        }
    }
    std::ifstream after(made.folder + "/ws-01.key");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), keyBefore);
}

TEST(Certificates, speakAsTheOtherProgramsDoAndTakeNamesOfAnyScript)
{
    const test::ProgramResult version = runProgram(certs({"--version"}));
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("nakazy-certs 0.", 0), 0u) << version.out;
    const test::ProgramResult help = runProgram(certs({"--help"}));
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("nakazy-certs revoke ТЕКА"), std::string::npos) << help.out;

    const std::string folder = test::scratchFolder() + "/cyrillic";
    ASSERT_EQ(runProgram(certs({"authority", folder, "Районна адміністрація"})).exitCode, 0);
    const test::ProgramResult made = runProgram(certs({"workstation", folder, "Оля-01"}));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The program prints the subject with the CN first, while openssl's own output, checked in an
    // earlier test, has it last. The parsing in listed() relies on the CN being first.
    EXPECT_NE(made.out.find("CN=Оля-01,OU=workstations,O=Районна адміністрація"), std::string::npos)
        << made.out;
    const test::ProgramResult parsed =
        runProgram({"openssl", "asn1parse", "-in", folder + "/Оля-01.pem"});
    // asn1parse shows the string type stored in the certificate, not just its text: the name must
    // be encoded as UTF-8, where a subject stored with another type could still look right when
    // printed.
    EXPECT_NE(parsed.out.find("UTF8STRING        :Оля-01"), std::string::npos) << parsed.out;
    EXPECT_NE(parsed.out.find("UTF8STRING        :Районна адміністрація"), std::string::npos);
}

// The record of what the authority issued, as `list` prints it: serial, state, end, subject.
std::map<std::string, std::string> listed(const std::string& folder)
{
    const test::ProgramResult list = runProgram(certs({"list", folder}));
    EXPECT_EQ(list.exitCode, 0) << list.err;
    std::map<std::string, std::string> states; // subject's CN: state
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> columns;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            columns.push_back(cell);
        // The helper returns a value, so a fatal ASSERT cannot be used in it; the condition after
        // this expectation is what keeps columns[3] from being read on a short line.
        EXPECT_EQ(columns.size(), 4u) << line;
        // Cuts "CN=ws-01,OU=..." at its first comma to get the key "CN=ws-01". States are appended
        // and not replaced, so a name issued twice shows both in the order listed: a revoked and
        // then a valid one give the revoked state directly followed by "чинний".
        if (columns.size() == 4)
            states[columns[3].substr(0, columns[3].find(','))] += columns[1];
    }
    return states;
}

TEST(Certificates, revokeListAndTheRevocationListKeepOneRecordBesideTheAuthority)
{
    const std::string folder = test::scratchFolder() + "/revoking";
    ASSERT_EQ(runProgram(certs({"authority", folder, "Office"})).exitCode, 0);
    for (const char* name : {"ws-01", "ws-02"})
        ASSERT_EQ(runProgram(certs({"workstation", folder, name})).exitCode, 0);
    // openssl prints "serial=" and then hexadecimal digits: 7 skips that prefix, and 32 digits are
    // the 16 bytes of the serial, without the line break after them.
    const std::string serial =
        test::runProgram({"openssl", "x509", "-in", folder + "/ws-02.pem", "-noout", "-serial"})
            .out.substr(7, 32);
    const test::ProgramResult revoked = runProgram(certs({"revoke", folder, "ws-02"}));
    ASSERT_EQ(revoked.exitCode, 0) << revoked.err;
    EXPECT_NE(revoked.out.find(serial), std::string::npos) << revoked.out;
    EXPECT_FALSE(std::filesystem::exists(folder + "/ws-02.pem"));
    // Revoking moves the pair out of the folder under its serial, not its name, so a later
    // certificate of the same name cannot collide with it; the key keeps its mode on the way.
    EXPECT_EQ(modeOf(folder + "/revoked/" + serial + ".key"), 0600u);
    // The name may be given out again; the old certificate stays revoked.
    ASSERT_EQ(runProgram(certs({"workstation", folder, "ws-02"})).exitCode, 0);
    // The serial still means the old certificate, although its name now belongs to a new one, and
    // revoking it a second time is refused as not done.
    EXPECT_EQ(runProgram(certs({"revoke", folder, serial})).exitCode, 1);
    std::map<std::string, std::string> states = listed(folder);
    EXPECT_EQ(states["CN=ws-01"], "чинний");
    // The state begins with the revocation and the first digits of its year, and the valid state
    // of the reissued certificate is found in the same string: both are on record under one name.
    EXPECT_EQ(states["CN=ws-02"].rfind("відкликаний 20", 0), 0u) << states["CN=ws-02"];
    EXPECT_NE(states["CN=ws-02"].find("чинний"), std::string::npos) << states["CN=ws-02"];

    const test::ProgramResult crl = runProgram(certs({"crl", folder}));
    ASSERT_EQ(crl.exitCode, 0) << crl.err;
    const test::ProgramResult read = runProgram({"openssl", "crl", "-in", folder + "/crl.pem",
                                                 "-noout", "-text", "-CAfile", folder + "/ca.pem"});
    // With -CAfile openssl checks the list's signature against the authority and reports the
    // result on standard error, while the text of the list goes to standard output.
    EXPECT_NE(read.err.find("verify OK"), std::string::npos) << read.err;
    EXPECT_NE(read.out.find("Serial Number: " + serial), std::string::npos) << read.out;
    EXPECT_EQ(modeOf(folder + "/crl.pem"), 0644u);
    // Without --days the list is expected to last 180 days, that is 180 * 24 * 3600 = 15,552,000
    // seconds from now. The date is taken in UTC, and its ten characters with the terminating zero
    // fit the buffer of 16.
    const std::time_t inHalfAYear = std::time(nullptr) + 180L * 24 * 3600;
    char expected[16];
    std::strftime(expected, sizeof expected, "%Y-%m-%d", std::gmtime(&inHalfAYear));
    EXPECT_NE(crl.out.find(expected), std::string::npos) << crl.out;
}

TEST(Certificates, thoseIssuedBeforeTheRecordAreAddedToItFromTheAuthoritysFolder)
{
    // A folder as the tool left it before it kept a record: the certificates alone.
    const std::string folder = test::scratchFolder() + "/unrecorded";
    ASSERT_EQ(runProgram(certs({"authority", folder, "Office"})).exitCode, 0);
    ASSERT_EQ(runProgram(certs({"workstation", folder, "ws-01"})).exitCode, 0);
    // remove_all takes files and folders alike and does not mind a name that is absent, so one
    // call serves for every part of the record.
    for (const char* made : {"index.txt", "index.txt.attr", "issued", "serial", "crlnumber"})
        std::filesystem::remove_all(folder + "/" + made);
    // A certificate that another authority signed, put beside the real one: it must not be taken
    // into the record as one of this authority's.
    std::filesystem::copy_file(test::certificates().otherFolder + "/stranger.pem",
                               folder + "/stranger.pem");
    std::map<std::string, std::string> states = listed(folder);
    // The size is checked before the map is indexed, because operator[] adds an entry for a key it
    // does not find.
    EXPECT_EQ(states.size(), 1u);
    EXPECT_EQ(states["CN=ws-01"], "чинний");
    EXPECT_EQ(runProgram(certs({"revoke", folder, "ws-01"})).exitCode, 0);
    EXPECT_EQ(listed(folder)["CN=ws-01"].rfind("відкликаний", 0), 0u);
}

// Each host of a pair gets a server certificate of its own in one command; the first keeps
// the name server.pem.
TEST(Certificates, eachHostOfAPairHasAServerCertificateOfItsOwn)
{
    const std::string folder = test::scratchFolder() + "/pair-servers";
    ASSERT_EQ(runProgram(certs({"authority", folder, "Office"})).exitCode, 0);
    const test::ProgramResult a =
        runProgram(certs({"server", folder, "a.example.org", "192.0.2.10"}));
    ASSERT_EQ(a.exitCode, 0) << a.err;
    // Without --file the name is server.pem again, which the first host already has. The refusal
    // must leave that file alone and tell the administrator how to name a second one.
    const test::ProgramResult again = runProgram(certs({"server", folder, "b.example.org"}));
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("Кожна машина пари має свій сертифікат сервера: для іншої - "
                             "nakazy-certs server " +
                             folder + " --file ФАЙЛ"),
              std::string::npos)
        << again.err;
    // The two forms of the option are both tried: a separate value before the host names, and
    // --file=NAME after them.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"server", folder, "--file", "server-b", "b.example.org",
                                   "192.0.2.11"},
          std::vector<std::string>{"server", folder, "c.example.org", "--file=server-c"}}) {
        const test::ProgramResult made = runProgram(certs(arguments));
        EXPECT_EQ(made.exitCode, 0) << made.err;
        EXPECT_NE(made.out.find("Далі: на машину "), std::string::npos) << made.out;
    }
    // The line break after c.example.org is part of the check: it shows that nothing follows the
    // name, so a host given without an address gets none in its certificate.
    const std::pair<const char*, const char*> named[] = {
        {"server", "DNS:a.example.org, IP Address:192.0.2.10"},
        {"server-b", "DNS:b.example.org, IP Address:192.0.2.11"},
        {"server-c", "DNS:c.example.org\n"}};
    for (const auto& [name, names] : named) {
        const std::string pem = folder + "/" + name + ".pem";
        EXPECT_EQ(modeOf(folder + "/" + name + ".key"), 0600u) << name;
        EXPECT_EQ(runProgram({"openssl", "verify", "-CAfile", folder + "/ca.pem", pem}).exitCode, 0)
            << name;
        const test::ProgramResult shown =
            runProgram({"openssl", "x509", "-in", pem, "-noout", "-ext", "subjectAltName"});
        EXPECT_NE(shown.out.find(names), std::string::npos) << name << ": " << shown.out;
    }
    // A file name already used is status 1, as for any certificate that exists; the cases below
    // are status 2, since they are wrong whatever has been issued: two names kept for other files,
    // no host at all, and --file without its value.
    EXPECT_EQ(runProgram(certs({"server", folder, "--file", "server-b", "d.example.org"})).exitCode,
              1);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"server", folder, "--file", "ca", "d.example.org"},
          std::vector<std::string>{"server", folder, "--file", "replication-A", "d.example.org"},
          std::vector<std::string>{"server", folder, "--file", "server-d"},
          std::vector<std::string>{"server", folder, "d.example.org", "--file"}})
        EXPECT_EQ(runProgram(certs(arguments)).exitCode, 2) << arguments[2];
    // The revocation of the second is by its name, as of any other.
    EXPECT_EQ(runProgram(certs({"revoke", folder, "server-b"})).exitCode, 0);
}

// A pair's key made by root is the server's account's (the packaged nakazy; --owner another),
// so that the server, which reads it itself, can.
TEST(Certificates, aPairsKeyMadeByRootIsTheServersAccounts)
{
    // Giving a file to another account takes root's rights, so for any other user there is nothing
    // here to test.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const std::string folder = test::scratchFolder() + "/pair-owner";
    const test::ProgramResult made =
        runProgram(certs({"replication", folder, "A", "--owner", "nobody"}));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.out.find("належить nobody (права 0600)"), std::string::npos) << made.out;
    struct stat status
    {
    };
    ASSERT_EQ(stat((folder + "/replication-A.key").c_str(), &status), 0);
    // 65534 is the usual number of the account nobody on Linux. The key changes hands, while the
    // certificate, checked below, stays root's: it holds nothing secret and its mode lets everyone
    // read it.
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    ASSERT_EQ(stat((folder + "/replication-A.pem").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
    const test::ProgramResult unknown =
        runProgram(certs({"replication", folder, "B", "--owner", "no-such-account-here"}));
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("Користувача «no-such-account-here» (--owner) немає."),
              std::string::npos)
        << unknown.err;
    // The unknown owner is found before anything is made, so the refused command leaves no key
    // behind that its account could not read.
    EXPECT_FALSE(std::filesystem::exists(folder + "/replication-B.key"));
    // The service's own account, when the machine has it; else the key stays its maker's.
    ASSERT_EQ(runProgram(certs({"replication", folder, "C"})).exitCode, 0);
    ASSERT_EQ(stat((folder + "/replication-C.key").c_str(), &status), 0);
    // `id` exits with 0 only when the account exists, so the test follows the machine it runs on:
    // with the account the key must not be root's, without it the key must be.
    const bool serviceAccount = runProgram({"id", "-u", "nakazy"}).exitCode == 0;
    EXPECT_EQ(status.st_uid == 0, !serviceAccount);
}

std::string fileText(const std::string& path)
{
    // A file that cannot be opened gives an empty text, and the searches made in it then fail by
    // name.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// `text` with its ExecStart's program (up to the first blank or line end) replaced.
std::string withProgram(const std::string& text, const std::string& program)
{
    // Needs a text that has ExecStart= with a blank or line end after the program. From
    // "ExecStart=/usr/bin/x --config f" it makes "ExecStart=PROGRAM --config f": the arguments and
    // the rest of the unit stay as shipped, and a second ExecStart would be left alone.
    const std::string start = "ExecStart=";
    const auto at = text.find(start) + start.size();
    return text.substr(0, at) + program + text.substr(text.find_first_of(" \n", at));
}

TEST(SystemdUnit, theUnitsVerifyCleanWithTheHardeningTheyPromise)
{
    const std::string server = fileText(NAKAZY_SERVER_UNIT);
    // Settings are looked for as exact text. The line break in "Type=notify\n" keeps a longer
    // value that begins the same way, such as notify-reload, from passing.
    for (const char* setting :
         {"User=nakazy", "Type=notify\n", "WatchdogSec=", "ProtectSystem=strict",
          "ReadWritePaths=/var/lib/nakazy", "NoNewPrivileges=yes",
          "LoadCredential=server.key:/etc/nakazy/server.key",
          "--config /etc/nakazy/nakazy-server.conf --key ${CREDENTIALS_DIRECTORY}/server.key"})
        EXPECT_NE(server.find(setting), std::string::npos) << setting;
    const std::string backup = fileText(NAKAZY_BACKUP_UNIT);
    for (const char* setting :
         {"User=nakazy", "Type=oneshot", "ProtectSystem=strict",
          "ReadWritePaths=/var/lib/nakazy /var/backups/nakazy", "NoNewPrivileges=yes",
          "RemoveIPC=no", "/libexec/nakazy/nakazy-backup\n"})
        EXPECT_NE(backup.find(setting), std::string::npos) << setting;
    const std::string timer = fileText(NAKAZY_BACKUP_TIMER);
    for (const char* setting : {"OnCalendar=daily", "Persistent=true", "WantedBy=timers.target"})
        EXPECT_NE(timer.find(setting), std::string::npos) << setting;

    // `command` is built into the shell, hence the sh. The checks of the text above have already
    // run, so on a machine without systemd the skip leaves out just the verification.
    const test::ProgramResult present = runProgram({"sh", "-c", "command -v systemd-analyze"});
    if (present.exitCode != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    // The units with the programs of this build, which verify wants to find.
    const std::string folder = test::scratchFolder() + "/unit";
    std::filesystem::create_directories(folder);
    // The copies keep the shipped file names, because a timer starts the service of the same name
    // unless it says otherwise, so the timer and its service have to lie together.
    std::ofstream(folder + "/nakazy-server.service") << withProgram(server, NAKAZY_SERVER);
    std::ofstream(folder + "/nakazy-backup.service") << withProgram(backup, NAKAZY_BACKUP_SCRIPT);
    std::ofstream(folder + "/nakazy-backup.timer") << timer;
    for (const char* unit :
         {"nakazy-server.service", "nakazy-backup.service", "nakazy-backup.timer"}) {
        // --man=no leaves out the check that the manual pages named in the units exist, which a
        // machine that has built the programs but not installed them may lack.
        const test::ProgramResult verified =
            runProgram({"systemd-analyze", "verify", "--man=no", folder + "/" + unit});
        // A misspelt setting is only a warning: any word at all fails the test.
        EXPECT_EQ(verified.exitCode, 0) << unit;
        EXPECT_EQ(verified.out + verified.err, "") << unit;
    }
}

} // namespace
} // namespace nakazy
