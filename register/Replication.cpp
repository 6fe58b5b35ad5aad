#include "Replication.h"

#include "Layout.h"
#include "Making.h"
#include "SyncState.h"
#include "gtm/TlsDist.h"
#include "gtm/Tools.h"
#include "log/Log.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace nakazy {

namespace fs = std::filesystem;
using namespace detail;

namespace {

constexpr const char* kTlsConfigName = "replication-tls.conf";
// The identifier of this server's certificate in the plugin's configuration.
constexpr const char* kTlsId = "nakazy";
// Each side's pool: a transaction that replaces a field of 1 MiB is about 2 MiB with the
// audit's copy, and a pool of 1 MiB ends the receiver (REPLTRANS2BIG).
constexpr const char* kBufferSize = "-buffsize=67108864";
// The standby acknowledges what it received with its heartbeat: every second, not every 15.
constexpr const char* kConnectParameters = "-connectparams=5,500,5,0,1,60";

std::string mupip()
{
    return gtmTool("mupip");
}

std::string globalDirectoryOf(const std::string& folder)
{
    return (fs::path(folder) / kGlobalDirectoryName).string();
}

// Named for every tool: mupip's rollback and instance commands do not read the global
// directory's name of it.
std::string instanceVariable(const std::string& folder)
{
    return "gtm_repl_instance=" + (fs::path(folder) / kInstanceFileName).string();
}

// A tool on the register in `folder`, run in that folder.
GtmToolRun runOn(const std::string& folder, const std::vector<std::string>& argv,
                 std::vector<std::string> environment = {}, const std::string& input = {})
{
    environment.push_back(instanceVariable(folder));
    return runGtmToolFor(argv, input, globalDirectoryOf(folder), {folder, -1, environment});
}

std::string logFile(const std::string& folder, const char* server)
{
    return "-log=" + (fs::path(folder) / ("replication-" + std::string(server) + ".log")).string();
}

// A text in the plugin's configuration (libconfig): quoted, with \ and " escaped.
std::string configText(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string absolutePath(const std::string& path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// The plugin's TLS, which takes any peer whose certificate chains to a trust anchor: the only
// anchor is the peer's own certificate (CAfile; self-signed, so OpenSSL takes it as an anchor
// without partial chains), so neither a workstation's certificate of the office's authority
// nor a server's other than the peer's passes, in either direction.
std::string writeTlsConfig(const fs::path& file, const ReplicationSettings& settings)
{
    const std::string text =
        "# Made by nakazy-server at each start: GT.M's TLS for the replication stream.\n"
        "tls: {\n"
        "  verify-depth: 1;\n"
        "  CAfile: " +
        configText(absolutePath(settings.peerCertificate)) +
        ";\n"
        "  " +
        kTlsId +
        ": {\n"
        "    format: \"PEM\";\n"
        "    cert: " +
        configText(absolutePath(settings.certificate)) +
        ";\n"
        "    key: " +
        configText(absolutePath(settings.key)) +
        ";\n"
        "    verify-mode: \"SSL_VERIFY_PEER:SSL_VERIFY_FAIL_IF_NO_PEER_CERT\";\n"
        "  };\n"
        "};\n";
    const fs::path made = file.string() + ".new";
    {
        std::ofstream out(made, std::ios::trunc);
        out << text;
        if (!out)
            return "не вдалося записати " + made.string();
    }
    chmod(made.c_str(), 0600);
    std::error_code error;
    fs::rename(made, file, error);
    return error ? "не вдалося записати " + file.string() + ": " + error.message() : std::string();
}

// The account's name: GT.M's plugin hides the key's password with it (USER).
std::string userName()
{
    if (const char* user = std::getenv("USER"); user && *user)
        return user;
    return detail::accountName(geteuid());
}

std::string startServer(const std::string& folder, const char* what,
                        const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment)
{
    const GtmToolRun run = runOn(folder, argv, environment);
    logToolRun(std::string("Реплікація: запуск (") + what + ")", run);
    if (run.succeeded())
        return {};
    return std::string("Реплікація GT.M не запустилася (") + what + "); " +
           std::string(kSeeTheLog) + ".";
}

constexpr const char* kStateName = "replication.state";

const char* roleName(ReplicationRole role)
{
    return role == ReplicationRole::Primary ? "primary" : "standby";
}

// The pair's settings as this host's server last started it, and the role promote changed:
// lines NAME=VALUE in the register's folder, for nakazy-cli's commands on the pair.
std::map<std::string, std::string> readState(const std::string& folder)
{
    std::map<std::string, std::string> values;
    std::ifstream in(fs::path(folder) / kStateName);
    for (std::string line; std::getline(in, line);)
        if (const auto equals = line.find('='); equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    return values;
}

std::string writeState(const std::string& folder, const std::map<std::string, std::string>& values)
{
    const fs::path file = fs::path(folder) / kStateName;
    const fs::path made = file.string() + ".new";
    {
        std::ofstream out(made, std::ios::trunc);
        out << "# nakazy-server's replication settings and the register's role (nakazy-cli "
               "promote)\n";
        for (const auto& [name, value] : values)
            out << name << '=' << value << '\n';
        if (!out)
            return "не вдалося записати " + made.string();
    }
    chmod(made.c_str(), 0600);
    std::error_code error;
    fs::rename(made, file, error);
    return error ? "не вдалося записати " + file.string() + ": " + error.message() : std::string();
}

} // namespace

std::optional<ReplicationRole> recordedRole(const std::string& folder)
{
    const std::map<std::string, std::string> state = readState(folder);
    const auto role = state.find("role");
    if (role == state.end())
        return std::nullopt;
    return role->second == "primary" ? ReplicationRole::Primary : ReplicationRole::Standby;
}

namespace {

// A number of the register's database header (mupip dumpfhead's `field`); -1 when it cannot
// be read.
long long headerNumber(const std::string& folder, const std::string& field)
{
    const GtmToolRun header =
        runGtmToolFor({mupip(), "dumpfhead", "-file", (fs::path(folder) / kDatabaseName).string()},
                      "", globalDirectoryOf(folder));
    const std::string label = "record(\"" + field + "\")=\"";
    const auto at = header.output.find(label);
    if (!header.succeeded() || at == std::string::npos)
        return -1;
    return std::strtoll(header.output.c_str() + at + label.size(), nullptr, 16);
}

// The sequence number the register's next transaction gets, from its database's header
// (GT.M's reg_seqno, the same on both hosts when they are in step); -1 when it cannot be read.
long long nextSequenceNumber(const std::string& folder)
{
    return headerNumber(folder, "sgmnt_data.reg_seqno");
}

// The state's record that the standby had every transaction before this sequence number when
// the primary's source server stopped: its server's next start (recordSettings) drops it.
constexpr const char* kInStep = "in-step";

void recordInStep(const std::string& folder)
{
    std::map<std::string, std::string> state = readState(folder);
    if (const long long next = nextSequenceNumber(folder); next > 0 && !state.empty()) {
        state[kInStep] = std::to_string(next);
        writeState(folder, state);
    }
}

// Whether that record says the standby has everything the register has now.
bool standbyInStep(const std::string& folder)
{
    std::map<std::string, std::string> state = readState(folder);
    const long long next = nextSequenceNumber(folder);
    return next > 0 && state[kInStep] == std::to_string(next);
}

// The state's record of the start that made this register a standby from the primary's
// backup (-updateresync), kept by every later start.
constexpr const char* kSeeded = "updateresync";

std::string recordSettings(const std::string& folder, const ReplicationSettings& settings)
{
    const std::string seeded = readState(folder)[kSeeded];
    std::map<std::string, std::string> state{{"role", roleName(settings.role)},
                                             {"instance", settings.instance},
                                             {"peer-instance", settings.peerInstance},
                                             {"peer-host", settings.peerHost},
                                             {"peer-port", std::to_string(settings.peerPort)},
                                             {"port", std::to_string(settings.port)},
                                             {"cert", absolutePath(settings.certificate)},
                                             {"key", absolutePath(settings.key)},
                                             {"peer-cert", absolutePath(settings.peerCertificate)}};
    if (!seeded.empty())
        state[kSeeded] = seeded;
    return writeState(folder, state);
}

// The receiver took the primary's history: the primary's instance file is done with (a second
// -updateresync would take the backup's point again), and the state says when it was taken.
std::string recordSeed(const std::string& folder, const fs::path& primaryInstance)
{
    std::error_code error;
    fs::remove(primaryInstance, error);
    std::map<std::string, std::string> state = readState(folder);
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    state[kSeeded] = stamp;
    logEntry("Реплікація: приймач уперше запущено з копії основного реєстру (-updateresync)");
    if (error)
        logEntry("Не вдалося видалити " + primaryInstance.string(), error.message());
    return writeState(folder, state);
}

std::optional<ReplicationSettings> recordedSettings(const std::string& folder)
{
    std::map<std::string, std::string> state = readState(folder);
    for (const char* needed : {"role", "instance", "peer-instance", "peer-host", "peer-port",
                               "port", "cert", "key", "peer-cert"})
        if (state[needed].empty())
            return std::nullopt;
    ReplicationSettings settings;
    settings.role =
        state["role"] == "primary" ? ReplicationRole::Primary : ReplicationRole::Standby;
    settings.instance = state["instance"];
    settings.peerInstance = state["peer-instance"];
    settings.peerHost = state["peer-host"];
    settings.peerPort = static_cast<std::uint16_t>(std::stoi(state["peer-port"]));
    settings.port = static_cast<std::uint16_t>(std::stoi(state["port"]));
    settings.certificate = state["cert"];
    settings.key = state["key"];
    settings.peerCertificate = state["peer-cert"];
    return settings;
}

// Why nakazy-cli's command on the pair has nothing to act on: the register is not replicated,
// or its server last started the pair without certificates of its own (before an upgrade).
std::string notActedOn(const std::string& folder, const std::string& what)
{
    if (isReplicated(folder) && recordedRole(folder))
        return "Сервер реєстру в " + folder +
               " востаннє запускав реплікацію без сертифікатів пари: запустіть nakazy-server "
               "із replication-cert, replication-key і peer-cert, тоді повторіть.";
    return "Реєстр у " + folder + " не реплікується: " + what + ".";
}

std::string secondaryOf(const ReplicationSettings& settings)
{
    const bool ipv6 = settings.peerHost.find(':') != std::string::npos;
    return (ipv6 ? "[" + settings.peerHost + "]" : settings.peerHost) + ":" +
           std::to_string(settings.peerPort);
}

// How GT.M's replication servers are run: beyond the program's own environment, the gtm_dist
// with the TLS plugin, the plugin's configuration (written into the folder) and its key's
// password; mupip from that gtm_dist.
struct ServerTools
{
    std::vector<std::string> environment;
    std::string mupip;
    std::string report;
};

ServerTools serverTools(const std::string& folder, const ReplicationSettings& settings)
{
    const TlsDist dist = gtmDistWithTls();
    if (!dist.report.empty())
        return {{}, {}, dist.report};
    const fs::path config = fs::path(folder) / kTlsConfigName;
    if (std::string error = writeTlsConfig(config, settings); !error.empty())
        return {{}, {}, "Не вдалося приготувати TLS реплікації: " + error};
    // The keys are not encrypted (as the server's own TLS takes them): the password the plugin
    // asks for is never used, but it must be given. The plugin also trusts OpenSSL's default
    // places (the system's authorities, or any SSL_CERT_FILE or SSL_CERT_DIR the server was
    // started with): none, so that the peer's certificate stays the only anchor.
    return {{"gtm_dist=" + dist.folder, "gtmcrypt_config=" + config.string(),
             std::string("gtmtls_passwd_") + kTlsId + "=00", "USER=" + userName(),
             "SSL_CERT_FILE=", "SSL_CERT_DIR="},
            dist.folder + "/mupip",
            {}};
}

// The primary's source server towards the standby, as the server starts it and as a
// switchover starts it alone to hand the standby what it has not yet.
std::string startSourceServer(const std::string& folder, const ReplicationSettings& settings,
                              const ServerTools& tools)
{
    return startServer(
        folder, "сервер-джерело",
        {tools.mupip, "replicate", "-source", "-start", "-instsecondary=" + settings.peerInstance,
         "-secondary=" + secondaryOf(settings), kBufferSize, logFile(folder, "source"),
         std::string("-tlsid=") + kTlsId, kConnectParameters},
        tools.environment);
}

// The standby's receiver (with its update process), as the server starts it and as its care
// starts it again.
std::string startReceiver(const std::string& folder, const ReplicationSettings& settings,
                          const ServerTools& tools)
{
    std::vector<std::string> receiver{tools.mupip,
                                      "replicate",
                                      "-receiver",
                                      "-start",
                                      "-listenport=" + std::to_string(settings.port),
                                      kBufferSize,
                                      logFile(folder, "receiver"),
                                      std::string("-tlsid=") + kTlsId};
    // A register restored from the primary's backup: its receiver's first start takes the
    // primary's history from the instance file the backup carried, once.
    const fs::path primaryInstance = fs::path(folder) / kPrimaryInstanceFileName;
    const bool seeded = fs::exists(primaryInstance);
    if (seeded)
        receiver.push_back("-updateresync=" + primaryInstance.string());
    std::string error = startServer(folder, "приймач", receiver, tools.environment);
    if (error.empty() && seeded)
        error = recordSeed(folder, primaryInstance);
    return error;
}

// Held while a standby's role may change under a look at its receiver: by promote for its
// whole run (it stops the receiver on purpose) and by the receiver's care while it looks and
// starts the receiver again. A flock on the register's folder itself, which needs no file of
// its own; the care only tries it, promote waits for it.
class RoleLock
{
public:
    enum class Take
    {
        Wait,
        Try
    };
    RoleLock(const std::string& folder, Take take)
        : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        const int how = LOCK_EX | (take == Take::Try ? LOCK_NB : 0);
        int locked;
        while ((locked = flock(fd_, how)) != 0 && errno == EINTR)
            ;
        if (fd_ >= 0 && locked != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RoleLock()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    RoleLock(const RoleLock&) = delete;
    RoleLock& operator=(const RoleLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

// The peer's addresses, numeric, as getaddrinfo gives them for a connection to `port`.
std::vector<sockaddr_storage> addressesOf(const std::string& host, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<sockaddr_storage> addresses;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return addresses;
    for (const addrinfo* each = found; each; each = each->ai_next) {
        sockaddr_storage address{};
        std::memcpy(&address, each->ai_addr, each->ai_addrlen);
        addresses.push_back(address);
    }
    freeaddrinfo(found);
    return addresses;
}

// Whether something at `address` takes a TCP connection within `deadline` (closed at once).
bool takesConnection(const sockaddr_storage& address, std::chrono::milliseconds deadline)
{
    const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const socklen_t length =
        address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        connected = poll(&waiting, 1, static_cast<int>(deadline.count())) == 1 &&
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    close(fd);
    return connected;
}

// The IPv4 address of an IPv4 or IPv4-mapped IPv6 address, else the IPv6 one, as text.
std::string addressText(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text,
                  sizeof text);
        return text;
    }
    const in6_addr& six = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&six)) {
        in_addr four{};
        std::memcpy(&four, six.s6_addr + 12, sizeof four);
        inet_ntop(AF_INET, &four, text, sizeof text);
        return text;
    }
    inet_ntop(AF_INET6, &six, text, sizeof text);
    return text;
}

// Whether, within `deadline`, a TCP connection comes to this host's `port` from one of
// `peers`: the peer's source server, which, as a primary, keeps trying to reach its standby
// there. Each such connection is closed at once. Nothing when the port cannot be listened on.
std::optional<bool> peerConnects(std::uint16_t port, const std::vector<sockaddr_storage>& peers,
                                 std::chrono::milliseconds deadline)
{
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    const int off = 0, on = 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    any.sin6_port = htons(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return std::nullopt;
    }
    std::vector<std::string> peerTexts;
    for (const sockaddr_storage& peer : peers)
        peerTexts.push_back(addressText(peer));
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + deadline;
    bool came = false;
    while (!came && Clock::now() < end) {
        pollfd waiting{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (poll(&waiting, 1, static_cast<int>(std::max<long long>(0, left.count()))) != 1)
            continue;
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const int accepted = accept4(fd, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
        if (accepted < 0)
            continue;
        close(accepted);
        came = std::find(peerTexts.begin(), peerTexts.end(), addressText(from)) != peerTexts.end();
    }
    close(fd);
    return came;
}

// A standby's receiver listens at its port; a primary has none there, and its source server
// tries to reach this host's port: every second once it was refused, every 5 s (the soft
// tries of kConnectParameters) after a longer time.
constexpr std::chrono::milliseconds kPeerProbeWait{2000};
constexpr std::chrono::milliseconds kPeerSourceWait{7000};

} // namespace

std::string secondPrimaryRefusal(const std::string& folder, const ReplicationSettings& settings)
{
    const std::vector<sockaddr_storage> peers = addressesOf(settings.peerHost, settings.peerPort);
    for (const sockaddr_storage& peer : peers)
        if (takesConnection(peer, kPeerProbeWait))
            return {};
    const std::optional<bool> connects = peerConnects(settings.port, peers, kPeerSourceWait);
    if (connects && *connects)
        return "Реєстр у " + folder + " не запущено основним: " + settings.peerInstance +
               " уже основний (його сервер-джерело з'єднується з цією машиною, порт " +
               std::to_string(settings.port) +
               "), а двох основних не буває. Колишній основний приєднують як резервний: "
               "nakazy-cli rejoin на цій машині, тоді запустіть nakazy-server знову.";
    logEntry("Реплікація: пара " + settings.peerInstance + " (" + secondaryOf(settings) +
                 ") не відповідає",
             connects ? "основний запускається сам; резервний наздожене його, коли з'явиться"
                      : "порт " + std::to_string(settings.port) +
                            " не вдалося слухати, тож не перевірено, чи пара не стала "
                            "основною; основний запускається сам");
    return {};
}

std::string instanceFileIn(const std::string& folder)
{
    return (fs::path(folder) / kInstanceFileName).string();
}

bool isReplicated(const std::string& folder)
{
    const GtmToolRun header =
        runGtmToolFor({mupip(), "dumpfhead", "-file", (fs::path(folder) / kDatabaseName).string()},
                      "", globalDirectoryOf(folder));
    return header.succeeded() && toolSaid(header, "record(\"sgmnt_data.repl_state\")=1\n");
}

std::string makeReplicated(const std::string& folder, const std::string& instance)
{
    const std::string instanceFile = instanceFileIn(folder);
    if (fs::exists(instanceFile)) {
        const GtmToolRun show =
            runOn(folder, {mupip(), "replicate", "-editinstance", "-show", instanceFile});
        const std::string named = "HDR Instance Name";
        const auto at = show.output.find(named);
        std::string name;
        if (at != std::string::npos) {
            const auto end = show.output.find('\n', at);
            name = show.output.substr(at + named.size(), end - at - named.size());
            name.erase(0, name.find_first_not_of(' '));
        }
        if (name != instance)
            return "Реєстр у " + folder + " уже має екземпляр реплікації «" + name + "», а не «" +
                   instance + "»: назву екземпляра не змінюють.";
    } else {
        // Named in the global directory, every process on the register finds it without
        // gtm_repl_instance.
        const GtmToolRun named = runOn(folder, {gtmTool("mumps"), "-run", "GDE"}, {},
                                       "change -instance -file_name=" + instanceFile + "\nexit\n");
        if (!named.succeeded()) {
            logToolRun("Реплікація: файл екземпляра в каталозі глобалів", named);
            return "Не вдалося назвати файл екземпляра реплікації; " + std::string(kSeeTheLog) +
                   ".";
        }
        // GDE writes the global directory anew with the umask's mode.
        if (std::string report =
                setMode(globalDirectoryOf(folder), modesOf(folder).file, groupOfShared(folder));
            !report.empty())
            return report;
        const GtmToolRun created =
            runOn(folder, {mupip(), "replicate", "-instance_create", "-name=" + instance});
        logToolRun("Реплікація: створення екземпляра " + instance, created);
        if (!created.succeeded())
            return "Не вдалося створити екземпляр реплікації " + instance + "; " +
                   std::string(kSeeTheLog) + ".";
        if (std::string report = setMode(instanceFile, modesOf(folder).file, groupOfShared(folder));
            !report.empty())
            return report;
    }
    if (isReplicated(folder))
        return {};
    // What a register holds before its replication does not count in GT.M's sequence numbers,
    // so an empty peer would seem in step and never have it (a new register's database has
    // had one transaction, its making).
    if (!fs::exists(fs::path(folder) / kPrimaryInstanceFileName) &&
        headerNumber(folder, "sgmnt_data.trans_hist.curr_tn") > 1)
        logEntry("Реплікація: у реєстрі " + folder +
                 " уже є записи; резервний реєстр пари робіть із резервної копії основного "
                 "(nakazy-cli backup на основному, nakazy-cli restore на резервному), бо "
                 "порожній резервний їх не отримає");
    const GtmToolRun on = runOn(folder, {mupip(), "set", "-replication=on", "-region", "DEFAULT"});
    logToolRun("Реплікація: увімкнення в реєстрі " + folder, on);
    return on.succeeded()
               ? std::string()
               : "Не вдалося ввімкнути реплікацію реєстру; " + std::string(kSeeTheLog) + ".";
}

namespace {

// A standby's passive source server: what promote activates to make the register the
// primary's.
std::string startPassiveSource(const std::string& folder, const ReplicationSettings& settings,
                               const ServerTools& tools)
{
    return startServer(folder, "пасивний сервер-джерело",
                       {tools.mupip, "replicate", "-source", "-start", "-passive",
                        "-instsecondary=" + settings.peerInstance, kBufferSize,
                        logFile(folder, "source"), std::string("-tlsid=") + kTlsId,
                        kConnectParameters},
                       tools.environment);
}

} // namespace

std::string startReplication(const std::string& folder, const ReplicationSettings& given)
{
    ReplicationSettings settings = given;
    // The register's own role, once a promotion changed it, over the configured one.
    if (const std::optional<ReplicationRole> role = recordedRole(folder);
        role && *role != settings.role) {
        logEntry("Реплікація: роль реєстру - " + std::string(roleName(*role)) +
                 " (її змінила команда nakazy-cli), а не налаштована " + roleName(settings.role));
        settings.role = *role;
    }
    if (std::string report = recordSettings(folder, settings); !report.empty())
        return report;
    const ServerTools tools = serverTools(folder, settings);
    if (!tools.report.empty())
        return tools.report;
    stopReplication(folder);
    if (settings.role == ReplicationRole::Primary)
        return startSourceServer(folder, settings, tools);
    if (std::string error = startPassiveSource(folder, settings, tools); !error.empty())
        return error;
    std::string error = startReceiver(folder, settings, tools);
    // A standby without its receiver is no standby: the passive source server goes too, so
    // that no GT.M server outlives the nakazy-server that could not start.
    if (!error.empty())
        stopReplication(folder);
    return error;
}

namespace {

// Whether the standby's update process has applied everything its receiver took in, waited
// for up to `wait` and a second beyond: what is in the receive pool alone goes with the
// receiver when it stops, and the primary may have acknowledged it.
bool appliedAllReceived(const std::string& folder, std::chrono::seconds wait);
constexpr std::chrono::seconds kApplyWait{60};
constexpr std::chrono::seconds kApplyWaitAtStop{9};

} // namespace

void stopReplication(const std::string& folder)
{
    // The receiver first, once its update process has applied what it took in: a passive
    // source server stops only once nothing uses its pool.
    // A primary's source server is given 2 s to send the standby what it has not yet, and stops
    // as soon as the standby's receive pool has everything (GT.M's zero backlog, REPL0BACKLOG);
    // the register's sequence number is then recorded as one the standby has, so that a
    // switchover right after the stop need not send again. A standby's passive source server
    // sends nothing: it stops at once (GT.M waits out the whole time otherwise, even when no
    // server runs, at each start's clearing of what a killed server left).
    // A shutdown can fail while the connections' processes, ending at the same moment, hold
    // the pool's semaphores: it is tried again, a few times.
    constexpr int kAttempts = 3;
    const bool primary = recordedRole(folder) == ReplicationRole::Primary;
    if (!primary)
        appliedAllReceived(folder, kApplyWaitAtStop);
    for (const char* server : {"-receiver", "-source"}) {
        const bool source = server == std::string("-source");
        std::vector<std::string> argv{mupip(), "replicate", server, "-shutdown",
                                      source && primary ? "-timeout=2" : "-timeout=0"};
        if (source && primary)
            argv.push_back("-zerobacklog");
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            const GtmToolRun run = runOn(folder, argv);
            // No pool, or no receiver on a primary: nothing of it was running, which is no news.
            if (!run.succeeded() && (toolSaid(run, "NOJNLPOOL") || toolSaid(run, "NORECVPOOL") ||
                                     toolSaid(run, "PRIMARYISROOT")))
                break;
            logToolRun(std::string("Реплікація: зупинка ") + server, run);
            if (run.succeeded() && source && primary && toolSaid(run, "REPL0BACKLOG"))
                recordInStep(folder);
            if (run.succeeded())
                break;
            if (attempt < kAttempts)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
}

} // namespace nakazy

namespace nakazy {

namespace {

std::string peerOf(const std::string& folder)
{
    const GtmToolRun show =
        runOn(folder, {mupip(), "replicate", "-editinstance", "-show", instanceFileIn(folder)});
    const std::string label = "Secondary Instance Name";
    const auto at = show.output.find(label);
    if (at == std::string::npos)
        return "?";
    std::string name =
        show.output.substr(at + label.size(), show.output.find('\n', at) - at - label.size());
    name.erase(0, name.find_first_not_of(' '));
    return name;
}

// The primary's numbers: posted, sent, acknowledged.
struct Backlog
{
    long long posted = -1, sent = -1, acknowledged = -1;
};
Backlog primaryBacklog(const std::string& folder)
{
    const GtmToolRun run = runOn(folder, {mupip(), "replicate", "-source", "-showbacklog"});
    return {numberAfter(run.output, "sequence number posted"),
            numberAfter(run.output, "sequence number sent"),
            numberAfter(run.output, "sequence number acknowledged")};
}

// Whether the primary's source server has its standby connected (sending, or waiting for it
// to take more): read from the journal pool, which a process joins with an update that it
// rolls back.
bool sourceConnected(const std::string& folder)
{
    const GtmToolRun run =
        runOn(folder, {gtmTool("mumps"), "-run", "%XCMD",
                       "tstart ()  set ^NKZROLE=1  trollback  write \"state \",$$^%PEEKBYNAME("
                       "\"gtmsource_local_struct.gtmsource_state\",0),!"});
    const long long state = numberAfter(run.output, "state ");
    // 5: sending its journal records, 6: waiting for the standby's XON, 8: sending history.
    return state == 5 || state == 6 || state == 8;
}

struct ReceiverHealth
{
    bool receiver = false, updater = false;
};
ReceiverHealth receiverHealth(const std::string& folder)
{
    const GtmToolRun health = runOn(folder, {mupip(), "replicate", "-receiver", "-checkhealth"});
    return {toolSaid(health, "Receiver server is alive"),
            toolSaid(health, "Update process is alive")};
}

struct StandbyNumbers
{
    bool receiver = false, updater = false;
    long long received = -1, applied = -1;
};
StandbyNumbers standbyNumbers(const std::string& folder)
{
    const ReceiverHealth health = receiverHealth(folder);
    const GtmToolRun backlog = runOn(folder, {mupip(), "replicate", "-receiver", "-showbacklog"});
    return {health.receiver, health.updater,
            numberBefore(backlog.output, ": sequence number of last transaction received"),
            numberBefore(backlog.output, ": sequence number of last transaction processed")};
}

// How long, in seconds, until `reached()` holds, watched up to `limit` and a second beyond;
// kNever when it did not hold by then.
constexpr double kNever = -1;
double secondsUntil(const std::function<bool()>& reached, std::chrono::seconds limit)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point began = Clock::now();
    const Clock::time_point end = began + limit + std::chrono::seconds(1);
    for (;;) {
        if (reached())
            return std::chrono::duration<double>(Clock::now() - began).count();
        if (Clock::now() >= end)
            return kNever;
        usleep(100000);
    }
}

std::string secondsText(double seconds, std::chrono::seconds limit)
{
    if (seconds == kNever)
        return "понад " + std::to_string(limit.count() + 1) + " с";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f с", seconds);
    return text;
}

ReplicationStatus::Health healthOf(bool running, double seconds, std::chrono::seconds limit)
{
    if (!running)
        return ReplicationStatus::Health::Broken;
    if (seconds == kNever || seconds > static_cast<double>(limit.count()))
        return ReplicationStatus::Health::Lagging;
    return ReplicationStatus::Health::Healthy;
}

const char* healthWords(ReplicationStatus::Health health)
{
    switch (health) {
    case ReplicationStatus::Health::Healthy:
        return "справна";
    case ReplicationStatus::Health::Lagging:
        return "відстає";
    case ReplicationStatus::Health::Broken:
        return "не працює";
    }
    return "";
}

} // namespace

ReplicationStatus replicationStatus(const std::string& folder, std::chrono::seconds lagLimit)
{
    if (!fs::exists(instanceFileIn(folder)) || !isReplicated(folder))
        return {ReplicationStatus::Health::Broken,
                "Реєстр у " + folder + " не реплікується (nakazy-server --role ...).\n"};
    const GtmToolRun source = runOn(folder, {mupip(), "replicate", "-source", "-checkhealth"});
    const std::string peer = peerOf(folder);
    std::string text;
    ReplicationStatus::Health health = ReplicationStatus::Health::Broken;
    if (toolSaid(source, "alive in ACTIVE mode")) {
        const bool connected = sourceConnected(folder);
        const Backlog first = primaryBacklog(folder);
        const double seconds =
            connected
                ? secondsUntil([&] { return primaryBacklog(folder).acknowledged >= first.posted; },
                               lagLimit)
                : kNever;
        const Backlog now = primaryBacklog(folder);
        health = healthOf(connected && first.posted >= 0, seconds, lagLimit);
        const SyncState::Told protection =
            SyncState::toldOf(SyncState::openToRead(folder), std::time(nullptr));
        if (protection.unprotected && health == ReplicationStatus::Health::Healthy)
            health = ReplicationStatus::Health::Lagging;
        text = "роль: основний (primary)\n"
               "пара: " +
               peer + (connected ? ", з'єднано" : ", не з'єднано") +
               "\n"
               "транзакції: остання записана " +
               std::to_string(now.posted) + ", надіслана " + std::to_string(now.sent) +
               ", підтверджена " + std::to_string(now.acknowledged) +
               "\n"
               "відставання: " +
               std::to_string(std::max(0LL, now.posted - now.acknowledged)) + " транзакцій, " +
               secondsText(seconds, lagLimit) + "\n" + protection.line;
    } else if (toolSaid(source, "alive in PASSIVE mode")) {
        const StandbyNumbers first = standbyNumbers(folder);
        const bool running = first.receiver && first.updater;
        const double seconds =
            running ? secondsUntil([&] { return standbyNumbers(folder).applied >= first.received; },
                                   lagLimit)
                    : kNever;
        const StandbyNumbers now = standbyNumbers(folder);
        health = healthOf(running, seconds, lagLimit);
        text = "роль: резервний (standby)\n"
               "пара: " +
               peer + (now.receiver ? ", приймач працює" : ", приймач не працює") +
               (now.updater ? "" : ", процес оновлення не працює") +
               "\n"
               "транзакції: остання отримана " +
               std::to_string(now.received) + ", застосована " + std::to_string(now.applied) +
               "\n"
               "відставання: " +
               std::to_string(std::max(0LL, now.received - now.applied)) +
               " транзакцій не застосовано, " + secondsText(seconds, lagLimit) + "\n";
    } else {
        text = "роль: невідома: сервер реплікації GT.M на цій машині не працює (nakazy-server "
               "не запущено?)\n";
    }
    return {health, text + "стан: " + healthWords(health) + "\n"};
}

} // namespace nakazy

namespace nakazy {

namespace {

// How long ago something last came in on an established TCP connection whose local port is
// `port` (the kernel's tcp_info, through sock_diag, as `ss -ti` shows it); nothing when no such
// connection is there.
std::optional<std::chrono::milliseconds> lastReceivedOn(std::uint16_t port)
{
    std::optional<std::chrono::milliseconds> latest;
    for (const int family : {AF_INET, AF_INET6}) {
        const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (fd < 0)
            return latest;
        struct
        {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } message{};
        message.header.nlmsg_len = sizeof message;
        message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        message.request.sdiag_family = static_cast<unsigned char>(family);
        message.request.sdiag_protocol = IPPROTO_TCP;
        message.request.idiag_states = 1U << TCP_ESTABLISHED;
        message.request.idiag_ext = 1U << (INET_DIAG_INFO - 1);
        if (send(fd, &message, sizeof message, 0) < 0) {
            close(fd);
            continue;
        }
        alignas(nlmsghdr) char buffer[16384];
        for (bool more = true; more;) {
            const ssize_t received = recv(fd, buffer, sizeof buffer, 0);
            if (received <= 0)
                break;
            int got = static_cast<int>(received);
            for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, got);
                 header = NLMSG_NEXT(header, got)) {
                if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
                    more = false;
                    break;
                }
                const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
                if (ntohs(diag->id.idiag_sport) != port)
                    continue;
                int left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *diag));
                for (auto* attribute =
                         reinterpret_cast<rtattr*>(const_cast<inet_diag_msg*>(diag) + 1);
                     RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
                    if (attribute->rta_type != INET_DIAG_INFO)
                        continue;
                    const auto* info = static_cast<const tcp_info*>(RTA_DATA(attribute));
                    const std::chrono::milliseconds ago(info->tcpi_last_data_recv);
                    if (!latest || ago < *latest)
                        latest = ago;
                }
            }
        }
        close(fd);
    }
    return latest;
}

