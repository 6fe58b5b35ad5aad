#pragma once

#include "replication/Replication.h"
#include "wire/ServerConfig.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>

// nakazy-server's options of a register kept on two hosts (register/Replication.h): this
// host's role, its instance name, the peer's instance and the address of its receiver, and
// the port of this host's own receiver. Given all together or not at all.
namespace nakazy::remote {

bool isReplicationOption(const std::string& name);

// The settings the options `given` name (--role and the others); nothing when --role is not
// among them. `problem` is set when they do not make a pair's settings.
std::optional<ReplicationSettings>
replicationOptions(const std::map<std::string, std::string>& given, std::string& problem);

// The servers' own link of a pair (StandbyLink.h): where the other host's nakazy-server
// listens for workstations, which the standby's server reports to, and how long a save on the
// primary waits for the standby to have it (0: not at all).
struct PairLinkSettings
{
    std::optional<ServerAddress> peerServer; // nothing: the --peer host, this server's own port
    std::chrono::milliseconds syncWait{2000};
};

// The options --peer-server and --sync-wait, which only go with --role (checked by
// replicationOptions); `problem` is set when one of them is no such setting.
PairLinkSettings pairLinkOptions(const std::map<std::string, std::string>& given,
                                 std::string& problem);

// The lines of --help that tell of them.
extern const char* const kReplicationUsage;

} // namespace nakazy::remote
