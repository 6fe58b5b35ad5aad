#pragma once

#include "replication/SyncState.h"
#include "wire/Admission.h"
#include "wire/ServerConfig.h"
#include "wire/TlsFiles.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

class QSslSocket;

// A promoted standby's word to the old primary: "I am the primary now". While the link between
// the hosts is cut the old primary cannot hear it, and in a pair of degrade mode it goes on
// taking its workstations' saves; once it can, it stops at once. The promoted host's server
// connects to the old primary's workstations' port as the standby's reporter did, with its
// server's certificate, and greets with kPrimaryGreeting; the old primary takes the word only
// from the pair's other server (pairServerProblem), from then on refuses every write with the
// rule REJOIN (the register's own table of refusals), answers kFencedAnswer and logs it. The
// promoted host says it again every few seconds until the old primary has taken it, or until a
// standby reports to it (the old primary has rejoined).
namespace nakazy::remote {

inline constexpr std::string_view kPrimaryGreeting = "nakazy-primary 1\n";
inline constexpr std::string_view kFencedAnswer = "fenced\n";

struct PrimaryNoticeSettings
{
    TlsFiles tls;
    ServerAddress oldPrimary; // the old primary's nakazy-server (its workstations' port)
    std::optional<RevocationList> revoked;
    SyncState sync; // this host's own wait: a standby's report ends the notice
};

// Forked by a server whose register promote made the primary, before it uses Qt. Ends (status
// 0) once the old primary has taken the word or a standby reports here; at SIGTERM; with its
// server.
[[noreturn]] void runPrimaryNotice(const PrimaryNoticeSettings& settings);

// What the first bytes of a connection whose peer's certificate is the pair's other server say
// (waited for until `deadline`): the standby's reports, the other host's word that it is the
// primary, or neither (a workstation's frame).
enum class PairGreeting
{
    None,
    StandbyReports,
    PrimaryNotice,
};
PairGreeting pairGreetingOf(QSslSocket& socket, std::chrono::steady_clock::time_point deadline);

// In a connection's process on the primary: the other host's word taken (`sync` fenced), said
// in the log and answered. Returns the process's exit status.
int servePrimaryNotice(QSslSocket& socket, const std::string& peer,
                       const CertificateIdentity& identity, SyncState sync);

} // namespace nakazy::remote
