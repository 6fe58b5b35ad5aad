#include "RemoteTestSupport.h"

#include "FrameSocket.h"

#include <QFile>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace nakazy::test {

namespace {

std::string& scratchSlot()
{
    static std::string folder;
    return folder;
}

void removeScratch()
{
    std::error_code ignored;
    std::filesystem::remove_all(scratchSlot(), ignored);
}

std::vector<std::string> childEnvironment(const EnvironmentChanges& changes)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        const std::string name = variable.substr(0, variable.find('='));
        if (changes.contains(name))
            continue;
        // Under LeakSanitizer a child's standard error must carry its own words only.
        environment.push_back(name == "LSAN_OPTIONS" ? variable + ":print_suppressions=0"
                                                     : variable);
    }
    for (const auto& [name, value] : changes)
        if (value)
            environment.push_back(name + "=" + *value);
    return environment;
}

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Reads both pipes to their end; GT.M's timer in this process may interrupt any call.
void drain(int outFd, int errFd, std::string& out, std::string& err)
{
    std::array<pollfd, 2> fds{pollfd{outFd, POLLIN, 0}, pollfd{errFd, POLLIN, 0}};
    std::array<std::string*, 2> sinks{&out, &err};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("poll failed");
        }
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open;
                continue;
            }
            sinks[k]->append(buffer, static_cast<std::size_t>(n));
        }
    }
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void runOrThrow(const std::vector<std::string>& argv)
{
    const ProgramResult result = runProgram(argv);
    if (result.exitCode != 0)
        throw std::runtime_error(argv[0] + " failed: " + result.err);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

const std::string& scratchFolder()
{
    if (scratchSlot().empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "nakazy-remote-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        scratchSlot() = pattern;
        std::atexit(removeScratch);
    }
    return scratchSlot();
}

bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline)
{
    const auto giveUp = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

ProgramResult runProgram(const std::vector<std::string>& arguments,
                         const EnvironmentChanges& changes)
{
    std::vector<std::string> argv = arguments;
    std::vector<std::string> environment = childEnvironment(changes);
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(environment);
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                                     envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
    }
    ProgramResult result;
    drain(outPipe[0], errPipe[0], result.out, result.err);
    result.exitCode = waitFor(pid);
    return result;
}

pid_t startProgram(const std::vector<std::string>& arguments, const std::string& outputFile,
                   const EnvironmentChanges& changes)
{
    std::vector<std::string> argv = arguments;
    std::vector<std::string> environment = childEnvironment(changes);
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                                     envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
    return pid;
}

int waitForProgram(pid_t pid)
{
    return waitFor(pid);
}

remote::TlsFiles Certificates::server() const
{
    return {folder + "/ca.pem", folder + "/server.pem", folder + "/server.key"};
}

remote::TlsFiles Certificates::workstation(const std::string& name) const
{
    return {folder + "/ca.pem", folder + "/" + name + ".pem", folder + "/" + name + ".key"};
}

remote::TlsFiles Certificates::stranger() const
{
    return {folder + "/ca.pem", otherFolder + "/stranger.pem", otherFolder + "/stranger.key"};
}

Certificates makeCertificates(const std::vector<std::string>& serverAddresses)
{
    static int made = 0;
    const std::string base = scratchFolder() + "/certificates-" + std::to_string(++made);
    Certificates certificates{base + "/office", base + "/elsewhere"};
    const std::string script = NAKAZY_CERTS_SCRIPT;
    runOrThrow({script, "authority", certificates.folder, "Office"});
    std::vector<std::string> server{script, "server", certificates.folder, "localhost",
                                    "127.0.0.1"};
    server.insert(server.end(), serverAddresses.begin(), serverAddresses.end());
    runOrThrow(server);
    for (const char* name : {"ws-01", "ws-02", "ws-03"})
        runOrThrow({script, "workstation", certificates.folder, name});
    runOrThrow({script, "authority", certificates.otherFolder, "Elsewhere"});
    runOrThrow({script, "workstation", certificates.otherFolder, "stranger"});
    return certificates;
}

const Certificates& certificates()
{
    static const Certificates made = makeCertificates({});
    return made;
}

ServerProcess::ServerProcess() : ServerProcess(Options{}) {}

