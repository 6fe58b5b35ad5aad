#include "ReplicationPair.h"

#include "gtm/ProgramFiles.h"
#include "serverlink/ServerLink.h"
#include "serverlink/Utf16.h"
#include "tests/support/GtmLeftovers.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nakazy::test {

namespace fs = std::filesystem;

namespace {

// Whether this process now holds the port for itself among the test processes of this account:
// a lock (flock) on a file of the port's, in a folder they all share, kept until the process
// ends. Two processes that found one port free at the same moment would both start a server on
// it otherwise.
bool reservedForThisProcess(std::uint16_t port)
{
    const fs::path folder =
        fs::temp_directory_path() / ("nakazy-test-ports-" + std::to_string(geteuid()));
    std::error_code error;
    fs::create_directory(folder, error);
    const std::string file = (folder / std::to_string(port)).string();
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true; // the descriptor stays open, and the lock with it
}

} // namespace

// Below the system's ephemeral range (32768 and up here), so that no outgoing connection of a
// test running beside this one takes a port between its choice and the server's bind; each test
// process starts its walk elsewhere in the range, and a port is only handed out if it binds now
// and no other test process has it reserved.
std::uint16_t freePort()
{
    constexpr int kFirst = 20000;
    constexpr int kCount = 12000;
    static int next = static_cast<int>((static_cast<unsigned>(getpid()) * 389u) % kCount);
    for (int tried = 0; tried < kCount; ++tried) {
        const auto port = static_cast<std::uint16_t>(kFirst + next);
        next = (next + 1) % kCount;
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (free && reservedForThisProcess(port))
            return port;
    }
    throw std::runtime_error("no free loopback port below 32000");
}

std::string fileText(const fs::path& file)
{
    // A file that cannot be opened gives an empty text, not an error. The callers count on that: a
    // process can leave /proc between the listing and the read, and a log may not exist yet.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

// The process group of a process of /proc: the fifth field of its stat, after "PID (NAME) S".
pid_t processGroupOf(const fs::path& process)
{
    const std::string stat = fileText(process / "stat");
    // The name may itself hold spaces and parentheses, so the fields are counted from the last
    // ')'. From "42 (a) b) S 1 40 40" what is left is " S 1 40 40": state S, parent 1, group 40.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    long parent = 0, group = -1;
    fields >> state >> parent >> group;
    return static_cast<pid_t>(group);
}

// Whether a process of /proc belongs to the host whose server is `server` in `folder`: in the
// server's process group (its connections' processes), or the folder in its command line (a
// replication server's -log=FOLDER/...) or as its working folder (where GT.M's tools run).
bool belongsTo(const fs::path& process, pid_t server, const std::string& folder)
{
    if (processGroupOf(process) == server)
        return true;
    // The slash after the folder keeps ".../A" from matching a longer name such as ".../AB". The
    // server's own --register argument ends without one; the server is found by its group.
    std::string commandLine = fileText(process / "cmdline");
    std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
    if (commandLine.find(folder + "/") != std::string::npos)
        return true;
    // With an error code, a process that has gone or may not be looked into gives an empty path,
    // which equals no folder, instead of an exception that would end the walk.
    std::error_code error;
    return fs::read_symlink(process / "cwd", error) == fs::path(folder);
}

} // namespace

int signalEveryProcessOf(const Host& host, int signal)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid != getpid() && belongsTo(entry.path(), host.server->pid(), host.folder))
            found.push_back(pid);
    }
    host.server->signalAll(signal); // at once, before any of them can start another
    for (const pid_t pid : found)
        kill(pid, signal);
    if (signal == SIGKILL)
        removeObjectsLeftBy(found, {host.folder});
    return static_cast<int>(found.size());
}

int killEveryProcessOf(const Host& host)
{
    return signalEveryProcessOf(host, SIGKILL);
}

namespace {

// A mupip of the gtm_dist with the TLS plugin that nakazy-server made in the cache (it reads
// the instance file as any), with the environment that names the host's register.
ProgramResult mupipOn(const Host& host, std::vector<std::string> arguments)
{
    std::string dist;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(detail::routineCacheHome() + "/nakazy", error))
        if (const std::string name = entry.path().filename().string();
            name.starts_with("gtm-tls-") && name.find(".new") == std::string::npos)
            dist = entry.path().string();
    arguments.insert(arguments.begin(), dist + "/mupip");
    return runProgram(arguments, {{"gtm_dist", dist},
                                  {"gtmgbldir", host.folder + "/nakazy.gld"},
                                  {"gtm_repl_instance", host.folder + "/nakazy.repl"}});
}

