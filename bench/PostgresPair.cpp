/*
 * Runs a PostgreSQL primary and its synchronous standby as child processes in a temporary folder
 * and times single saves against them. The constructor picks an account and a folder, then start()
 * builds the clusters in a fixed order: primary, table, base copy, standby, and last the prepared
 * connections. Programs that finish go through run(), which waits for them, while the two servers
 * stay as process ids that connect() and stop() reap. A failure anywhere in start() surfaces as an
 * exception, after which stopAll() undoes whatever had been made.
 */
#include "PostgresPair.h"

#include "tests/remote/ReplicationPair.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <libpq-fe.h>
#include <memory>
#include <pwd.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nakazy::bench {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The register's order of five fields as five rows of one table, written in one statement
// (one transaction, one round trip); the same order saved again overwrites its fields.
constexpr const char* kTable = "CREATE TABLE card (year text, number integer, field smallint, "
                               "text text NOT NULL, PRIMARY KEY (year, number, field))";
// The casts in the first row give the seven parameters their types, as PQprepare is passed none.
// Order 7 of 2026 takes the keys (2026, 7, 0) to (2026, 7, 4), and a second save of it meets the
// same keys and updates them.
constexpr const char* kSave =
    "INSERT INTO card VALUES ($1::text, $2::integer, 0, $3::text), ($1, $2, 1, $4::text), "
    "($1, $2, 2, $5::text), ($1, $2, 3, $6::text), ($1, $2, 4, $7::text) "
    "ON CONFLICT (year, number, field) DO UPDATE SET text = excluded.text";
// Counted afresh by each wait that uses it, so a whole start may last longer.
constexpr auto kDeadline = 60s;