// How long a switchover waits for the standby to take the connection (and a second beyond),
// and then for it to take what it lacks.
constexpr std::chrono::seconds kHandOverConnectWait{9};
constexpr std::chrono::seconds kHandOverWait{30};

bool appliedAllReceived(const std::string& folder, std::chrono::seconds wait)
{
    return secondsUntil(
               [&] {
                   const StandbyNumbers now = standbyNumbers(folder);
                   return now.applied >= now.received;
               },
               wait) != kNever;
}

} // namespace

PairChange promoteStandby(const std::string& folder)
{
    const RoleLock lock(folder, RoleLock::Take::Wait);
    const std::optional<ReplicationSettings> recorded = recordedSettings(folder);
    if (!recorded || !isReplicated(folder))
        return {false, notActedOn(folder, "робити основним нічого")};
    const GtmToolRun source = runOn(folder, {mupip(), "replicate", "-source", "-checkhealth"});
    if (toolSaid(source, "alive in ACTIVE mode"))
        return {false, "Реєстр у " + folder + " уже основний."};
    if (!toolSaid(source, "alive in PASSIVE mode"))
        return {false, "Сервер реплікації GT.M цього резервного реєстру не працює: запустіть "
                       "nakazy-server, тоді повторіть promote."};
    if (const auto ago = lastReceivedOn(recorded->port); ago && *ago < std::chrono::seconds(3))
        return {false, "Основний реєстр (" + recorded->peerInstance +
                           ") ще відповідає: його сервер реплікації надсилав дані " +
                           std::to_string(ago->count()) +
                           " мс тому. Двох основних не буває: зупиніть nakazy-server на тій "
                           "машині, тоді повторіть promote."};
    if (!appliedAllReceived(folder, kApplyWait))
        return {false, "Резервний реєстр ще застосовує отримані транзакції (за " +
                           std::to_string(kApplyWait.count()) +
                           " с не застосував усіх): nakazy-cli replication status покаже, "
                           "скільки лишилося; повторіть promote згодом."};
    const ServerTools tools = serverTools(folder, *recorded);
    if (!tools.report.empty())
        return {false, tools.report};
    const GtmToolRun receiver =
        runOn(folder, {tools.mupip, "replicate", "-receiver", "-shutdown", "-timeout=0"},
              tools.environment);
    logToolRun("Реплікація: promote, зупинка приймача", receiver);
    const GtmToolRun activated = runOn(folder,
                                       {tools.mupip, "replicate", "-source", "-activate",
                                        "-rootprimary", "-instsecondary=" + recorded->peerInstance,
                                        "-secondary=" + secondaryOf(*recorded), kConnectParameters},
                                       tools.environment);
    logToolRun("Реплікація: promote, сервер-джерело стає активним", activated);
    if (!activated.succeeded())
        return {false, "GT.M не зробив реєстр основним; " + std::string(kSeeTheLog) + ":\n" +
                           activated.output};
    ReplicationSettings promoted = *recorded;
    promoted.role = ReplicationRole::Primary;
    if (std::string report = recordSettings(folder, promoted); !report.empty())
        return {false, "Реєстр став основним, але роль не записано: " + report};
    return {true, "Реєстр у " + folder + " тепер основний (" + recorded->instance +
                      "): він приймає записи; робочі місця перейдуть на нього за наступного "
                      "з'єднання. Колишній основний (" +
                      recorded->peerInstance +
                      ") стане резервним: після switchover запустіть там nakazy-server, після "
                      "збою спершу виконайте там nakazy-cli rejoin."};
}