ServerProcess::ServerProcess(Options options)
{
    static int started = 0;
    logFile_ = scratchFolder() + "/server-" + std::to_string(++started) + ".log";
    std::vector<std::string> argv = options.launcher;
    argv.insert(argv.end(), {NAKAZY_SERVER, "--listen", options.host + ":0", "--ca", options.tls.ca,
                             "--cert", options.tls.certificate, "--key", options.tls.key});
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> environment = childEnvironment(options.environment);
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = posix_spawnp(&pid_, argv[0].c_str(), &actions, &attributes,
                                     argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        throw std::runtime_error("cannot start nakazy-server: " +
                                 std::string(std::strerror(spawned)));
    std::string listening;
    const bool settled = pollUntil([&] {
        const std::string text = log();
        const auto at = text.find("listening on ");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            listening = text.substr(at, text.find('\n', at) - at);
            return true;
        }
        if (waitpid(pid_, &status_, WNOHANG) == pid_)
            ended_ = true;
        return ended_;
    });
    if (!settled || ended_)
        throw std::runtime_error("nakazy-server did not start: " + log());
    port_ = static_cast<std::uint16_t>(std::stoi(listening.substr(listening.rfind(':') + 1)));
}

ServerProcess::~ServerProcess()
{
    if (!ended_) {
        signalAll(SIGCONT); // a test may have stopped it
        stop();
    }
}

std::string ServerProcess::log() const
{
    return readFile(logFile_);
}

bool ServerProcess::waitForLog(const std::string& text, std::chrono::milliseconds deadline) const
{
    return pollUntil([&] { return log().find(text) != std::string::npos; }, deadline);
}

int ServerProcess::countInLog(const std::string& text) const
{
    const std::string whole = log();
    int count = 0;
    for (auto at = whole.find(text); at != std::string::npos; at = whole.find(text, at + 1))
        ++count;
    return count;
}

void ServerProcess::signalAll(int signal) const
{
    if (!ended_)
        kill(-pid_, signal);
}

int ServerProcess::stop()
{
    if (ended_)
        return status_;
    kill(pid_, SIGTERM);
    int status = 0;
    if (!pollUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) {
        signalAll(SIGKILL);
        waitpid(pid_, &status, 0);
    }
    ended_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
}

remote::ServerSettings workstationSettings(const ServerProcess& server, const std::string& name,
                                           const std::string& host)
{
    return {server.address(host), certificates().workstation(name)};
}

std::string writeServerConf(const remote::ServerSettings& settings, const std::string& name)
{
    const std::string path = scratchFolder() + "/" + name + ".conf";
    std::ofstream out(path);
    out << "; the register server of the tests\n[server]\naddress = "
        << remote::addressText(settings.address) << "\nca = " << settings.tls.ca
        << "\ncertificate = " << settings.tls.certificate << "\nkey = " << settings.tls.key << "\n";
    return path;
}

struct RawConnection::State
{
    QSslSocket socket;
    bool encrypted = false;
};

RawConnection::RawConnection(const ServerProcess& server, const Peer& peer)
    : state_(std::make_unique<State>())
{
    const auto readAll = [](const std::string& path) {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + path);
        return file.readAll();
    };
    QSslConfiguration configuration;
    configuration.setProtocol(QSsl::TlsV1_3OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setCaCertificates(QSslCertificate::fromData(readAll(peer.ca)));
    if (!peer.certificate.empty()) {
        configuration.setLocalCertificateChain(
            QSslCertificate::fromData(readAll(peer.certificate)));
        configuration.setPrivateKey(QSslKey(readAll(peer.key), QSsl::Ec));
    }
    QSslSocket& socket = state_->socket;
    socket.setSslConfiguration(configuration);
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHostEncrypted(QStringLiteral("localhost"), server.port());
    state_->encrypted = socket.waitForEncrypted(20000);
}

RawConnection::~RawConnection() = default;

bool RawConnection::encrypted() const
{
    return state_->encrypted;
}

void RawConnection::send(const std::string& bytes)
{
    QSslSocket& socket = state_->socket;
    socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(20000)) {
    }
}

bool RawConnection::closedByServer(std::chrono::milliseconds deadline)
{
    QSslSocket& socket = state_->socket;
    const QDeadlineTimer giveUp(deadline.count());
    while (socket.state() == QAbstractSocket::ConnectedState && !giveUp.hasExpired()) {
        socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, giveUp.remainingTime())));
        socket.readAll();
    }
    return socket.state() != QAbstractSocket::ConnectedState;
}

std::optional<std::string> RawConnection::readPayload(std::chrono::milliseconds deadline)
{
    std::string payload;
    if (remote::readFrame(state_->socket, payload, QDeadlineTimer(deadline.count())) !=
        remote::FrameRead::Frame)
        return std::nullopt;
    return payload;
}

} // namespace nakazy::test
