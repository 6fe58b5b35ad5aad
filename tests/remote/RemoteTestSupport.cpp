/*
 * Sets up what the tests of the register server run against: certificates made by running the
 * certificate script, server processes, silent loopback ports and raw TLS connections. Logs,
 * certificates and settings files go under one scratch folder shared by the whole test process. A
 * ServerProcess returns from its constructor only after its log names the listening port, and
 * RawConnection and workstationSettings then take the address from it. Waiting for logs, start and
 * exit is done by polling with a deadline.
 */
#include "RemoteTestSupport.h"

#include "daemon/RegisterHolder.h"
#include "tests/support/GtmLeftovers.h"
#include "tests/support/TestRegister.h"
#include "wire/FrameSocket.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nakazy::test {

namespace {

void runOrThrow(const std::vector<std::string>& argv)
{
    const ProgramResult result = runProgram(argv);
    if (result.exitCode != 0)
        throw std::runtime_error(argv[0] + " failed: " + result.err);
}

// A file that cannot be opened reads as empty text, so a log can be polled before it has any
// content.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// The folder is made on the first call; later calls give the same one.
const std::string& scratchFolder()
{
    static const std::string folder = folderRemovedAtExit("nakazy-remote");
    return folder;
}

// Listens on loopback but never accepts. With takesConnections the kernel completes the TCP
// handshake and the client then hears nothing; without it, connecting itself gets no answer.
SilentHost::SilentHost(bool takesConnections)
{
    listening_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one; getsockname below writes it back into the
    // same address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // A backlog of 0 holds one connection: once it is there, every SYN after it is dropped.
    if (bind(listening_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listening_, takesConnections ? 16 : 0) != 0 ||
        getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no silent loopback port");
    port_ = ntohs(address.sin_port);
    if (takesConnections)
        return;
    // Takes the single place in the queue, and must stay open as long as the host does to keep it
    // full.
    queued_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(queued_, reinterpret_cast<sockaddr*>(&address), length) != 0)
        throw std::runtime_error("cannot fill the silent port's queue");
}

SilentHost::~SilentHost()
{
    if (queued_ >= 0)
        close(queued_);
    close(listening_);
}

// Gives back the lines that are not whole log entries, each with its newline. An entry must match
// from end to end, so one without milliseconds, or with nothing after the colon and blank, is
// returned.
std::string linesOutsideTheLogsForm(const std::string& log)
{
    static const std::regex entry(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z nakazy-server\[\d+\]: [^\n]+)");
    std::istringstream lines(log);
    std::string outside;
    for (std::string line; std::getline(lines, line);)
        if (!std::regex_match(line, entry))
            outside += line + "\n";
    return outside;
}

// A zombie counts as not running: it has ended and only waits for its parent to collect it.
bool processRuns(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // "PID (NAME) STATE ...": the name may hold blanks and parentheses, the state follows the
    // last ")".
    const auto close = line.rfind(')');
    // In "7 (a) b) S 1" the last ")" is at index 7 and the state "S" at index 9.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The condition is tested before the clock, so it is tried at least once even with a zero
// deadline, and once more after the last sleep.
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

remote::TlsFiles Certificates::server() const
{
    return {folder + "/ca.pem", folder + "/server.pem", folder + "/server.key"};
}

remote::TlsFiles Certificates::workstation(const std::string& name) const
{
    return {folder + "/ca.pem", folder + "/" + name + ".pem", folder + "/" + name + ".key"};
}

// Trusts the office authority but shows a certificate of the other one, so the client side accepts
// an office server while its own certificate does not chain to the office's ca.pem.
remote::TlsFiles Certificates::stranger() const
{
    return {folder + "/ca.pem", otherFolder + "/stranger.pem", otherFolder + "/stranger.key"};
}

// A server whose certificate comes from the other authority: clients that trust only the office's
// ca.pem cannot verify it.
remote::TlsFiles Certificates::strangerServer() const
{
    return {folder + "/ca.pem", otherFolder + "/server.pem", otherFolder + "/server.key"};
}

// The counter gives each call its own pair of folders. In each folder the authority is made first,
// since the certificates after it are signed with its key.
Certificates makeCertificates(const std::vector<std::string>& serverAddresses)
{
    static int made = 0;
    const std::string base = scratchFolder() + "/certificates-" + std::to_string(++made);
    Certificates certificates{base + "/office", base + "/elsewhere"};
    const std::string script = NAKAZY_CERTS;
    runOrThrow({script, "authority", certificates.folder, "Office"});
    std::vector<std::string> server{script, "server", certificates.folder, "localhost",
                                    "127.0.0.1"};
    server.insert(server.end(), serverAddresses.begin(), serverAddresses.end());
    runOrThrow(server);
    for (const char* name : {"ws-01", "ws-02", "ws-03"})
        runOrThrow({script, "workstation", certificates.folder, name});
    runOrThrow({script, "authority", certificates.otherFolder, "Elsewhere"});
    runOrThrow({script, "workstation", certificates.otherFolder, "stranger"});
    runOrThrow({script, "server", certificates.otherFolder, "localhost", "127.0.0.1"});
    return certificates;
}

// Made once and shared by the tests of this process; a test that needs other server addresses
// calls makeCertificates for a set of its own.
const Certificates& certificates()
{
    static const Certificates made = makeCertificates({});
    return made;
}

// Made on first use for each instance and reused while the file exists. The ca field is left
// empty.
remote::TlsFiles pairCertificate(const std::string& instance)
{
    const std::string folder = scratchFolder() + "/pair-certificates";
    const remote::TlsFiles files{{},
                                 folder + "/replication-" + instance + ".pem",
                                 folder + "/replication-" + instance + ".key"};
    if (!std::filesystem::exists(files.certificate))
        runOrThrow({NAKAZY_CERTS, "replication", folder, instance});
    return files;
}

ServerProcess::ServerProcess() : ServerProcess(Options{}) {}

ServerProcess::ServerProcess(Options options)
{
    static int started = 0;
    logFile_ = scratchFolder() + "/server-" + std::to_string(++started) + ".log";
    // A launcher goes in front of the server's own command line and is empty for a direct start;
    // the extra arguments come last.
    std::vector<std::string> argv = options.launcher;
    argv.insert(argv.end(),
                {NAKAZY_SERVER, "--listen", options.host + ":" + std::to_string(options.port),
                 "--ca", options.tls.ca, "--cert", options.tls.certificate, "--key",
                 options.tls.key});
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    // Its own process group lets signalAll reach the server and its children without touching the
    // test process.
    pid_ = startProgram(argv, logFile_, options.environment,
                        {.appendOutput = true, .ownProcessGroup = true});
    std::string listening;
    // Waits for the whole line, newline included: a log read in the middle of a write could show
    // port 48213 as 482. The server's exit also ends the wait, so a failed start is reported at
    // once.
    const bool settled = pollUntil([&] {
        const std::string text = log();
        const auto at = text.find("слухає на ");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            listening = text.substr(at, text.find('\n', at) - at);
            return true;
        }
        if (waitpid(pid_, &status_, WNOHANG) == pid_)
            ended_ = true;
        return ended_;
    });
    if (!settled || ended_)
        throw std::runtime_error(
            "nakazy-server did not start" +
            (ended_ && WIFEXITED(status_)
                 ? " (exit status " + std::to_string(WEXITSTATUS(status_)) + ")"
                 : std::string()) +
            ": " + log());
    // The port follows the last colon, so "[::1]:48213" gives 48213. Reading it from the log also
    // serves when port 0 was asked for.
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

// Searches the whole log from its start, so text written before the call counts too.
bool ServerProcess::waitForLog(const std::string& text, std::chrono::milliseconds deadline) const
{
    return pollUntil([&] { return log().find(text) != std::string::npos; }, deadline);
}

// The search moves on by one character, so overlapping matches count: "aa" is found twice in
// "aaa".
int ServerProcess::countInLog(const std::string& text) const
{
    const std::string whole = log();
    int count = 0;
    for (auto at = whole.find(text); at != std::string::npos; at = whole.find(text, at + 1))
        ++count;
    return count;
}

// The server's direct children except the register holder, told apart by name. The kernel cuts
// comm to 15 characters, so the holder's name must be no longer than that.
std::vector<pid_t> ServerProcess::connectionProcesses() const
{
    std::vector<pid_t> connections;
    for (const pid_t child : childrenOf(pid_)) {
        std::string name;
        std::getline(std::ifstream("/proc/" + std::to_string(child) + "/comm"), name);
        if (name != remote::kRegisterHolderName)
            connections.push_back(child);
    }
    return connections;
}

// The negative pid addresses the whole process group. Once the server has been reaped nothing is
// sent, as its pid may belong to another process by then.
void ServerProcess::signalAll(int signal) const
{
    if (ended_)
        return;
    if (signal != SIGKILL) {
        kill(-pid_, signal);
        return;
    }
    // What the killed processes leave of GT.M goes with them.
    const std::vector<pid_t> members = processGroupMembers(pid_);
    kill(-pid_, signal);
    removeObjectsLeftBy(members);
}

// Asks only the main process to end, and kills the whole group if it does not exit within
// pollUntil's default deadline. Gives the exit status, or -1 when a signal ended it; later calls
// return the stored result.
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
    // Set only after the process has been reaped: signalAll does nothing once ended_ is true, so
    // setting it earlier would skip the SIGKILL.
    ended_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
}

remote::ServerSettings workstationSettings(const ServerProcess& server, const std::string& name,
                                           const std::string& host)
{
    return {server.address(host), certificates().workstation(name)};
}

// The further addresses follow the first on the same line, separated by commas. An existing file
// of that name is overwritten.
std::string writeServerConf(const remote::ServerSettings& settings, const std::string& name)
{
    const std::string path = scratchFolder() + "/" + name + ".conf";
    std::ofstream out(path);
    out << "; the register server of the tests\n[server]\naddress = "
        << remote::addressText(settings.address);
    for (const remote::ServerAddress& other : settings.otherAddresses)
        out << ", " << remote::addressText(other);
    out << "\nca = " << settings.tls.ca << "\ncertificate = " << settings.tls.certificate
        << "\nkey = " << settings.tls.key << "\n";
    return path;
}

struct RawConnection::State
{
    QSslSocket socket;
    bool encrypted = false;
};

// A failed handshake does not throw; it is kept for encrypted() to report. Unreadable certificate
// files do throw.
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
    // Without a certificate the client connects anonymously and leaves it to the server to turn it
    // away.
    if (!peer.certificate.empty()) {
        configuration.setLocalCertificateChain(
            QSslCertificate::fromData(readAll(peer.certificate)));
        configuration.setPrivateKey(QSslKey(readAll(peer.key), QSsl::Ec));
    }
    QSslSocket& socket = state_->socket;
    socket.setSslConfiguration(configuration);
    socket.setProxy(QNetworkProxy::NoProxy);
    if (peer.from.empty()) {
        socket.connectToHostEncrypted(QStringLiteral("localhost"), server.port());
    } else {
        socket.bind(QHostAddress(QString::fromStdString(peer.from)));
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port(),
                                      QStringLiteral("localhost"));
    }
    // In TLS 1.3 the client finishes its handshake before the server has judged the client's
    // certificate, so true here does not mean the server accepted it; closedByServer shows a later
    // refusal.
    state_->encrypted = socket.waitForEncrypted(20000);
}