namespace {

// Why `command`, which changes a host's role, cannot act while the register is served: its
// source server runs or a program has it open; "" when the host's server is stopped.
std::string stillServed(const std::string& folder, const char* command)
{
    const GtmToolRun source = runOn(folder, {mupip(), "replicate", "-source", "-checkhealth"});
    if (!toolSaid(source, "Source server is alive") &&
        registerUse(folder, globalDirectoryOf(folder)) != RegisterUse::InUse)
        return {};
    return "Реєстр у " + folder +
           " ще працює: зупиніть nakazy-server на цій машині (systemctl stop nakazy-server), "
           "тоді повторіть " +
           command + ".";
}

} // namespace

PairChange handOverToStandby(const std::string& folder)
{
    const std::optional<ReplicationSettings> recorded = recordedSettings(folder);
    if (!recorded || !isReplicated(folder))
        return {false, notActedOn(folder, "передавати нічого")};
    if (recorded->role != ReplicationRole::Primary)
        return {false,
                "Реєстр у " + folder + " резервний: switchover виконують на машині основного."};
    if (std::string refusal = stillServed(folder, "switchover"); !refusal.empty())
        return {false, refusal};
    const ServerTools tools = serverTools(folder, *recorded);
    if (!tools.report.empty())
        return {false, tools.report};
    // Nobody writes now (the server is stopped). When its stop found the standby with
    // everything and nothing was written since, that is all; else the source server, started
    // alone, sends the standby what it lacks, and GT.M stops it once the standby's receive
    // pool has every transaction (REPL0BACKLOG), or after the wait with the backlog still there.
    long long last = nextSequenceNumber(folder) - 1;
    if (!standbyInStep(folder)) {
        if (std::string error = startSourceServer(folder, *recorded, tools); !error.empty())
            return {false, error};
        last = primaryBacklog(folder).posted;
        const auto refusal = [&](const std::string& why) {
            stopReplication(folder);
            return PairChange{false, "Резервний реєстр (" + recorded->peerInstance + ", " +
                                         secondaryOf(*recorded) + ") " + why +
                                         ": чи працює nakazy-server там? Цей реєстр лишається "
                                         "основним: запустіть nakazy-server на цій машині знову."};
        };
        // A standby that does not take the connection within seconds is not there.
        if (secondsUntil([&] { return sourceConnected(folder); }, kHandOverConnectWait) == kNever)
            return refusal("не з'єднався за " + std::to_string(kHandOverConnectWait.count() + 1) +
                           " с");
        const GtmToolRun drained =
            runOn(folder,
                  {tools.mupip, "replicate", "-source", "-shutdown", "-zerobacklog",
                   "-timeout=" + std::to_string(kHandOverWait.count())},
                  tools.environment);
        logToolRun("Реплікація: switchover, зупинка сервера-джерела, щойно резервний має все",
                   drained);
        if (!toolSaid(drained, "REPL0BACKLOG"))
            return refusal("не отримав усіх транзакцій за " +
                           std::to_string(kHandOverWait.count()) + " с");
    }
    ReplicationSettings standby = *recorded;
    standby.role = ReplicationRole::Standby;
    if (std::string report = recordSettings(folder, standby); !report.empty())
        return {false, "Резервний має все, але роль не записано: " + report};
    return {true, "Реєстр у " + folder + " тепер резервний (" + recorded->instance +
                      "): " + recorded->peerInstance + " має всі його транзакції (остання " +
                      std::to_string(last) + ").\nДалі на машині " + recorded->peerInstance +
                      ": nakazy-cli promote --yes (записи приймуться, щойно вона стане "
                      "основною); потім запустіть nakazy-server тут: він стежитиме за новим "
                      "основним."};
}

} // namespace nakazy

