/*
 * Times how long GT.M alone takes to commit a small transaction and to carry it to a replicated
 * standby. The M routine in kRoutine is written to a scratch folder once and run by `mumps -run`
 * in child processes, which MProcess drives over two pipes, one line out and one line back.
 * BarePair makes two registers, starts replication between them and keeps one M process on each;
 * the number the committer answers is what the watcher is told to wait for. OneTransaction runs
 * the same writes on a register without replication.
 */
#include "BarePair.h"

#include "gtm/Tools.h"
#include "replication/Replication.h"
#include "tests/remote/ReplicationPair.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace nakazy::bench {

namespace {

namespace fs = std::filesystem;

// The M side: one transaction of five writes per line on the primary, answered with the
// sequence number the next one would get (on a register alone, with 1); on the standby, per line
// (that number and R or A), a look at the receive pool (R) or the update process (A) again and
// again until it has it.
constexpr const char* kRoutine = R"(BAREPAIR ; the M side of the benchmarks' bare GT.M pair
 quit
 ;
COMMIT ; on the primary: for each line read, one transaction of five writes; writes the number the next transaction gets
 new line,index
 for  read line quit:line=""  do
 . tstart ()
 . for index=0:1:4 set ^BARE(line,index)=$justify(index,80)
 . tcommit
 . write $$NUMBER("jnlpool_ctl_struct.jnl_seqno"),!
 quit
 ;
ALONE ; on a register with no replication: for each line read, the same transaction; writes 1
 new line,index
 for  read line quit:line=""  do
 . tstart ()
 . for index=0:1:4 set ^BARE(line,index)=$justify(index,80)
 . tcommit
 . write 1,!
 quit
 ;
AWAIT ; on the standby: for each line read (a number and R or A), waits until the receive pool (R) or the update process (A) has reached it; writes the looks it took
 new line,target,field,looks
 for  read line quit:line=""  do
 . set target=$piece(line," ",1),looks=0
 . set field=$select($piece(line," ",2)="A":"upd_proc_local_struct.read_jnl_seqno",1:"recvpool_ctl_struct.jnl_seqno")
 . for  set looks=looks+1 quit:$$NUMBER(field)'<target
 . write looks,!
 quit
 ;
NUMBER(field) ; a pool's number (a hex text) in decimal
 quit $$FUNC^%HD($extract($$^%PEEKBYNAME(field),3,99))
)";

// The routine written once, its search path.
const std::string& routines()
{
    // Runs on the first call only. The temporary stream is closed at the end of its statement, so
    // the routine is on disk before an M process looks for it.
    static const std::string searchPath = [] {
        const fs::path folder = fs::path(test::scratchFolder()) / "bare-routines";
        fs::create_directories(folder);
        std::ofstream(folder / "BAREPAIR.m") << kRoutine;
        const char* dist = std::getenv("gtm_dist");
        return folder.string() + " " + (dist ? dist : "") + "/libgtmutil.so";
    }();
    return searchPath;
}

void makeRegister(const std::string& folder)
{
    const test::ProgramResult made = test::runProgram({NAKAZY_MAKEREGISTER, folder});
    if (made.exitCode != 0)
        throw std::runtime_error("nakazy-makeregister " + folder + ": " + made.err);
}

// Called once for each side with the instances and ports swapped; a side gets its own certificate
// and key, but of its peer only the certificate.
ReplicationSettings settingsOf(ReplicationRole role, const char* instance, std::uint16_t port,
                               const char* peer, std::uint16_t peerPort)
{
    ReplicationSettings settings;
    settings.role = role;
    settings.instance = instance;
    settings.peerInstance = peer;
    settings.peerHost = "127.0.0.1";
    settings.peerPort = peerPort;
    settings.port = port;
    settings.certificate = test::pairCertificate(instance).certificate;
    settings.key = test::pairCertificate(instance).key;
    settings.peerCertificate = test::pairCertificate(peer).certificate;
    return settings;
}

} // namespace

