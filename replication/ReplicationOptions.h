#pragma once

#include "base/Status.h"
#include "replication/Replication.h"
#include "wire/CommandLine.h"
#include "wire/ServerConfig.h"

#include <chrono>
#include <optional>
#include <span>

// nakazy-server's options of a register kept on two hosts (replication/Replication.h): this
// host's role, its instance name, the peer's instance and the address of its receiver, and the
// port of this host's own receiver. Given all together or not at all.
namespace nakazy::remote {

// The options, as the server's command line and settings file take them.
std::span<const options::Option> pairOptions();

// The servers' own link of a pair (StandbyLink.h): where the other host's nakazy-server
// listens for workstations, which the standby's server reports to, and how long a save on the
// primary waits for the standby to have it (0: not at all).
struct PairLinkSettings
{
    std::optional<ServerAddress> peerServer; // nothing: the --peer host, this server's own port
    std::chrono::milliseconds syncWait{2000};
};

// The pair's settings among `given` (--role and the others, --peer-server and --sync-wait
// with them); `replication` is left empty when --role is not among them. Failed, saying why,
// when they are not given together or one of them has a value it cannot have; a setting of a
// settings file is named by its file and line.
Status readPairOptions(const options::CommandLine& given,
                       std::optional<ReplicationSettings>& replication, PairLinkSettings& link);

// One of the options alone, as a settings file gives it: its value is one it can have.
Status checkPairOption(const options::Given& given);

// The lines of --help that tell of them.
extern const char* const kReplicationUsage;

} // namespace nakazy::remote