namespace nakazy {

namespace {

// The orders a lost-transaction file of GT.M's (a journal extract) holds: "year number field"
// for each update of ^NAKAZY in it, one a line, in the file's order, each once.
std::vector<std::string> lostOrders(const fs::path& file)
{
    std::vector<std::string> orders;
    std::ifstream in(file);
    const std::string node = "^NAKAZY(";
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(node);
        if (at == std::string::npos)
            continue;
        const auto end = line.find(")=", at);
        std::string subscripts =
            line.substr(at + node.size(),
                        end == std::string::npos ? std::string::npos : end - at - node.size());
        if (subscripts.size() > 2 && subscripts.front() == '"') {
            const auto close = subscripts.find("\",");
            if (close != std::string::npos)
                subscripts = subscripts.substr(1, close - 1) + subscripts.substr(close + 1);
        }
        std::replace(subscripts.begin(), subscripts.end(), ',', ' ');
        if (std::find(orders.begin(), orders.end(), subscripts) == orders.end())
            orders.push_back(subscripts);
    }
    return orders;
}

std::string timeStamp()
{
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

} // namespace

PairChange rejoinAsStandby(const std::string& folder)
{
    const std::optional<ReplicationSettings> recorded = recordedSettings(folder);
    if (!recorded || !isReplicated(folder))
        return {false, notActedOn(folder, "приєднувати нічого")};
    if (std::string refusal = stillServed(folder, "rejoin"); !refusal.empty())
        return {false, refusal};
    const ServerTools tools = serverTools(folder, *recorded);
    if (!tools.report.empty())
        return {false, tools.report};
    const fs::path lost = fs::path(folder) / ("lost-" + timeStamp() + ".txt");
    const GtmToolRun rollback =
        runOn(folder,
              {tools.mupip, "journal", "-rollback", "-backward", "*",
               "-fetchresync=" + std::to_string(recorded->port), "-losttrans=" + lost.string()},
              tools.environment);
    logToolRun("Реплікація: rejoin, mupip journal -rollback -fetchresync", rollback);
    if (!rollback.succeeded() || !toolSaid(rollback, "Rollback successful"))
        return {false, "Реєстр не відкочено до нового основного (" + recorded->peerInstance +
                           "): чи працює nakazy-server там? " + std::string(kSeeTheLog) + "."};
    ReplicationSettings standby = *recorded;
    standby.role = ReplicationRole::Standby;
    if (std::string report = recordSettings(folder, standby); !report.empty())
        return {false, "Реєстр відкочено, але роль не записано: " + report};
    std::string text = "Реєстр у " + folder + " тепер резервний (" + recorded->instance +
                       ") нового основного " + recorded->peerInstance +
                       ": запустіть nakazy-server на цій машині.\n";
    const std::vector<std::string> orders =
        fs::exists(lost) ? lostOrders(lost) : std::vector<std::string>{};
    if (orders.empty())
        return {true, text + "Втрачених транзакцій немає."};
    text += "Відкочено записи, яких новий основний не мав (" + lost.string() +
            "); рік, номер і поле кожного:\n";
    for (const std::string& order : orders)
        text += "  " + order + "\n";
    return {true, text};
}

namespace {

// Why GT.M's receiver ended, as its log says since its last start: its last error, else its
// last line.
std::string receiverLastWords(const std::string& folder)
{
    std::ifstream in(fs::path(folder) / "replication-receiver.log");
    std::string line, last, error;
    while (std::getline(in, line)) {
        if (line.find("Receiver Server with Pid") != std::string::npos)
            error.clear();
        else if (line.find("-E-") != std::string::npos || line.find("-F-") != std::string::npos)
            error = line;
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            last = line;
    }
    return error.empty() ? last : error;
}

} // namespace

ReceiverMending mendReceiver(const std::string& folder)
{
    const RoleLock lock(folder, RoleLock::Take::Try);
    if (!lock.held())
        return {ReceiverCare::Busy, {}};
    const std::optional<ReplicationSettings> recorded = recordedSettings(folder);
    if (!recorded || recorded->role != ReplicationRole::Standby)
        return {ReceiverCare::NotStandby, {}};
    // The passive source server first: a receiver is started after it, as at the server's start.
    const GtmToolRun source = runOn(folder, {mupip(), "replicate", "-source", "-checkhealth"});
    if (!toolSaid(source, "alive in PASSIVE mode")) {
        const ServerTools tools = serverTools(folder, *recorded);
        if (!tools.report.empty())
            return {ReceiverCare::NotRestarted, tools.report};
        if (std::string error = startPassiveSource(folder, *recorded, tools); !error.empty())
            return {ReceiverCare::NotRestarted, error};
        return {ReceiverCare::SourceRestarted, source.output};
    }
    const ReceiverHealth health = receiverHealth(folder);
    if (health.receiver && health.updater)
        return {ReceiverCare::Running, {}};
    const std::string lastWords = receiverLastWords(folder);
    const ServerTools tools = serverTools(folder, *recorded);
    if (!tools.report.empty())
        return {ReceiverCare::NotRestarted, tools.report};
    // Half of it alive (the update process ended alone, or the receiver is going): what is
    // left goes first, as a receiver starts only with its update process.
    if (health.receiver || health.updater) {
        const GtmToolRun stopped =
            runOn(folder, {tools.mupip, "replicate", "-receiver", "-shutdown", "-timeout=0"},
                  tools.environment);
        logToolRun("Реплікація: зупинка залишку приймача", stopped);
    }
    // A start that fails writes the log anew: why the receiver had ended is told with it.
    if (std::string error = startReceiver(folder, *recorded, tools); !error.empty())
        return {ReceiverCare::NotRestarted,
                error + " " + receiverLastWords(folder) + "; перед спробою запуску: " + lastWords};
    return {ReceiverCare::Restarted, lastWords};
}

} // namespace nakazy
