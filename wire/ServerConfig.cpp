/*
 * Finds a workstation's configuration file and turns its [server] section into addresses and
 * certificate paths. findServerConfig hands the first candidate that exists to readServerConfig,
 * which checks the file's shape, then whose file it is, each setting, the missing keys, and last
 * the addresses. The first fault ends the reading with a ServerConfig that holds a report and no
 * settings, so a caller can tell a broken file from none at all, which is nullopt.
 */
#include "ServerConfig.h"

#include "SettingsFile.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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
        // With no comma left the count is npos less start, which substr cuts to the end of the
        // text. "a:1,,b:2" gives "a:1", "" and "b:2"; text without a comma gives one part, so the
        // result is never empty.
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
    // For /etc/nakazy/server.conf, "ca.pem" becomes /etc/nakazy/ca.pem and "../tls/ca.pem" becomes
    // /etc/tls/ca.pem. The path is worked out as text, so nothing need exist there, and a relative
    // `file` leaves the result relative.
    return (std::filesystem::path(file).parent_path() / given).lexically_normal().string();
}

// A setting of nakazy-server's own settings file that no workstation's file has.
bool isServersOwnSetting(const std::string& key)
{
    return key == "listen" || key == "register" || key == "cert";
}

// nakazy-server's settings named where a workstation's are looked for: no [server] section,
// and one of the server's own settings.
bool isServersOwnFile(const std::vector<Setting>& settings)
{
    // A bare [server] line leaves no Setting behind, so the section counts only once a setting
    // stands under it.
    const auto inSection = [](const Setting& s) { return s.section == kSection; };
    const auto servers = [](const Setting& s) {
        return s.section.empty() && isServersOwnSetting(s.name);
    };
    return std::none_of(settings.begin(), settings.end(), inSection) &&
           std::any_of(settings.begin(), settings.end(), servers);
}

std::string lineReport(const std::string& file, int line, const std::string& what)
{
    return "У файлі налаштувань сервера реєстру " + file + " рядок " + std::to_string(line) + ": " +
           what;
}

std::string unreadableReport(const std::string& file, const SettingsFileError& error)
{
    switch (error.kind) {
    case SettingsFileError::Kind::Unreadable:
        return "Не вдалося прочитати файл налаштувань сервера реєстру " + file + ": " + error.what;
    case SettingsFileError::Kind::NotASetting:
        return "У файлі налаштувань сервера реєстру " + file + " рядок " +
               std::to_string(error.line) + " не має вигляду «ключ=значення»";
    case SettingsFileError::Kind::GivenTwice:
        break;
    }
    return lineReport(file, error.line,
                      "ключ " + error.name + "= уже задано в рядку " +
                          std::to_string(error.earlier));
}

// What is wrong with a setting of the [server] section or before any section, "" when nothing.
std::string settingFault(const Setting& setting)
{
    if (setting.section.empty())
        return "ключ " + setting.name + "= стоїть поза розділом [server]";
    if (std::find(std::begin(kKeys), std::end(kKeys), setting.name) == std::end(kKeys))
        return "невідомий ключ " + setting.name +
               "= (розділ [server] має ключі address=, ca=, certificate= і key=)";
    if (setting.value.empty())
        return "ключ " + setting.name + "= без значення";
    return {};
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
        // "[::1]:7000" has its "]" at 4 and the ":" at 5, which gives the host "::1" and the port
        // "7000". The size is tested before text[close + 1] is read.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        // A second colon, as in "::1:7000", is refused: without brackets nothing tells where the
        // port begins.
        if (colon == std::string::npos || text.find(':') != colon)
            return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // Digits alone shut out the sign and blanks strtol would take, and at most five of them keep
    // the number within a long: 99999 still reaches the range test below.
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
    // parseServerAddress lets a colon into a host only from brackets, so the text of an address it
    // gave reads back as the same address.
    const bool ipv6 = address.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

std::vector<ConfigCandidate>
serverConfigCandidates(const std::function<const char*(const char*)>& environment)
{
    std::vector<ConfigCandidate> candidates;
    // An empty variable counts as unset. A named file is the sole candidate: the usual places are
    // not tried after it.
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
        // Existing is enough to win: a file with a fault is reported, and no later candidate
        // stands in for it.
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
    const SettingsFileContents contents = readSettingsFile(file, SettingsShape::Sections);
    if (const auto* error = std::get_if<SettingsFileError>(&contents))
        return failed(file, unreadableReport(file, *error));
    const std::vector<Setting>& settings = std::get<std::vector<Setting>>(contents);
    // Tested before the settings are judged one by one, which would report no more than a key
    // outside the section.
    if (isServersOwnFile(settings))
        return failed(file, "Файл " + file + " - налаштування самого сервера реєстру " +
                                "(nakazy-server), а не робочого місця, яке до нього звертається: " +
                                "його розділ [server] має ключі address=, ca=, certificate= і " +
                                "key=. Щоб працювати з реєстром сервера на його машині: " +
                                "nakazy-cli --server-config " + file + " КОМАНДА");
    std::map<std::string, const Setting*> values;
    for (const Setting& setting : settings) {
        // A setting before any section goes through here, to be refused by settingFault.
        if (!setting.section.empty() && setting.section != kSection)
            continue; // another section is another reader's
        if (const std::string fault = settingFault(setting); !fault.empty())
            return failed(file, lineReport(file, setting.line, fault));
        // Points into `settings`, which stays unchanged until the return. readSettingsFile refuses
        // a name given twice in a section, so nothing is overwritten.
        values[setting.name] = &setting;
    }
    // Empty values are refused above, so a key's presence is enough. From here on a lookup of any
    // of the four finds its setting, never a null pointer.
    for (const char* key : kKeys)
        if (!values.contains(key))
            return failed(file, "У файлі налаштувань сервера реєстру " + file +
                                    " розділ [server] не має ключа " + key + "=");
    std::vector<ServerAddress> addresses;
    for (const std::string& text : commaSeparated(values["address"]->value)) {
        const auto address = parseServerAddress(text);
        if (!address)
            return failed(file, lineReport(file, values["address"]->line,
                                           "адреса «" + text + "» не має вигляду ВУЗОЛ:ПОРТ"));
        addresses.push_back(*address);
    }
    // commaSeparated gives at least one part and each has parsed, so front() exists. "a:7000,
    // b:7000" makes a the address and b the only other one.
    ServerSettings read{addresses.front(),
                        {fromFolderOf(file, values["ca"]->value),
                         fromFolderOf(file, values["certificate"]->value),
                         fromFolderOf(file, values["key"]->value)},
                        {addresses.begin() + 1, addresses.end()}};
    return ServerConfig{file, read, ""};
}

} // namespace nakazy::remote