// The tail is cut by bytes: of a log of 2,500 the last 2,000 are kept, perhaps from the middle of
// a line. A file that cannot be opened gives an empty text.
std::string lastLinesOf(const std::string& file)
{
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// Runs `sql` on `connection`, which must answer with rows or with a command's success.
std::size_t execute(pg_conn* connection, const char* sql)
{
    PGresult* result = PQexec(connection, sql);
    const ExecStatusType status = PQresultStatus(result);
    const std::size_t rows =
        status == PGRES_TUPLES_OK ? static_cast<std::size_t>(PQntuples(result)) : 0;
    // The row count is taken before this frees the result; the error text belongs to the
    // connection and can still be read afterwards.
    PQclear(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw std::runtime_error(std::string("PostgreSQL: ") + PQerrorMessage(connection));
    return rows;
}

} // namespace

PostgresPair::PostgresPair(const std::string& bin) : bin_(bin)
{
    // Tested before anything is created, so this throw leaves nothing to undo.
    if (access((bin + "/initdb").c_str(), X_OK) != 0)
        throw std::runtime_error("no PostgreSQL programs in " + bin);
    if (geteuid() == 0) { // PostgreSQL's servers refuse root: an account of no privilege
        const passwd* account = getpwnam("postgres");
        account = account ? account : getpwnam("nobody");
        if (!account)
            throw std::runtime_error("no account postgres or nobody to run PostgreSQL as");
        uid_ = account->pw_uid;
        gid_ = account->pw_gid;
        asOther_ = true;
    }
    // mkdtemp writes the folder's real name over the X's, so the string must be writable.
    std::string pattern = (fs::temp_directory_path() / "nakazy-postgres-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a folder for PostgreSQL");
    folder_ = pattern;
    try {
        // mkdtemp makes the folder for its owner alone, so the servers' account could not enter it
        // while root owns it.
        if (asOther_ && chown(folder_.c_str(), uid_, gid_) != 0)
            throw std::runtime_error("cannot give " + folder_ + " to PostgreSQL's account");
        start();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the servers and the folder are
        // cleared here.
        stopAll();
        throw;
    }
}

PostgresPair::~PostgresPair()
{
    stopAll();
}

// initdb, the primary, the table, the standby from pg_basebackup; then the save prepared on
// one connection for each wait.
void PostgresPair::start()
{
    primaryPort_ = test::freePort();
    // The standby listens on no TCP address, but its port still names its socket in the folder
    // both servers share.
    standbyPort_ = test::freePort();
    const std::string primary = folder_ + "/primary", standby = folder_ + "/standby";
    const std::string port = std::to_string(primaryPort_);
    run({"initdb", "-D", primary, "-U", "nakazy", "-A", "trust", "-E", "UTF8", "--no-locale",
         "--no-instructions"},
        folder_ + "/initdb.log");
    primary_ = spawn({"postgres", "-D", primary, "-c", "port=" + port, "-c",
                      "listen_addresses=127.0.0.1", "-c", "unix_socket_directories=" + folder_,
                      "-c", "fsync=on", "-c", "synchronous_standby_names=standby"},
                     folder_ + "/primary.log");
    // No standby to wait for yet.
    const std::unique_ptr<pg_conn, decltype(&PQfinish)> setup(
        connect("-c synchronous_commit=local"), &PQfinish);
    execute(setup.get(), kTable);
    run({"pg_basebackup", "-h", "127.0.0.1", "-p", port, "-U", "nakazy", "-D", standby, "-X",
         "stream", "-c", "fast"},
        folder_ + "/basebackup.log");
    // An empty file is enough: its presence makes the server start as a standby.
    const std::string signal = standby + "/standby.signal";
    std::ofstream{signal};
    if (asOther_ && chown(signal.c_str(), uid_, gid_) != 0)
        throw std::runtime_error("cannot give " + signal + " to PostgreSQL's account");
    // application_name must equal the primary's synchronous_standby_names and the name
    // awaitSynchronousStandby() looks for, or the primary would not count this standby as
    // synchronous.
    standby_ = spawn(
        {"postgres", "-D", standby, "-c", "port=" + std::to_string(standbyPort_), "-c",
         "listen_addresses=", "-c", "unix_socket_directories=" + folder_, "-c", "fsync=on", "-c",
         "primary_conninfo=host=127.0.0.1 port=" + port + " user=nakazy application_name=standby"},
        folder_ + "/standby.log");
    awaitSynchronousStandby(setup.get());
    for (std::size_t wait = 0; wait < kPostgresWaits.size(); ++wait) {
        // Stored before the prepare is checked, so that stopAll() closes it if that throws. A
        // prepared statement belongs to its session, hence one for each connection.
        connections_[wait] = connect(std::string("-c synchronous_commit=") + kPostgresWaits[wait]);
        PGresult* prepared = PQprepare(connections_[wait], "save", kSave, 7, nullptr);
        const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
        PQclear(prepared);
        if (!ok)
            throw std::runtime_error(std::string("PostgreSQL: ") +
                                     PQerrorMessage(connections_[wait]));
    }
}

double PostgresPair::save(std::size_t wait, long number)
{
    const std::string year = "2026", numberText = std::to_string(number);
    std::array<std::string, 5> texts;
    for (std::size_t index = 0; index < texts.size(); ++index)
        texts[index] = "Наказ " + numberText + ", поле " + std::to_string(index);
    const char* values[] = {year.c_str(),     numberText.c_str(), texts[0].c_str(),
                            texts[1].c_str(), texts[2].c_str(),   texts[3].c_str(),
                            texts[4].c_str()};
    // The texts are built before the clock starts, and the result is examined after it stops.
    const Clock::time_point began = Clock::now();
    // at() throws for a wait outside kPostgresWaits, so the plain index in the error path is in
    // range.
    PGresult* result =
        PQexecPrepared(connections_.at(wait), "save", 7, values, nullptr, nullptr, 0);
    const double milliseconds =
        std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok)
        throw std::runtime_error(std::string("a PostgreSQL save: ") +
                                 PQerrorMessage(connections_[wait]));
    return milliseconds;
}

