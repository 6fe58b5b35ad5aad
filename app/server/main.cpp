// nakazy-server: the register of orders served to workstations over TLS with mutual
// certificates, one process per connection. `nakazy-server --help` says how it is used.
#include "app/usage/Usage.h"
#include "daemon/Connection.h"
#include "daemon/GateCare.h"
#include "daemon/Listener.h"
#include "daemon/ServerOptions.h"
#include "gtm/Environment.h"
#include "log/Log.h"
#include "register/FolderLock.h"
#include "register/Making.h"
#include "register/Opening.h"
#include "replication/ReceiverCare.h"
#include "replication/Replication.h"
#include "replication/StandbyLink.h"
#include "replication/SyncState.h"
#include "wire/Admission.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace nakazy::remote;

// The peer is the primary already: this host must rejoin first (its unit does not restart it).
constexpr int kExitSecondPrimary = 4;

// Descriptors 0 to 2 stay taken, so that no socket or database file becomes one of them.
void keepStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0)
            open("/dev/null", O_RDWR);
}

// The TLS files are read with Qt once, in a short-lived process of their own, so that a bad
// file is told at start and the listening process stays without Qt.
std::string tlsFilesProblemInChild(const TlsFiles& files)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "cannot check the TLS files";
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        const std::string problem = tlsFilesProblem(files);
        if (!problem.empty() && write(pipeFds[1], problem.data(), problem.size()) < 0)
            _exit(2);
        _exit(problem.empty() ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string problem;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            problem.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (problem.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        problem = "cannot check the TLS files";
    return problem;
}

// The register's global directory, or why there is none.
nakazy::LocalRegister registerOf(const ServerOptions& options)
{
    if (options.registerFolder.empty())
        return nakazy::openLocalRegister();
    return nakazy::openRegisterIn(options.registerFolder);
}

// The folder of the register the server is to keep, as far as it is known before its checks.
std::string folderOf(const ServerOptions& options)
{
    if (!options.registerFolder.empty())
        return options.registerFolder;
    const char* named = std::getenv("gtmgbldir");
    if (named && *named)
        return nakazy::detail::folderOfNamed(named);
    return nakazy::defaultRegisterFolder();
}

// The register made replicated and this host's replication servers started; "" or a report.
// Called under the start's lock: nobody has the register open.
std::string startReplicationOf(const nakazy::LocalRegister& reg, ServerOptions& options)
{
    nakazy::ReplicationSettings& settings = *options.replication;
    if (reg.folder.empty())
        return "a replicated register must be a register folder (--register FOLDER)";
    if (std::string problem =
            pairCertificatesProblem(settings.certificate, settings.key, settings.peerCertificate);
        !problem.empty())
        return problem;
    for (const std::string& warning :
         expiryWarnings({settings.certificate, settings.peerCertificate}, std::nullopt))
        nakazy::logEntry("warning", warning);
    if (const nakazy::Status made = nakazy::makeReplicated(reg.folder, settings.instance); !made)
        return made.why();
    // Every process on the register (each connection's above all) and every tool names the
    // instance so.
    setenv("gtm_repl_instance", nakazy::instanceFileIn(reg.folder).c_str(), 1);
    return nakazy::startReplication(reg.folder, settings).why();
}

// The primary's synchronous wait: its state made, and every connection forked from now on
// waits for the standby and takes its reports (the pair's other host, whichever role it has
// had). "" or why it cannot be.
std::string startSyncWait(const nakazy::LocalRegister& reg, ServerOptions& options,
                          bool standbyGone)
{
    auto sync = nakazy::SyncState::create(reg.folder, options.pairLink.syncWait, standbyGone);
    if (auto* problem = std::get_if<std::string>(&sync))
        return *problem;
    options.connection.sync = std::get<nakazy::SyncState>(std::move(sync));
    options.connection.syncWait = options.pairLink.syncWait;
    options.connection.standbyHost = options.replication->peerHost;
    return {};
}

// The standby's process that reports to the primary's server what the receiver has, as a
// pidfd, or -1.
int startStandbyReporter(const nakazy::LocalRegister& reg, const ServerOptions& options)
{
    const nakazy::ReplicationSettings& settings = *options.replication;
    StandbyReporterSettings reporter;
    reporter.tls = options.connection.tls;
    reporter.globalDirectory = reg.globalDirectory;
    reporter.primary = options.pairLink.peerServer.value_or(
        ServerAddress{settings.peerHost, options.listener.port});
    reporter.revoked = options.connection.gate.revocationList();
    const pid_t pid = fork();
    if (pid == 0) {
        // Started again by the listener too, whose signals are blocked (it reads them from a
        // descriptor) and whose descriptors are the connections' sockets: the reporter takes
        // neither, or a workstation would not see its connection close, nor the reporter
        // SIGTERM.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        close_range(3, ~0U, 0);
        runStandbyReporter(reporter);
    }
    return pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
}

// The pair's own link, by the register's role: on the primary the synchronous wait's state,
// which every connection's process shares; on the standby the process that reports to the
// primary's server what the receiver has, as a pidfd (the listener reaps every child that
// ends, so its pid alone could name another process by then), or -1. Before any connection is
// forked.
std::variant<int, std::string> startPairLink(const nakazy::LocalRegister& reg,
                                             ServerOptions& options)
{
    const nakazy::ReplicationSettings& settings = *options.replication;
    if (nakazy::recordedRole(reg.folder).value_or(settings.role) ==
        nakazy::ReplicationRole::Primary) {
        if (std::string problem = startSyncWait(reg, options, false); !problem.empty())
            return problem;
        return -1;
    }
    const int pidfd = startStandbyReporter(reg, options);
    if (pidfd < 0)
        return std::string("cannot start the process that reports to the primary");
    return pidfd;
}

// The standby's care of its GT.M receiver, as a pidfd (as the reporter's), or -1.
int startReceiverCare(const std::string& folder)
{
    const pid_t pid = fork();
    if (pid == 0)
        runReceiverCare(folder);
    return pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
}

// Ends a process of the pair's own (the reporter, the receiver's care) with SIGTERM, killed
// when it has not ended within `grace`.
void stopPairProcess(int process, int grace)
{
    if (process < 0)
        return;
    syscall(SYS_pidfd_send_signal, process, SIGTERM, nullptr, 0);
    pollfd ended{process, POLLIN, 0};
    int ready;
    while ((ready = poll(&ended, 1, grace)) < 0 && errno == EINTR)
        ;
    if (ready == 0) {
        syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0);
        poll(&ended, 1, -1);
    }
    siginfo_t info{};
    waitid(P_PIDFD, static_cast<id_t>(process), &info, WEXITED | WNOHANG);
    close(process);
}

