#include "ServerOptions.h"

#include "ServerConfig.h"

#include <cstdlib>
#include <map>
#include <optional>

namespace nakazy::remote {

namespace {

std::optional<long> positiveNumber(const std::string& text, long most)
{
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long number = std::strtol(text.c_str(), nullptr, 10);
    if (number < 1 || number > most)
        return std::nullopt;
    return number;
}

} // namespace

std::string serverUsage()
{
    return "usage: nakazy-server --listen HOST:PORT --ca FILE --cert FILE --key FILE\n"
           "                     [--register FOLDER] [--max-connections N]\n"
           "                     [--max-per-address N] [--idle-timeout SECONDS]\n"
           "       nakazy-server --help | --version\n"
           "\n"
           "Serves the register of orders to workstations over TLS 1.3 with mutual\n"
           "certificates: only a workstation whose certificate the office authority (--ca)\n"
           "signed is served, and only the register's own expressions run.\n"
           "\n"
           "  --listen HOST:PORT     address and port to accept connections on ([::1]:PORT\n"
           "                         for IPv6; port 0 picks a free one)\n"
           "  --ca FILE              the office authority's certificate (PEM)\n"
           "  --cert FILE            this server's certificate (PEM)\n"
           "  --key FILE             this server's private key (PEM, readable by its owner\n"
           "                         only)\n"
           "  --register FOLDER      the register's folder, made on first use; without it\n"
           "                         the register gtmgbldir names, else the user's own\n"
           "  --max-connections N    connections served at once (64)\n"
           "  --max-per-address N    connections served at once from one address (16)\n"
           "  --idle-timeout SECONDS a connection with no request for this long is closed\n"
           "                         (300)\n"
           "\n"
           "Each connection is served by a process of its own. The log (standard error)\n"
           "has a line per connection: peer, certificate subject, time, runs, refusals.\n"
           "SIGTERM stops the server and the connections' processes.\n";
}

ParsedOptions parseServerOptions(const std::vector<std::string>& arguments)
{
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h"))
        return ShowHelp{};
    if (arguments.size() == 1 && arguments[0] == "--version")
        return ShowVersion{};
    std::map<std::string, std::string> given;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        std::string name = arguments[k];
        std::string value;
        if (name == "--help" || name == "-h" || name == "--version")
            return OptionsError{name + " stands alone"};
        if (const auto equals = name.find('=');
            name.starts_with("--") && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        } else if (k + 1 < arguments.size()) {
            value = arguments[++k];
        } else {
            return OptionsError{"option " + name + " needs a value"};
        }
        if (given.contains(name))
            return OptionsError{"option " + name + " is given twice"};
        given[name] = value;
    }

    ServerOptions options;
    for (const auto& [name, value] : given) {
        if (name == "--listen") {
            const auto listen = parseServerAddress(value, true);
            if (!listen)
                return OptionsError{"--listen " + value + " is not HOST:PORT"};
            options.listener.host = listen->host;
            options.listener.port = listen->port;
        } else if (name == "--ca") {
            options.connection.tls.ca = value;
        } else if (name == "--cert") {
            options.connection.tls.certificate = value;
        } else if (name == "--key") {
            options.connection.tls.key = value;
        } else if (name == "--register") {
            options.registerFolder = value;
        } else if (name == "--max-connections" || name == "--max-per-address") {
            const auto number = positiveNumber(value, 100000);
            if (!number)
                return OptionsError{name + " " + value + " is not a number from 1 to 100000"};
            (name == "--max-connections" ? options.listener.maxConnections
                                         : options.listener.maxPerAddress) =
                static_cast<int>(*number);
        } else if (name == "--idle-timeout") {
            const auto number = positiveNumber(value, 7 * 24 * 3600);
            if (!number)
                return OptionsError{"--idle-timeout " + value + " is not a number of seconds"};
            options.connection.idleTimeout = std::chrono::seconds(*number);
        } else {
            return OptionsError{"unknown option " + name};
        }
    }
    for (const char* needed : {"--listen", "--ca", "--cert", "--key"})
        if (!given.contains(needed))
            return OptionsError{std::string("option ") + needed + " is missing"};
    if (given.contains("--register") && options.registerFolder.empty())
        return OptionsError{"--register needs a folder"};
    return options;
}

} // namespace nakazy::remote