// One of PostgreSQL's programs started as its account, in the folder, with its output in
// `log`, and sent SIGINT (a server's fast shutdown) should this process end first.
pid_t PostgresPair::spawn(const std::vector<std::string>& argv, const std::string& log)
{
    std::vector<std::string> arguments = argv;
    arguments[0] = bin_ + "/" + argv[0];
    std::vector<std::string> environment = {"LC_ALL=C", "TZ=UTC",
                                            "PATH=" + bin_ + ":/usr/bin:/bin"};
    std::vector<char*> argp, envp;
    // Pointers are taken only once the strings are complete, since adding to the vector could move
    // them.
    for (std::string& argument : arguments)
        argp.push_back(argument.data());
    argp.push_back(nullptr);
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = getpid();
    const pid_t pid = out < 0 || in < 0 ? -1 : fork();
    if (pid == 0) {
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
            _exit(126);
        // The user id goes last: once it is given up, the process may no longer change its groups.
        if (asOther_ && (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0))
            _exit(126);
        // Set after setuid, because a change of credentials clears the death signal. If the parent
        // ended before prctl, no signal would come, so the parent's id is compared as well.
        if (prctl(PR_SET_PDEATHSIG, SIGINT) != 0 || getppid() != parent ||
            chdir(folder_.c_str()) != 0)
            _exit(126);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    if (out >= 0)
        close(out);
    if (in >= 0)
        close(in);
    if (pid < 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    return pid;
}

void PostgresPair::run(const std::vector<std::string>& argv, const std::string& log)
{
    const pid_t pid = spawn(argv, log);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal counts as failed too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed: " + lastLinesOf(log));
}

// A connection to the primary over its socket in the folder, retried while it starts.
pg_conn* PostgresPair::connect(const std::string& options)
{
    const std::string port = std::to_string(primaryPort_);
    const char* keywords[] = {"host", "port", "user", "dbname", "options", nullptr};
    const char* values[] = {folder_.c_str(), port.c_str(),    "nakazy",
                            "postgres",      options.c_str(), nullptr};
    const Clock::time_point began = Clock::now();
    for (;;) {
        pg_conn* connection = PQconnectdbParams(keywords, values, 0);
        if (PQstatus(connection) == CONNECTION_OK)
            return connection;
        const std::string why = PQerrorMessage(connection);
        PQfinish(connection);
        int status = 0;
        // Reaps a primary that has already ended, so the loop need not run to its deadline; the id
        // is then cleared so that stop() does not signal a number the system may reuse.
        const bool ended = waitpid(primary_, &status, WNOHANG) == primary_;
        if (ended)
            primary_ = -1;
        if (ended || Clock::now() - began > kDeadline)
            throw std::runtime_error("no connection to PostgreSQL's primary: " + why +
                                     lastLinesOf(folder_ + "/primary.log"));
        std::this_thread::sleep_for(20ms);
    }
}

// Until the primary counts the standby as its synchronous one, streaming.
void PostgresPair::awaitSynchronousStandby(pg_conn* connection)
{
    const Clock::time_point began = Clock::now();
    while (execute(connection, "SELECT 1 FROM pg_stat_replication WHERE application_name = "
                               "'standby' AND state = 'streaming' AND sync_state = 'sync'") == 0) {
        if (Clock::now() - began > kDeadline)
            throw std::runtime_error("PostgreSQL's standby did not stream: " +
                                     lastLinesOf(folder_ + "/standby.log"));
        std::this_thread::sleep_for(20ms);
    }
}

// The connections closed, the standby then the primary stopped, the folder removed.
void PostgresPair::stopAll()
{
    for (pg_conn*& connection : connections_) {
        // PQfinish accepts null, so connections never opened need no test.
        PQfinish(connection);
        connection = nullptr;
    }
    stop(standby_);
    stop(primary_);
    std::error_code ignored;
    // The overload with an error code does not throw, as the destructor needs.
    fs::remove_all(folder_, ignored);
}

// SIGINT, a server's fast shutdown; SIGKILL if it has not ended within the deadline.
void PostgresPair::stop(pid_t& server)
{
    // kill() with -1 would signal every process it may, and with 0 its own group.
    if (server <= 0)
        return;
    kill(server, SIGINT);
    const Clock::time_point began = Clock::now();
    int status = 0;
    while (waitpid(server, &status, WNOHANG) == 0) {
        if (Clock::now() - began > kDeadline) {
            kill(server, SIGKILL);
            waitpid(server, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    server = -1;
}

} // namespace nakazy::bench
