#include "ServerOptions.h"

#include "ReplicationOptions.h"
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
    return "Використання: " + std::string(kServerUsageLine) + R"(
                            [--max-connections N] [--max-per-address N]
                            [--idle-timeout СЕКУНДИ]
       nakazy-server --help | --version

Надає реєстр наказів робочим місцям через TLS 1.3 із сертифікатами обох сторін:
обслуговується лише робоче місце, сертифікат якого підписав центр сертифікації
установи (--ca), і виконуються лише вирази самого реєстру.

  --listen HOST:PORT       адреса й порт, на яких приймати з'єднання ([::1]:PORT
                           для IPv6; порт 0 - будь-який вільний)
  --ca FILE                сертифікат центру сертифікації установи (PEM)
  --cert FILE              сертифікат цього сервера (PEM)
  --key FILE               закритий ключ сервера (PEM, доступний лише власникові)
  --register FOLDER        тека реєстру, створюється за першого використання; без
                           неї - реєстр, який називає gtmgbldir, інакше власний
                           реєстр користувача
  --max-connections N      скільки з'єднань обслуговувати водночас (64)
  --max-per-address N      скільки з'єднань з однієї адреси водночас (16)
  --idle-timeout СЕКУНДИ   з'єднання без запитів стільки часу закривається (300)
  --help, -h               ця довідка
  --version                версія програми
)" + std::string(kReplicationUsage) +
           R"(
Кожне з'єднання обслуговує окремий процес. Журнал (стандартний потік помилок)
має рядок на кожне з'єднання: адреса, суб'єкт сертифіката, час, виконані й
відхилені запити. SIGTERM зупиняє сервер і процеси з'єднань.

Коди виходу:
  0  сервер зупинено сигналом
  2  помилка використання, непридатні файли TLS чи реєстр
)";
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
            return OptionsError{"Параметр " + name + " вживається без інших."};
        if (const auto equals = name.find('=');
            name.starts_with("--") && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        } else if (k + 1 < arguments.size()) {
            value = arguments[++k];
        } else {
            return OptionsError{"Параметр " + name + " потребує значення."};
        }
        if (given.contains(name))
            return OptionsError{"Параметр " + name + " вказано двічі."};
        given[name] = value;
    }

    ServerOptions options;
    for (const auto& [name, value] : given) {
        if (name == "--listen") {
            const auto listen = parseServerAddress(value, true);
            if (!listen)
                return OptionsError{"«" + value + "» після --listen не має вигляду HOST:PORT."};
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
                return OptionsError{"«" + value + "» після " + name +
                                    " - не число від 1 до 100000."};
            (name == "--max-connections" ? options.listener.maxConnections
                                         : options.listener.maxPerAddress) =
                static_cast<int>(*number);
        } else if (name == "--idle-timeout") {
            const auto number = positiveNumber(value, 7 * 24 * 3600);
            if (!number)
                return OptionsError{"«" + value + "» після --idle-timeout - не кількість секунд."};
            options.connection.idleTimeout = std::chrono::seconds(*number);
        } else if (!isReplicationOption(name)) {
            return OptionsError{"Невідомий параметр «" + name + "»."};
        }
    }
    for (const char* needed : {"--listen", "--ca", "--cert", "--key"})
        if (!given.contains(needed))
            return OptionsError{std::string("Не вказано параметр ") + needed + "."};
    if (given.contains("--register") && options.registerFolder.empty())
        return OptionsError{"Параметр --register потребує теки."};
    std::string problem;
    options.replication = replicationOptions(given, problem);
    if (!problem.empty())
        return OptionsError{problem};
    return options;
}

} // namespace nakazy::remote
