#pragma once

#include "base/Status.h"
#include "register/PairRecord.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// One host's part of a pair, as its server's configuration names it, and its record in the
// register's folder (replication.state, register/PairRecord.h): what nakazy-cli's commands on
// the pair act on while no server runs.
namespace nakazy {

struct ReplicationSettings
{
    ReplicationRole role = ReplicationRole::Primary;
    std::string instance;     // this host's instance name
    std::string peerInstance; // the other host's
    std::string peerHost;     // where the other host's receiver listens
    std::uint16_t peerPort = 0;
    std::uint16_t port = 0; // where this host's receiver listens while it is the standby
    // This host's certificate and key for the stream (PEM, each signed by its own key) and the
    // peer's certificate, the stream's only trust anchor: each side takes only the other.
    std::string certificate, key, peerCertificate;
    // pair-mode strict: a primary takes writes only while its standby answers it, and promote
    // waits until the old primary can no longer (Lease.h); else (degrade) both hosts may take
    // writes during a cut between them.
    bool strict = false;
};

} // namespace nakazy

// Within the room.
namespace nakazy::replication {

// "primary" or "standby", as the record and the log name the role.
const char* roleName(ReplicationRole role);

// The peer's receiver as GT.M's -secondary= takes it: HOST:PORT, an IPv6 address in brackets.
std::string secondaryOf(const ReplicationSettings& settings);

// `path` made absolute, as the record and GT.M's TLS configuration keep the certificates'.
std::string absolutePath(const std::string& path);

// Records `settings` as this host's, its role with them. A record that this register was
// seeded from the primary's backup (recordSeed) is kept; the in-step mark (recordInStep) goes.
Status recordSettings(const std::string& folder, const ReplicationSettings& settings);

// The settings the record holds; none when it lacks any of them (no record, or one from before
// the pair had certificates of its own).
std::optional<ReplicationSettings> recordedSettings(const std::string& folder);

// Marks in the record that the standby had every transaction before the register's next one
// when the primary's source server stopped, so that a switchover right after need not send
// again; standbyInStep tells whether that mark still holds (nothing written since).
void recordInStep(const std::string& folder);
bool standbyInStep(const std::string& folder);

// The standby's receiver took the primary's history from `primaryInstance` (the instance file
// the primary's backup carried, -updateresync): the file is done with (a second -updateresync
// would take the backup's point again), and the record says when it was taken.
Status recordSeed(const std::string& folder, const std::filesystem::path& primaryInstance);

} // namespace nakazy::replication
