#include "ReplicationPair.h"

#include "serverlink/ServerLink.h"
#include "serverlink/Utf16.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace nakazy::test {

namespace fs = std::filesystem;

// Below the system's ephemeral range (32768 and up here), so that no outgoing connection of a
// test running beside this one takes a port between its choice and the server's bind; each test
// process starts its walk elsewhere in the range, and a port is only handed out if it binds now.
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
        if (free)
            return port;
    }
    throw std::runtime_error("no free loopback port below 32000");
}

std::string fileText(const fs::path& file)
{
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
    std::string commandLine = fileText(process / "cmdline");
    std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
    if (commandLine.find(folder + "/") != std::string::npos)
        return true;
    std::error_code error;
    return fs::read_symlink(process / "cwd", error) == fs::path(folder);
}

} // namespace

int killEveryProcessOf(const Host& host)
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
    host.server->signalAll(SIGKILL); // at once, before any of them can start another
    for (const pid_t pid : found)
        kill(pid, SIGKILL);
    return static_cast<int>(found.size());
}

CardTexts cardOf(long number)
{
    CardTexts texts;
    for (int index = 0; index < kFieldCount; ++index)
        texts[index] = u"Наказ " + fromUtf8(std::to_string(number)) + u", поле " +
                       std::u16string(1, static_cast<char16_t>(u'0' + index));
    return texts;
}

Workstation::Workstation(long first, remote::ServerSettings settings)
    : thread_([this, first, settings = std::move(settings)] { write(first, settings); })
{
}

void Workstation::finish()
{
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
    static int made = 0;
    const std::string base = scratchFolder() + "/pair-" + std::to_string(++made);
    primary_ = {"A", base + "/A", freePort(), freePort(), nullptr, {}};
    standby_ = {"B", base + "/B", freePort(), freePort(), nullptr, {}};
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
    host.conf =
        writeServerConf(workstationSettings(*host.server),
                        fs::path(host.folder).parent_path().filename().string() + "-" + host.name);
}

void ReplicationPair::startPair()
{
    start(standby_, "standby", primary_);
    start(primary_, "primary", standby_);
}

std::string ReplicationPair::confForBoth(const Host& first, const Host& second,
                                         const std::string& name) const
{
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

pid_t ReplicationPair::reporterPid(const Host& host)
{
    const ProgramResult pids =
        runProgram({"pgrep", "-x", "-P", std::to_string(host.server->pid()), "nakazy-reporter"});
    return pids.out.empty() ? -1 : static_cast<pid_t>(std::stol(pids.out));
}

namespace {

std::string lastLines(const std::string& text, int count)
{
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
        if (host->server)
            logs +=
                "== " + host->name + " nakazy-server:" + lastLines(host->server->log(), 30) + "\n";
    }
    return logs;
}

bool ReplicationPair::shows(const Host& host, const std::string& number, const std::string& fields)
{
    return pollUntil([&] { return cli({"show", "2026", number}, host).out == fields; });
}

} // namespace nakazy::test