// Defined here because destroying the unique_ptr needs the complete State.
RawConnection::~RawConnection() = default;

bool RawConnection::encrypted() const
{
    return state_->encrypted;
}

void RawConnection::send(const std::string& bytes)
{
    QSslSocket& socket = state_->socket;
    socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // One wait may write only part of the data, so it repeats until the buffer is empty or a wait
    // fails.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(20000)) {
    }
}

// Incoming data is read and thrown away while waiting, so a payload still needed must be read
// before this call.
bool RawConnection::closedByServer(std::chrono::milliseconds deadline)
{
    QSslSocket& socket = state_->socket;
    const QDeadlineTimer giveUp(deadline.count());
    while (socket.state() == QAbstractSocket::ConnectedState && !giveUp.hasExpired()) {
        // The wait is kept at 1 ms or more, since Qt takes -1 as no time limit.
        socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, giveUp.remainingTime())));
        socket.readAll();
    }
    return socket.state() != QAbstractSocket::ConnectedState;
}

// Any outcome but a whole frame within the deadline gives nullopt, without telling which it was.
std::optional<std::string> RawConnection::readPayload(std::chrono::milliseconds deadline)
{
    std::string payload;
    if (remote::readFrame(state_->socket, payload, QDeadlineTimer(deadline.count())) !=
        remote::FrameRead::Frame)
        return std::nullopt;
    return payload;
}

} // namespace nakazy::test