// Whether the process behind `pidfd` has ended (its pidfd reads as ready once it has).
bool hasEnded(int pidfd)
{
    pollfd ended{pidfd, POLLIN, 0};
    return poll(&ended, 1, 0) > 0;
}

// The listener's watch of the pair's link on a standby.
// - A reporter that ended (it never ends by itself) is started again: without its reports the
//   primary's saves would wait out the synchronous wait and go unprotected. A reporter that
//   ends soon after each start is started after 1 s, then twice as long each time, up to 30 s.
// - A standby's server whose register `nakazy-cli promote` made the primary while it runs goes
//   on as the primary's: the synchronous wait starts (unprotected until a standby has caught
//   up: the old primary is gone until it rejoins) for every connection forked from then on,
//   and the process that reported to that primary ends. The connections made while it was the
//   standby go on as they are, not waiting (ending them would break a workstation's run in
//   progress).
class PairWatch
{
public:
    PairWatch(const nakazy::LocalRegister& reg, ServerOptions& options, int& reporter)
        : reg_(reg), options_(options), reporter_(reporter), reporterStarted_(Clock::now())
    {
    }

    void operator()()
    {
        if (options_.connection.sync)
            return;
        if (nakazy::recordedRole(reg_.folder) == nakazy::ReplicationRole::Primary)
            takeOnThePrimarysPart();
        else
            keepTheReporter();
    }

private:
    using Clock = std::chrono::steady_clock;

    void takeOnThePrimarysPart()
    {
        if (std::string problem = startSyncWait(reg_, options_, true); !problem.empty()) {
            if (problem != problem_)
                nakazy::logEntry("Реплікація: реєстр став основним, але записи не чекатимуть "
                                 "резервного",
                                 problem);
            problem_ = problem;
            return;
        }
        stopPairProcess(reporter_, 5000);
        reporter_ = -1;
        nakazy::logEntry("Реплікація: promote зробив реєстр основним: записи чекають резервного "
                         "(без захисту, доки він не наздожене) у з'єднаннях, відкритих відтепер");
    }

    void keepTheReporter()
    {
        const Clock::time_point now = Clock::now();
        if (reporter_ >= 0) {
            if (!hasEnded(reporter_))
                return;
            stopPairProcess(reporter_, 0); // reaps it, unless the listener has
            reporter_ = -1;
            retry_ = now - reporterStarted_ < kLongestRetry ? nextRetry(retry_) : kFirstRetry;
            nextStart_ = now + retry_;
            nakazy::logEntry("Реплікація: процес, що повідомляє основному серверу, що отримав "
                             "резервний, завершився; запуск знову за " +
                             std::to_string(retry_.count()) + " с");
        }
        if (now < nextStart_)
            return;
        reporter_ = startStandbyReporter(reg_, options_);
        reporterStarted_ = now;
        if (reporter_ < 0) {
            retry_ = nextRetry(retry_);
            nextStart_ = now + retry_;
        }
    }

