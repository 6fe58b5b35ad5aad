#include "ServerStart.h"

#include "ForkChild.h"
#include "GateCare.h"
#include "PairRole.h"
#include "Supervisor.h"
#include "gtm/Environment.h"
#include "log/Log.h"
#include "register/Layout.h"
#include "register/Making.h"
#include "register/Opening.h"
#include "replication/Replication.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace nakazy::remote {

namespace {

// The start's refusal, in the log; `status` is the run's.
int refuse(const std::string& why, int status = 2)
{
    logEntry(why);
    return status;
}

// The TLS files are read with Qt once, in a short-lived process of its own, so that a bad file
// is told at start and the supervising process stays without a QCoreApplication (its
// connections each make their own after the fork).
Status tlsFilesStatusInChild(const TlsFiles& files)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return Status::failed("не вдалося перевірити файли TLS");
    UniqueFd reading(pipeFds[0]);
    UniqueFd writing(pipeFds[1]);
    Pidfd child = forkChild({writing.get()}, [&writing, &files] {
        const Status status = tlsFilesStatus(files);
        const std::string& why = status.why();
        if (!why.empty() && write(writing.get(), why.data(), why.size()) < 0)
            return 2;
        return status.ok() ? 0 : 1;
    });
    writing.reset();
    std::string problem;
    char buffer[512];
    for (ssize_t n; child && (n = read(reading.get(), buffer, sizeof buffer)) != 0;)
        if (n > 0)
            problem.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    const std::optional<int> status = child.wait();
    if (!problem.empty())
        return Status::failed(problem);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return Status::failed("не вдалося перевірити файли TLS");
    return Status::done();
}

// The register's global directory, or why there is none.
LocalRegister registerOf(const ServerOptions& options)
{
    if (options.registerFolder.empty())
        return openLocalRegister();
    return openRegisterIn(options.registerFolder);
}

// The folder of the register the server is to keep, as far as it is known before its checks.
std::string folderOf(const ServerOptions& options)
{
    if (!options.registerFolder.empty())
        return options.registerFolder;
    const char* named = std::getenv("gtmgbldir");
    if (named && *named)
        return detail::folderOfNamed(named);
    return defaultRegisterFolder();
}

// Replication servers a killed server left running would keep the register from its crash
// mending: they go first.
void stopLeftReplication(const ServerOptions& options)
{
    if (!options.replication || !prepareGtmEnvironment())
        return;
    if (const std::string folder = folderOf(options);
        !folder.empty() && std::filesystem::exists(instanceFileIn(folder)))
        stopReplication(folder);
}

// The register made replicated and this host's replication servers started. Called under the
// start's lock: nobody has the register open.
Status startReplicationOf(const LocalRegister& reg, const ReplicationSettings& settings)
{
    if (reg.folder.empty())
        return Status::failed("реєстр пари має бути текою реєстру (--register ТЕКА)");
    if (std::string problem =
            pairCertificatesProblem(settings.certificate, settings.key, settings.peerCertificate);
        !problem.empty())
        return Status::failed(problem);
    for (const std::string& warning :
         expiryWarnings({settings.certificate, settings.peerCertificate}, std::nullopt))
        logEntry("попередження", warning);
    if (Status made = makeReplicated(reg.folder, settings.instance); !made)
        return made;
    // Every process on the register (each connection's above all) and every tool names the
    // instance so.
    setenv("gtm_repl_instance", instanceFileIn(reg.folder).c_str(), 1);
    return startReplication(reg.folder, settings);
}

// The register, checked and (after a crash) mended, and on a pair its replication started;
// 0, or the run's status after telling why not.
int prepareRegister(const ServerOptions& options, const LocalRegister& reg, PairRoleState& role)
{
    if (!reg.report.empty())
        return refuse("реєстром не можна користуватися: " + reg.report);
    // Recovered after a crash, open to others: the log says so at start.
    for (const std::string& notice : reg.notices)
        logEntry(notice);
    if (!options.replication)
        return 0;
    // No second primary: a peer promoted while this host was down is asked about first.
    if (role.isPrimary() && !reg.folder.empty())
        if (const Status mayStart = secondPrimaryRefusal(reg.folder, *options.replication);
            !mayStart)
            return refuse(mayStart.why(), kExitSecondPrimary);
    if (const Status started = startReplicationOf(reg, *options.replication); !started)
        return refuse("реєстр не можна реплікувати: " + started.why());
    return 0;
}

// Everything before the supervisor: 0, or the run's status.
int startChecks(const ServerOptions& options, GateCare& gate)
{
    if (const Status tls = tlsFilesStatusInChild(options.connection.tls); !tls)
        return refuse(tls.why());
    // Each connection's process takes the gate as it is at its fork; SIGHUP renews it.
    if (const Status read = gate.start(); !read)
        return refuse(read.why());
    detail::setFolderLockWait(options.lockWait);
    stopLeftReplication(options);
    return 0;
}

} // namespace

int runServer(ServerOptions options)
{
    // On a pair the list in force is kept in the register's folder too, which carries it to
    // the other host.
    GateCare gate(options.connection.tls, options.crlFile,
                  options.replication ? folderOf(options) : std::string());
    if (const int status = startChecks(options, gate); status != 0)
        return status;
    const LocalRegister reg = registerOf(options);
    PairRoleState role(reg.folder, options.replication, options.pairLink);
    if (const int status = prepareRegister(options, reg, role); status != 0)
        return status;
    gate.writeDown();
    // The start's checks are done and this process never opens the register (each
    // connection's process does): the folder's lock, which every child would share, goes now,
    // or no other program could start on the register while the server runs.
    if (reg.startLock)
        reg.startLock->unlock();
    // GT.M, ICU and the routines found (and compiled into the cache) once, here: every
    // connection's process inherits them, and a missing piece is told at start.
    if (const Status gtm = prepareGtmEnvironment(); !gtm)
        return refuse("реєстром не можна користуватися: " + gtm.why());
    options.connection.globalDirectory = reg.globalDirectory;
    int status = 0;
    if (const Status takenUp = role.takeUp(); !takenUp)
        status = refuse("реєстр не можна реплікувати: " + takenUp.why());
    else
        status = Supervisor(options.listener, options.connection, gate, role).run();
    if (options.replication)
        stopReplication(reg.folder);
    return status;
}

} // namespace nakazy::remote