MProcess::MProcess(const std::string& entry, const std::string& globalDirectory,
                   const std::string& routines)
{
    int in[2], out[2];
    // Close-on-exec keeps these ends out of M processes started later. If one inherited the write
    // end of this input, closing to_ would not end this process's input and the destructor would
    // wait on.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for an M process");
    std::vector<std::string> environment;
    // Inherited values of these three are dropped, so that the ones added below are the only ones
    // in the child's environment.
    for (char** entryOf = environ; *entryOf; ++entryOf) {
        const std::string variable(*entryOf);
        if (!variable.starts_with("gtmgbldir=") && !variable.starts_with("gtmroutines=") &&
            !variable.starts_with("gtm_repl_instance="))
            environment.push_back(variable);
    }
    environment.push_back("gtmgbldir=" + globalDirectory);
    // $ZPEEK reaches the pools of the instance this variable names.
    environment.push_back("gtm_repl_instance=" +
                          (fs::path(globalDirectory).parent_path() / "nakazy.repl").string());
    environment.push_back("gtmroutines=" + routines);
    std::vector<char*> envp;
    // The pointers lead into the strings of `environment`, which must not change from here until
    // the spawn.
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string mumps = detail::gtmTool("mumps"), run = "-run", label = entry;
    char* argv[] = {mumps.data(), run.data(), label.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies. With out[1] still open here, a read after the child's death
    // would block instead of reporting the end.
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (spawned != 0)
        throw std::runtime_error("cannot start " + mumps);
}

MProcess::~MProcess()
{
    close(to_); // an empty read ends its loop, then the process
    close(from_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

// Sends one line and blocks until one whole line comes back. `line` must not be empty, as an empty
// one ends the routine's loop.
std::string MProcess::ask(const std::string& line)
{
    const std::string sent = line + "\n";
    if (write(to_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size()))
        throw std::runtime_error("an M process did not take its line");
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string answer = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return answer;
        }
        // An answer may come in pieces: after "12" the loop reads on, and "7" with its newline
        // completes it as "127".
        char buffer[256];
        const ssize_t got = read(from_, buffer, sizeof buffer);
        if (got > 0)
            pending_.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            throw std::runtime_error("an M process ended before it answered");
    }
}

BarePair::BarePair()
{
    const std::string base = test::scratchFolder() + "/bare-pair";
    primaryFolder_ = base + "/C";
    standbyFolder_ = base + "/D";
    const std::uint16_t primaryPort = test::freePort(), standbyPort = test::freePort();
    for (const auto& [folder, instance] : {std::pair{standbyFolder_, "D"}, {primaryFolder_, "C"}}) {
        makeRegister(folder);
        if (const Status made = makeReplicated(folder, instance); !made)
            throw std::runtime_error(made.why());
    }
    const Status standby = startReplication(
        standbyFolder_, settingsOf(ReplicationRole::Standby, "D", standbyPort, "C", primaryPort));
    // Not tried when the standby failed; its status is carried over, so the one check below
    // reports either failure.
    const Status primary =
        standby ? startReplication(primaryFolder_, settingsOf(ReplicationRole::Primary, "C",
                                                              primaryPort, "D", standbyPort))
                : standby;
    if (!primary)
        throw std::runtime_error("the bare pair did not start: " + primary.why());
    const std::string& searchPath = routines();
    committer_ =
        std::make_unique<MProcess>("COMMIT^BAREPAIR", primaryFolder_ + "/nakazy.gld", searchPath);
    watcher_ =
        std::make_unique<MProcess>("AWAIT^BAREPAIR", standbyFolder_ + "/nakazy.gld", searchPath);
    // The first transaction waits for the receiver's connection: not measured.
    commitAndAwait(true);
}

BarePair::~BarePair()
{
    // The M processes are waited for here, so neither has its register open any more when the
    // replication servers are stopped.
    committer_.reset();
    watcher_.reset();
    stopReplication(primaryFolder_);
    stopReplication(standbyFolder_);
}

// If the committed transaction is number 41, the primary answers 42 and the watcher looks until
// the standby's own number is at least 42. The time therefore includes both trips through the
// pipes.
double BarePair::commitAndAwait(bool applied)
{
    const auto began = std::chrono::steady_clock::now();
    // The counter is the first subscript of ^BARE, so each transaction of this object writes five
    // nodes of its own.
    const std::string next = committer_->ask(std::to_string(++transactions_));
    watcher_->ask(next + (applied ? " A" : " R"));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
        .count();
}

// ALONE reads no replication pool. Numbering starts at 1 in each object, so a second one on the
// same folder writes over the nodes of the first.
OneTransaction::OneTransaction(const std::string& folder)
    : committer_(std::make_unique<MProcess>("ALONE^BAREPAIR", folder + "/nakazy.gld", routines()))
{
}

OneTransaction::~OneTransaction() = default;

double OneTransaction::commit()
{
    const auto began = std::chrono::steady_clock::now();
    committer_->ask(std::to_string(++transactions_));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
        .count();
}

// The answer is dropped and the standby may lag behind on return; a commitAndAwait that follows
// waits for these transactions too.
double BarePair::commitOnly()
{
    const auto began = std::chrono::steady_clock::now();
    committer_->ask(std::to_string(++transactions_));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
        .count();
}

} // namespace nakazy::bench
