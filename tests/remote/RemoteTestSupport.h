#pragma once

#include "remote/RemoteEngine.h"
#include "tests/support/ChildProcess.h"
#include "wire/ServerConfig.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// What the remote register's tests share: certificates made by nakazy-certs, a real
// nakazy-server process on a free port, programs run as child processes.
namespace nakazy::test {

// A temporary folder of this test process, removed at exit.
const std::string& scratchFolder();

// The office's certificates, made with nakazy-certs: the authority, a server certificate for
// localhost, 127.0.0.1 and `serverAddresses`, workstations ws-01 to ws-03, and another
// authority with a workstation and a server of its own ("stranger").
struct Certificates
{
    std::string folder;
    std::string otherFolder;
    remote::TlsFiles server() const;
    remote::TlsFiles workstation(const std::string& name = "ws-01") const;
    remote::TlsFiles stranger() const;
    remote::TlsFiles strangerServer() const; // the other authority's server for localhost
};
Certificates makeCertificates(const std::vector<std::string>& serverAddresses);
// Those for localhost alone, made once per test process.
const Certificates& certificates();

// A server's own certificate and key for a pair's replication stream (nakazy-certs
// replication), made once per test process for each instance name asked.
remote::TlsFiles pairCertificate(const std::string& instance);

// nakazy-server started on a free port of `host` in a process group of its own, with its log
// in a file; stopped (SIGTERM, then waited for) when this object goes. Its register is the
// one gtmgbldir names in this process's environment.
class ServerProcess
{
public:
    struct Options
    {
        std::string host = "127.0.0.1";
        std::uint16_t port = 0; // 0: a free one the system picks
        remote::TlsFiles tls = certificates().server();
        std::vector<std::string> arguments = {}; // beyond --listen, --ca, --cert, --key
        std::vector<std::string> launcher = {};  // e.g. {"ip", "netns", "exec", NAME}
        EnvironmentChanges environment = {};
    };
    ServerProcess();
    explicit ServerProcess(Options options);
    ~ServerProcess();

    pid_t pid() const { return pid_; }
    std::uint16_t port() const { return port_; }
    remote::ServerAddress address(const std::string& host = "localhost") const
    {
        return {host, port_};
    }

    std::string log() const;
    // Its children that serve connections: all but the process that holds its register open.
    std::vector<pid_t> connectionProcesses() const;
    // Polls the log until it holds `text`, at most `deadline`.
    bool waitForLog(const std::string& text,
                    std::chrono::milliseconds deadline = std::chrono::seconds(30)) const;
    // How often the log holds `text`.
    int countInLog(const std::string& text) const;

    // A signal to the server and every connection's process; after SIGKILL, once they have
    // ended, the semaphores they left of GT.M are removed.
    void signalAll(int signal) const;
    // SIGTERM to the server, which ends its connections; its exit status (-1 after a signal).
    int stop();

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

private:
    std::string logFile_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    bool ended_ = false;
    int status_ = -1;
};

// The settings of a workstation that reaches `server` with its certificate `name`.
remote::ServerSettings workstationSettings(const ServerProcess& server,
                                           const std::string& name = "ws-01",
                                           const std::string& host = "localhost");

// A server.conf for those settings, written into the scratch folder; its path.
std::string writeServerConf(const remote::ServerSettings& settings, const std::string& name);

// A TLS connection to a server driven by the test, for what a workstation never sends: no
// certificate (files without one), or bytes that are no request.
class RawConnection
{
public:
    struct Peer
    {
        std::string ca;          // the authority the connection trusts
        std::string certificate; // "" for none
        std::string key;
        std::string from = {}; // a loopback address of this side's ("" for the system's choice)
    };
    RawConnection(const ServerProcess& server, const Peer& peer);
    ~RawConnection();

    // Whether the handshake was over on this side (with TLS 1.3, before the server has
    // checked this side's certificate).
    bool encrypted() const;
    void send(const std::string& bytes);
    // Polls until the server has closed the connection, at most `deadline`.
    bool closedByServer(std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // The payload of the next frame, or nullopt when none came in time.
    std::optional<std::string>
    readPayload(std::chrono::milliseconds deadline = std::chrono::seconds(20));

    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A loopback address and port where a connection is never answered, as a host that is down
// or cut off: a socket listening with its queue full, whose SYNs the kernel drops. Or, with
// `takesConnections`, one whose kernel takes connections into its queue that nothing ever
// reads, as a server that is stopped or hung: the TCP connection is made, the TLS handshake
// never answered.
class SilentHost
{
public:
    explicit SilentHost(bool takesConnections = false);
    ~SilentHost();
    remote::ServerAddress address() const { return {"127.0.0.1", port_}; }

    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;

private:
    int listening_ = -1;
    int queued_ = -1; // the one connection its queue holds
    std::uint16_t port_ = 0;
};

// The lines of a server's log that are no entries of the log's form (log/Log.h), each with
// its end; "" when every line is one.
std::string linesOutsideTheLogsForm(const std::string& log);

// Whether the process runs (exists, and is not a zombie waiting for its parent).
bool processRuns(pid_t pid);

// Polls `done` until it is true, at most `deadline`.
bool pollUntil(const std::function<bool()>& done,
               std::chrono::milliseconds deadline = std::chrono::seconds(30));

} // namespace nakazy::test
