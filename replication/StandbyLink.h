#pragma once

#include "base/Status.h"
#include "replication/SyncState.h"
#include "serverlink/Engine.h"
#include "wire/Admission.h"
#include "wire/ServerConfig.h"
#include "wire/TlsFiles.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QSslSocket;

// The link between the two servers of a pair, beside GT.M's own stream: the standby's server
// tells the primary's, on its workstations' port, the sequence number its update process has
// applied as it moves (ReportGate.h), so that the primary's saves can wait for the standby
// (SyncState.h). The
// standby opens a TLS connection with its server's certificate, sends kStandbyGreeting (which
// no workstation's frame begins with), then one line for each number, in decimal, and the
// same number again every second while it does not move. The primary takes the reports only
// from the pair's other server (pairServerProblem); the standby takes only the pair's primary.
namespace nakazy::remote {

struct TlsSetup;

// Connects `socket` to the pair's other server at `address` with the pair's TLS and checks that
// the certificate it shows is that server's own, and not revoked. Done, or why not.
Status connectToPairServer(QSslSocket& socket, const TlsSetup& tls, const ServerAddress& address,
                           const std::optional<RevocationList>& revoked);

inline constexpr std::string_view kStandbyGreeting = "nakazy-standby 1\n";
// The standby says its number at least this often; the primary ends a link silent for longer
// than kReportSilence.
inline constexpr std::chrono::milliseconds kReportEvery{1000};
inline constexpr std::chrono::milliseconds kReportSilence{5000};
// How often the standby looks at its applied number.
inline constexpr std::chrono::milliseconds kAppliedLook{1};

// A report's line without its newline: decimal digits alone, no leading zero (but "0"), at
// most kLargestSequenceNumber; nothing for anything else.
inline constexpr std::uint64_t kLargestSequenceNumber = std::uint64_t{1} << 62;
std::optional<std::uint64_t> reportedNumber(std::string_view line);

// The M expression of the next transaction the primary's journal pool will post (the
// standby's is ReportGate.h's kAppliedCode).
inline constexpr std::string_view kPostedCode = R"($$^%PEEKBYNAME("jnlpool_ctl_struct.jnl_seqno"))";
// The number such a run answered, or nothing (no pool: the register is not in that role; ""
// is no number).
std::optional<std::uint64_t> poolNumber(Engine& engine, std::string_view code);

// What the standby's reporting process needs.
struct StandbyReporterSettings
{
    TlsFiles tls;
    std::string globalDirectory;
    std::string folder;    // the register's: the record of the primary's probes heard (Lease.h)
    ServerAddress primary; // the primary's nakazy-server (its workstations' port)
    std::optional<RevocationList> revoked;
};

// The standby's reporting process, forked by nakazy-server before it uses Qt: GT.M on the
// register, its applied number looked at every millisecond, the link to the primary's server
// made again whenever it drops, none once the register is no longer the standby's. Never
// returns; ends with its server (SIGTERM).
[[noreturn]] void runStandbyReporter(const StandbyReporterSettings& settings);

// In a connection's process on the primary: the standby's reports, each put into `sync`, until
// the link drops, goes silent or says anything but a number or an answer to the lease's probes
// (Lease.h), which it sends every kLeaseProbeEvery and whose answers renew the lease in `sync`.
// Logs when the register becomes protected again, and one line for the link. Returns the
// process's exit status.
int serveStandbyReports(QSslSocket& socket, const std::string& peer,
                        const CertificateIdentity& identity, SyncState sync);

// In a connection's process on the primary, after a save's last write committed: waits for the
// standby to have it, at most `limit`, and logs once when the wait runs out and the register
// becomes unprotected. Protected when there was nothing to wait for.
SyncState::Verdict awaitStandby(Engine& engine, SyncState& sync, std::chrono::milliseconds limit);

} // namespace nakazy::remote
