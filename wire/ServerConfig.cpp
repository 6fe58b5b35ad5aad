#include "ServerConfig.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace nakazy::remote {

namespace {

constexpr const char* kSection = "server";
constexpr const char* kKeys[] = {"address", "ca", "certificate", "key"};

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The parts of a list "a, b, c", each trimmed (an empty part stays, and is no address).
std::vector<std::string> commaSeparated(const std::string& text)
{
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(trimmed(text.substr(start, comma - start)));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

bool isAbsolute(const char* path)
{
    return path && path[0] == '/';
}

std::string fromFolderOf(const std::string& file, const std::string& path)
{
    const std::filesystem::path given(path);
    if (given.is_absolute())
        return path;
    return (std::filesystem::path(file).parent_path() / given).lexically_normal().string();
}

// A setting of nakazy-server's own settings file that no workstation's file has.
bool isServersOwnSetting(const std::string& key)
{
    return key == "listen" || key == "register" || key == "cert";
}

ServerConfig failed(const std::string& file, std::string report)
{
    return ServerConfig{file, std::nullopt, std::move(report)};
}

} // namespace

std::optional<ServerAddress> parseServerAddress(const std::string& text, bool portZero)
{
    std::string host;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon)
            return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty() || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long number = std::strtol(port.c_str(), nullptr, 10);
    if (number < (portZero ? 0 : 1) || number > 65535)
        return std::nullopt;
    return ServerAddress{host, static_cast<std::uint16_t>(number)};
}

std::string addressText(const ServerAddress& address)
{
    const bool ipv6 = address.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

std::vector<ConfigCandidate>
serverConfigCandidates(const std::function<const char*(const char*)>& environment)
{
    std::vector<ConfigCandidate> candidates;
    if (const char* named = environment("NAKAZY_SERVER_CONF"); named && *named)
        return {{named, true}};
    const char* configHome = environment("XDG_CONFIG_HOME");
    const char* home = environment("HOME");
    if (isAbsolute(configHome))
        candidates.push_back({std::string(configHome) + "/nakazy/server.conf"});
    else if (isAbsolute(home))
        candidates.push_back({std::string(home) + "/.config/nakazy/server.conf"});
    candidates.push_back({"/etc/nakazy/server.conf"});
    return candidates;
}

std::optional<ServerConfig> findServerConfig()
{
    return findServerConfig(
        serverConfigCandidates([](const char* name) { return std::getenv(name); }));
}

std::optional<ServerConfig> findServerConfig(const std::vector<ConfigCandidate>& candidates)
{
    for (const ConfigCandidate& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::exists(candidate.file, error))
            return readServerConfig(candidate.file);
        if (candidate.mustExist)
            return failed(candidate.file, "Файл налаштувань сервера реєстру " + candidate.file +
                                              ", який називає NAKAZY_SERVER_CONF, не знайдено");
    }
    return std::nullopt;
}

ServerConfig readServerConfig(const std::string& file)
{
    std::ifstream in(file);
    if (!in)
        return failed(file, "Не вдалося прочитати файл налаштувань сервера реєстру " + file);
    std::map<std::string, std::string> values;
    std::string section;
    bool sawServerSection = false;
    bool serverOwnKey = false;
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        line = trimmed(line);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = trimmed(line.substr(1, line.size() - 2));
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            return failed(file, "У файлі налаштувань сервера реєстру " + file + " рядок " +
                                    std::to_string(lineNumber) + " не має вигляду «ключ=значення»");
        const std::string key = trimmed(line.substr(0, equals));
        if (section == kSection)
            values[key] = trimmed(line.substr(equals + 1));
        sawServerSection = sawServerSection || section == kSection;
        serverOwnKey = serverOwnKey || (section.empty() && isServersOwnSetting(key));
    }
    if (!sawServerSection && serverOwnKey)
        return failed(file, "Файл " + file + " - налаштування самого сервера реєстру " +
                                "(nakazy-server), а не робочого місця, яке до нього звертається: " +
                                "його розділ [server] має ключі address=, ca=, certificate= і " +
                                "key=. Щоб працювати з реєстром сервера на його машині: " +
                                "nakazy-cli --server-config " + file + " КОМАНДА");
    for (const char* key : kKeys)
        if (values[key].empty())
            return failed(file, "У файлі налаштувань сервера реєстру " + file +
                                    " розділ [server] не має ключа " + key + "=");
    std::vector<ServerAddress> addresses;
    for (const std::string& text : commaSeparated(values["address"])) {
        const auto address = parseServerAddress(text);
        if (!address)
            return failed(file, "У файлі налаштувань сервера реєстру " + file + " адреса «" + text +
                                    "» не має вигляду ВУЗОЛ:ПОРТ");
        addresses.push_back(*address);
    }
    ServerSettings settings{addresses.front(),
                            {fromFolderOf(file, values["ca"]),
                             fromFolderOf(file, values["certificate"]),
                             fromFolderOf(file, values["key"])},
                            {addresses.begin() + 1, addresses.end()}};
    return ServerConfig{file, settings, ""};
}

} // namespace nakazy::remote
