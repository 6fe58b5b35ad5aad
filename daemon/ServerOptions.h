#pragma once

#include "Connection.h"
#include "Listener.h"
#include "replication/Replication.h"
#include "replication/ReplicationOptions.h"

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// nakazy-server's command line, and the settings file (--config) it may name: each setting
// `name = value` is the option `--name value`, an option on the command line overriding it.
namespace nakazy::remote {

struct ServerOptions
{
    ListenerSettings listener;
    ConnectionSettings connection; // its globalDirectory is found once the register is
    std::string registerFolder;    // "" for the register gtmgbldir names, else the user's own
    std::string crlFile;           // the authority's revocation list; "" for none
    // How many daily backups of the register nakazy-backup.service keeps; the server only
    // checks it, so that one file holds the register's settings and a bad one is told at start.
    int backupKeep = 14;
    // How long the start waits for the register folder's lock another process holds.
    std::chrono::seconds lockWait{30};
    std::optional<ReplicationSettings> replication; // a register kept on two hosts
    PairLinkSettings pairLink;                      // with replication: the servers' own link
};

struct ShowHelp
{
};
struct ShowVersion
{
};
struct OptionsError
{
    std::string message;
};
using ParsedOptions = std::variant<ServerOptions, ShowHelp, ShowVersion, OptionsError>;

ParsedOptions parseServerOptions(const std::vector<std::string>& arguments);

// The settings of nakazy-server's settings file alone, each checked as the server checks it: a
// setting that is unknown, repeated or of a value it cannot have is told with the file and
// line. Those a command line would add (the unit's --key) may be missing; what the file does
// not set keeps its default. nakazy-cli --server-config reads its register from it.
std::variant<ServerOptions, OptionsError> readServerSettingsFile(const std::string& file);

// The usage line of a usage error, and the whole of --help.
inline constexpr const char* kServerUsageLine =
    "nakazy-server --listen HOST:PORT --ca FILE --cert FILE --key FILE [--register FOLDER]";
std::string serverUsage();

} // namespace nakazy::remote