    const nakazy::LocalRegister& reg_;
    ServerOptions& options_;
    int& reporter_;
    std::string problem_;
    Clock::time_point reporterStarted_;
    Clock::time_point nextStart_{};
    std::chrono::seconds retry_{0};
};

} // namespace

int main(int argc, char** argv)
{
    nakazy::setLogProgram("nakazy-server");
    keepStandardDescriptors();
    const ParsedOptions parsed =
        parseServerOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (std::holds_alternative<ShowHelp>(parsed)) {
        std::cout << serverUsage();
        return 0;
    }
    if (std::holds_alternative<ShowVersion>(parsed)) {
        std::cout << nakazy::versionLine("nakazy-server") << "\n";
        return 0;
    }
    if (const auto* error = std::get_if<OptionsError>(&parsed)) {
        std::cerr << nakazy::usageErrorText("nakazy-server", error->message, kServerUsageLine);
        return nakazy::kExitUsage;
    }
    ServerOptions options = std::get<ServerOptions>(parsed);
    if (const std::string problem = tlsFilesProblemInChild(options.connection.tls);
        !problem.empty()) {
        std::cerr << "nakazy-server: " << problem << "\n";
        return 2;
    }
    // Each connection's process takes the gate as it is at its fork; SIGHUP renews it.
    GateCare gate(options.connection.gate, options.connection.tls, options.crlFile);
    if (const std::string problem = gate.start(); !problem.empty()) {
        std::cerr << "nakazy-server: " << problem << "\n";
        return 2;
    }
    nakazy::detail::setFolderLockWait(options.lockWait);
    // Replication servers a killed server left running would keep the register from its
    // crash mending: they go first.
    if (options.replication && nakazy::prepareGtmEnvironment())
        if (const std::string folder = folderOf(options);
            !folder.empty() && std::filesystem::exists(nakazy::instanceFileIn(folder)))
            nakazy::stopReplication(folder);
    const nakazy::LocalRegister reg = registerOf(options);
    if (!reg.report.empty()) {
        std::cerr << "nakazy-server: the register cannot be used: " << reg.report << "\n";
        return 2;
    }
    // Recovered after a crash, open to others: the log says so once, at start.
    for (const std::string& notice : reg.notices)
        std::cerr << "nakazy-server: " << notice << "\n";
    // No second primary: a peer promoted while this host was down is asked about first, and
    // the status says so to systemd, which does not start the server again for it.
    if (options.replication && !reg.folder.empty() &&
        nakazy::recordedRole(reg.folder).value_or(options.replication->role) ==
            nakazy::ReplicationRole::Primary)
        if (const nakazy::Status may =
                nakazy::secondPrimaryRefusal(reg.folder, *options.replication);
            !may) {
            std::cerr << "nakazy-server: " << may.why() << "\n";
            return kExitSecondPrimary;
        }
    if (options.replication)
        if (const std::string problem = startReplicationOf(reg, options); !problem.empty()) {
            std::cerr << "nakazy-server: the register cannot be replicated: " << problem << "\n";
            return 2;
        }
    // The start's checks are done and this process never opens the register (each
    // connection's process does): the folder's lock, which every child would share, goes now,
    // or no other program could start on the register while the server runs.
    if (reg.startLock)
        reg.startLock->unlock();
    // GT.M, ICU and the routines found (and compiled into the cache) once, here: every
    // connection's process inherits them, and a missing piece is told at start.
    if (const nakazy::Status gtm = nakazy::prepareGtmEnvironment(); !gtm) {
        std::cerr << "nakazy-server: the register cannot be used: " << gtm.why() << "\n";
        return 2;
    }
    options.connection.globalDirectory = reg.globalDirectory;
    int reporter = -1;
    if (options.replication) {
        auto link = startPairLink(reg, options);
        if (const auto* problem = std::get_if<std::string>(&link)) {
            std::cerr << "nakazy-server: the register cannot be replicated: " << *problem << "\n";
            nakazy::stopReplication(reg.folder);
            return 2;
        }
        reporter = std::get<int>(link);
    }
    // A standby's receiver started again whenever it ends, until the server stops.
    const int receiverCare = reporter >= 0 ? startReceiverCare(reg.folder) : -1;
    ListenerCare care = gate.listenerCare();
    if (options.replication && !options.connection.sync)
        care.watch = PairWatch(reg, options, reporter);
    const int status = runListener(
        options.listener,
        [&options](int socketFd, const std::string& peer) {
            return serveConnection(socketFd, peer, options.connection);
        },
        care);
    // The receiver's care ends first, once a start it is making is over, so that no receiver
    // starts after the stop; GT.M ends the reporter at SIGTERM, and it holds nothing of the
    // register but a look at the receive pool (it goes before the receiver), so one that does
    // not end in time is killed.
    stopPairProcess(receiverCare, 30000);
    stopPairProcess(reporter, 5000);
    if (options.replication)
        nakazy::stopReplication(reg.folder);
    return status;
}