// The number mupip shows after `label` ("HDR Journal Pool Shm Id   1234 [0x...]"); -1 if none.
int idAfter(const std::string& shown, const std::string& label)
{
    const auto at = shown.find(label);
    if (at == std::string::npos)
        return -1;
    return std::atoi(shown.c_str() + at + label.size());
}

// The shared memory segment `shm` removed when nobody is attached to it, and then its
// semaphore `sem` (which has no such count: it goes only with a segment seen unused).
void releaseUnused(int shm, int sem)
{
    shmid_ds segment{};
    if (shm <= 0 || shmctl(shm, IPC_STAT, &segment) != 0 || segment.shm_nattch != 0)
        return;
    shmctl(shm, IPC_RMID, nullptr);
    if (sem > 0)
        semctl(sem, 0, IPC_RMID);
}

// What mupip shows of the host's instance file.
std::string instanceShown(const Host& host)
{
    const ProgramResult shown =
        mupipOn(host, {"replicate", "-editinstance", "-show", host.folder + "/nakazy.repl"});
    return shown.out + shown.err;
}

} // namespace

void releaseSharedMemoryOf(const Host& host)
{
    // The database's ids are in its header (512: the semaphore, 516: the shared memory).
    std::int32_t ids[2] = {-1, -1};
    if (const int fd = open((host.folder + "/nakazy.dat").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        if (pread(fd, ids, sizeof ids, 512) != static_cast<ssize_t>(sizeof ids))
            ids[0] = ids[1] = -1;
        close(fd);
    }
    releaseUnused(ids[1], ids[0]);
    const std::string shown = instanceShown(host);
    for (const char* pool : {"Journal Pool", "Receive Pool"})
        releaseUnused(idAfter(shown, std::string("HDR ") + pool + " Shm Id"),
                      idAfter(shown, std::string("HDR ") + pool + " Sem Id"));
}

CardTexts cardOf(long number)
{
    // Number 7, index 2 gives "Наказ 7, поле 2". The index is written as one character, so this
    // holds for fewer than eleven fields.
    CardTexts texts;
    for (int index = 0; index < kFieldCount; ++index)
        texts[index] = u"Наказ " + fromUtf8(std::to_string(number)) + u", поле " +
                       std::u16string(1, static_cast<char16_t>(u'0' + index));
    return texts;
}

bool holds(ServerLink& link, long number)
{
    const std::u16string text = fromUtf8(std::to_string(number));
    if (OrderExists(link, u"2026", text) == 0)
        return false;
    const CardTexts expected = cardOf(number);
    for (int index = 0; index < kFieldCount; ++index)
        if (ReadOrderField(link, u"2026", text, index) != expected[index])
            return false;
    return true;
}

std::set<long> ordersNamed(const std::string& report)
{
    std::set<long> numbers;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string year;
        long number = 0;
        if (line.rfind("  ", 0) == 0 && words >> year >> number && year == "2026")
            numbers.insert(number);
    }
    return numbers;
}

// The thread starts inside the initialiser list and uses the other members at once, which works
// because thread_ is declared last. The settings are moved into the lambda, so the thread owns its
// copy.
Workstation::Workstation(long first, remote::ServerSettings settings)
    : thread_([this, first, settings = std::move(settings)] { write(first, settings); })
{
}

