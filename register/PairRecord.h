#pragma once

#include "base/Status.h"

#include <map>
#include <optional>
#include <string>

// A replicated register's record of its pair, in its folder's replication.state: lines
// NAME=VALUE with the pair's settings as this host's server last started it and the role that
// promote, switchover and rejoin changed, for nakazy-cli's commands on the pair and for backup
// and restore.
namespace nakazy {

enum class ReplicationRole
{
    Primary,
    Standby,
};

inline constexpr const char* kPairRecordName = "replication.state";

// The record's values; none when the folder has no record.
std::map<std::string, std::string> readPairRecord(const std::string& folder);

// Replaces the record whole (written aside, then renamed; owner-only).
Status writePairRecord(const std::string& folder, const std::map<std::string, std::string>& values);

// Whether the register in `folder` is replicated (replication on in its database's header).
bool isReplicated(const std::string& folder);

// The role the record names, if it names one.
std::optional<ReplicationRole> recordedRole(const std::string& folder);

} // namespace nakazy
