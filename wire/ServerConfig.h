#pragma once

#include "TlsFiles.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Which register server a workstation reaches, configured outside the programs: an INI file
// (SettingsFile.h) with a section [server] holding address=HOST:PORT (or several,
// comma-separated), ca=, certificate= and key= (PEM files; a relative path is taken from the
// file's own folder). A key of another name there or before any section, one given twice, an
// empty one, or a line of another shape is told with the file and line; other sections are
// left to other readers. With no such file the programs work on this machine's own register.
namespace nakazy::remote {

struct ServerAddress
{
    std::string host; // a name, an IPv4 address, or an IPv6 address without its brackets
    std::uint16_t port = 0;
};

// "HOST:PORT" or "[IPv6]:PORT"; nullopt when it is neither or the port is not 1 to 65535
// (or 0, with `portZero`: a port to listen on that the system picks).
std::optional<ServerAddress> parseServerAddress(const std::string& text, bool portZero = false);

// "HOST:PORT", brackets round an IPv6 address.
std::string addressText(const ServerAddress& address);

struct ServerSettings
{
    ServerAddress address; // the first of the addresses
    TlsFiles tls;
    // The others (`address = primary:port, standby:port`): a register kept on two hosts. A
    // new connection goes to the first that answers as the primary, or to one that answers.
    std::vector<ServerAddress> otherAddresses = {};
};

struct ServerConfig
{
    std::string file;                       // the file that configures a server
    std::optional<ServerSettings> settings; // what it says, when it could be read
    std::string report;                     // why not, for the clerk (Ukrainian)
};

// Where the configuration is looked for, first found wins: the file NAKAZY_SERVER_CONF names
// (which must then exist), $XDG_CONFIG_HOME/nakazy/server.conf ($HOME/.config when that is
// unset or not absolute), /etc/nakazy/server.conf. `environment` reads a variable (nullptr
// when unset).
struct ConfigCandidate
{
    std::string file;
    bool mustExist = false;
};
std::vector<ConfigCandidate>
serverConfigCandidates(const std::function<const char*(const char*)>& environment);

// The configuration of this process's environment; nullopt when no file configures a server.
std::optional<ServerConfig> findServerConfig();
std::optional<ServerConfig> findServerConfig(const std::vector<ConfigCandidate>& candidates);

// Reads one configuration file.
ServerConfig readServerConfig(const std::string& file);

} // namespace nakazy::remote