void Workstation::finish()
{
    // The flag is looked at between saves, so a save under way is completed first. A second call,
    // such as the destructor's after an explicit finish(), finds nothing to join.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void Workstation::write(long first, const remote::ServerSettings& settings)
{
    ServerLink link(std::make_shared<remote::RemoteEngine>(settings));
    const Clock::time_point giveUp = Clock::now() + std::chrono::minutes(4);
    for (long number = first; !stop_ && Clock::now() < giveUp; ++number) {
        const bool written =
            writeOrderCard(link, u"2026", fromUtf8(std::to_string(number)), cardOf(number))
                .verdict == SaveVerdict::Written;
        const Clock::time_point answered = Clock::now();
        // A failed save is recorded too, and the loop goes on to the next number without trying
        // this one again, so the numbers in saves_ have no gaps.
        saves_.push_back({number, written, answered});
        if (written) {
            ++acknowledged_;
            lastAcknowledged_ = answered.time_since_epoch().count();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

ReplicationPair::ReplicationPair()
{
    // Numbers the pairs of this process, so that two pairs share neither register folders nor the
    // names of their server.conf files.
    static int made = 0;
    const std::string base = scratchFolder() + "/pair-" + std::to_string(++made);
    primary_ = {"A", base + "/A", freePort(), freePort(), nullptr, {}};
    standby_ = {"B", base + "/B", freePort(), freePort(), nullptr, {}};
}

ReplicationPair::~ReplicationPair()
{
    workstations_.clear();
    for (Host* host : {&primary_, &standby_})
        host->server.reset();
    for (const Host* host : {&primary_, &standby_})
        removeLeftGtmObjects(host->folder);
    removeUnusedPools(pools_);
}

void ReplicationPair::start(Host& host, const char* role, const Host& peer,
                            const EnvironmentChanges& environment)
{
    ServerProcess::Options options;
    options.port = host.serverPort;
    options.tls = serverFiles_;
    options.arguments = {"--register",
                         host.folder,
                         "--role",
                         role,
                         "--instance",
                         host.name,
                         "--peer-instance",
                         peer.name,
                         "--peer",
                         "127.0.0.1:" + std::to_string(peer.replicationPort),
                         "--replication-port",
                         std::to_string(host.replicationPort),
                         "--peer-server",
                         "127.0.0.1:" + std::to_string(peer.serverPort),
                         "--replication-cert",
                         pairCertificate(host.name).certificate,
                         "--replication-key",
                         pairCertificate(host.name).key,
                         "--peer-cert",
                         pairCertificate(peer.name).certificate};
    options.arguments.insert(options.arguments.end(), serverArguments_.begin(),
                             serverArguments_.end());
    options.environment = environment;
    options.environment["gtmgbldir"] = std::nullopt;
    host.server = std::make_unique<ServerProcess>(options);
    const std::vector<PoolObjects> pools = replicationPools(host.folder);
    pools_.insert(pools_.end(), pools.begin(), pools.end());
    host.conf =
        writeServerConf(workstationSettings(*host.server),
                        fs::path(host.folder).parent_path().filename().string() + "-" + host.name);
}

void ReplicationPair::startWorkstations(int count)
{
    for (int index = 1; index <= count; ++index) {
        remote::ServerSettings both =
            workstationSettings(*primary_.server, "ws-0" + std::to_string(1 + index % 3));
        both.otherAddresses = {standby_.server->address()};
        workstations_.push_back(std::make_unique<Workstation>(index * 100000L + 1, both));
    }
}

long ReplicationPair::acknowledgedSoFar() const
{
    long total = 0;
    for (const auto& workstation : workstations_)
        total += workstation->acknowledged();
    return total;
}

void ReplicationPair::endBothHosts()
{
    workstations_.clear();
    for (Host* host : {&primary_, &standby_})
        if (host->server) {
            host->server->stop();
            killEveryProcessOf(*host);
        }
}

void ReplicationPair::startPair()
{
    start(standby_, "standby", primary_);
    start(primary_, "primary", standby_);
}

std::string ReplicationPair::confForBoth(const Host& first, const Host& second,
                                         const std::string& name) const
{
    // Both servers must have been started. The file is named like those of start(), so a `name`
    // equal to a host's name would give that host's conf name.
    remote::ServerSettings both = workstationSettings(*first.server);
    both.otherAddresses = {second.server->address()};
    return writeServerConf(both,
                           fs::path(first.folder).parent_path().filename().string() + "-" + name);
}

ProgramResult ReplicationPair::cli(const std::vector<std::string>& arguments, const Host& host)
{
    return cli(arguments, host.conf);
}

ProgramResult ReplicationPair::cli(std::vector<std::string> arguments, const std::string& conf)
{
    arguments.insert(arguments.begin(), NAKAZY_CLI);
    return runProgram(arguments, {{"NAKAZY_SERVER_CONF", conf},
                                  {"gtmgbldir", std::nullopt},
                                  {"XDG_DATA_HOME", scratchFolder() + "/none"}});
}

ProgramResult ReplicationPair::administer(std::vector<std::string> arguments, const Host& host)
{
    // timeout sends SIGTERM after 150 s and SIGKILL 5 s later, so a run stuck on the register
    // cannot hang the test; its exit status is then timeout's own, not nakazy-cli's.
    arguments.insert(arguments.begin(),
                     {"timeout", "--kill-after=5", std::to_string(kCliDeadlineSeconds), NAKAZY_CLI,
                      "--register", host.folder});
    return runProgram(arguments,
                      {{"NAKAZY_SERVER_CONF", std::nullopt}, {"gtmgbldir", std::nullopt}});
}

ProgramResult ReplicationPair::status(const Host& host, const std::string& limit)
{
    return administer({"replication", "status", limit}, host);
}

pid_t ReplicationPair::receiverPid() const
{
    return receiverPid(standby_);
}

namespace {

// The process whose command line names `log` in `host`'s folder; -1 when none runs.
pid_t pidByLog(const Host& host, const std::string& log)
{
    // pgrep prints one process a line, and std::stol stops at the first line's end: "4711\n4720\n"
    // gives 4711.
    const ProgramResult pids = runProgram({"pgrep", "-f", host.folder + "/" + log});
    return pids.out.empty() ? -1 : static_cast<pid_t>(std::stol(pids.out));
}

} // namespace

pid_t ReplicationPair::receiverPid(const Host& host)
{
    return pidByLog(host, "replication-receiver.log");
}

pid_t ReplicationPair::sourcePid(const Host& host)
{
    return pidByLog(host, "replication-source.log");
}

int ReplicationPair::receivePoolOf(const Host& host)
{
    return idAfter(instanceShown(host), "HDR Receive Pool Shm Id");
}

pid_t ReplicationPair::updaterPid(const Host& host)
{
    const pid_t receiver = receiverPid(host);
    if (receiver < 0)
        return -1;
    const ProgramResult pids = runProgram({"pgrep", "-P", std::to_string(receiver)});
    return pids.out.empty() ? -1 : static_cast<pid_t>(std::stol(pids.out));
}

pid_t ReplicationPair::reporterPid(const Host& host)
{
    // -x compares the whole process name, which Linux cuts to 15 characters. "nakazy-reporter" has
    // exactly 15; a longer name would not match here.
    const ProgramResult pids =
        runProgram({"pgrep", "-x", "-P", std::to_string(host.server->pid()), "nakazy-reporter"});
    return pids.out.empty() ? -1 : static_cast<pid_t>(std::stol(pids.out));
}

namespace {

std::string lastLines(const std::string& text, int count)
{
    // Goes back count + 1 newlines, as the first one found ends the last line. "a\nb\nc\n" with
    // count 1 stops at offset 5, then 3, and gives "\nc\n". A text with fewer lines comes back
    // whole.
    std::size_t at = text.size();
    for (; count >= 0 && at > 0; --count) {
        const std::size_t newline = text.rfind('\n', at - 1);
        if (newline == std::string::npos)
            return "\n" + text;
        at = newline;
    }
    return text.substr(at);
}

} // namespace

std::string ReplicationPair::replicationLogs() const
{
    std::string logs;
    for (const Host* host : {&primary_, &standby_}) {
        for (const char* log : {"replication-source.log", "replication-receiver.log"})
            logs += "== " + host->name + " " + log + ":" +
                    lastLines(fileText(std::filesystem::path(host->folder) / log), 30) + "\n";
        // A host that was not started has no server yet, and its GT.M logs read as empty.
        if (host->server)
            logs +=
                "== " + host->name + " nakazy-server:" + lastLines(host->server->log(), 30) + "\n";
    }
    return logs;
}

bool ReplicationPair::shows(const Host& host, const std::string& number, const std::string& fields)
{
    // Each poll is a whole nakazy-cli run, and its output must equal `fields` exactly, the final
    // newline included.
    return pollUntil([&] { return cli({"show", "2026", number}, host).out == fields; });
}

} // namespace nakazy::test
