/*
 * Turns the command line, and the settings file it may name, into one set of server options or a
 * message about what is wrong. Both sources are first gathered in a single map from option name to
 * value and place, and only then converted, so a value meets the same checks wherever it was
 * given. The command line goes in first and the file fills the gaps, which gives the command line
 * its precedence. The first problem met ends the parse, and no partly filled options are handed
 * out.
 */
#include "ServerOptions.h"

#include "RemoteEngine.h"
#include "ReplicationOptions.h"
#include "ServerConfig.h"
#include "SettingsFile.h"

#include <cstdlib>
#include <map>
#include <optional>

namespace nakazy::remote {

namespace {

std::optional<long> positiveNumber(const std::string& text, long most)
{
    // At most nine digits, so the value fits even a 32-bit long and strtol cannot overflow. Signs,
    // spaces and an empty text are refused here too, as strtol would let them through.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long number = std::strtol(text.c_str(), nullptr, 10);
    // Both ends are inclusive: with `most` 3600, "3600" passes while "0" and "3601" do not.
    if (number < 1 || number > most)
        return std::nullopt;
    return number;
}

// The setting a limit's option names, or nullptr.
int* connectionLimit(ListenerSettings& listener, const std::string& name)
{
    if (name == "--max-connections")
        return &listener.maxConnections;
    if (name == "--max-per-address")
        return &listener.maxPerAddress;
    if (name == "--max-pending")
        return &listener.maxPending;
    // Lets the chain in optionsFrom go on to the names it tests after the limits.
    return nullptr;
}

// The listener ends a run the workstation no longer waits for.
static_assert(ListenerSettings{}.runLimit > RemoteEngine::kRunDeadline);

// An option's value and where it was given: "" for the command line, else FILE:LINE.
struct GivenOption
{
    std::string value;
    std::string place;
};
using GivenOptions = std::map<std::string, GivenOption>;

// Pairs names with values without knowing which names exist: an unknown option gets through here
// and is refused by optionsFrom.
std::variant<GivenOptions, OptionsError>
commandLineOptions(const std::vector<std::string>& arguments)
{
    GivenOptions given;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        std::string name = arguments[k];
        std::string value;
        // parseServerOptions answers these when they are the only argument, so meeting one here
        // means that something else was given beside it.
        if (name == "--help" || name == "-h" || name == "--version")
            return OptionsError{"Параметр " + name + " вживається без інших."};
        if (const auto equals = name.find('=');
            name.starts_with("--") && equals != std::string::npos) {
            // The split is at the first "=", so `--key=a=b` gives "a=b" and `--crl=` gives an
            // empty value, which is left for later checks to judge.
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        } else if (k + 1 < arguments.size()) {
            // The next argument is taken whatever it looks like: in `--ca --cert x` the value of
            // --ca is "--cert", and "x" is then read as a name. Advancing k keeps the value from
            // being read as an option itself.
            value = arguments[++k];
        } else {
            return OptionsError{"Параметр " + name + " потребує значення."};
        }
        // Tested after the split, so `--ca=a --ca b` counts as a repeat as well.
        if (given.contains(name))
            return OptionsError{"Параметр " + name + " вказано двічі."};
        given[name] = {value, ""};
    }
    return given;
}

// The settings of `file` for every option the command line did not give: `name = value` is
// `--name value`, so each option is a setting as soon as it exists.
std::optional<OptionsError> addSettingsFile(GivenOptions& given, const std::string& file)
{
    const SettingsFileContents contents = readSettingsFile(file);
    if (const auto* error = std::get_if<SettingsFileError>(&contents))
        return OptionsError{error->message};
    for (const Setting& setting : std::get<std::vector<Setting>>(contents)) {
        const std::string place = placeOf(file, setting.line);
        // A "config" line would otherwise vanish without a word, since --config is already in the
        // map and try_emplace keeps what is there.
        if (setting.name == "config" || setting.name == "help" || setting.name == "version")
            return OptionsError{place + ": «" + setting.name +
                                "» задають лише в командному рядку."};
        // An entry already present is left as it is, so a file value that the command line
        // overrides never reaches the checks in optionsFrom.
        given.try_emplace("--" + setting.name, GivenOption{setting.value, place});
    }
    return std::nullopt;
}

// The map is walked in name order, not in the order given: with both `--lock-wait 0` and
// `--backup-keep 0` it is --backup-keep that is reported.
ParsedOptions optionsFrom(const GivenOptions& given)
{
    ServerOptions options;
    for (const auto& [name, option] : given) {
        const std::string& value = option.value;
        // Puts FILE:LINE before the message for a value from the settings file; one from the
        // command line has no place to name.
        const auto refused = [&option](const std::string& message) {
            return OptionsError{option.place.empty() ? message : option.place + ": " + message};
        };
        if (name == "--config") {
            // Already used by parseServerOptions; without this branch it would end up among the
            // unknown options.
            continue;
        } else if (name == "--listen") {
            const auto listen = parseServerAddress(value, true);
            if (!listen)
                return refused("«" + value + "» після --listen не має вигляду HOST:PORT.");
            options.listener.host = listen->host;
            options.listener.port = listen->port;
        } else if (name == "--ca") {
            // The TLS paths are only stored here, not opened.
            options.connection.tls.ca = value;
        } else if (name == "--cert") {
            options.connection.tls.certificate = value;
        } else if (name == "--key") {
            options.connection.tls.key = value;
        } else if (name == "--crl") {
            if (value.empty())
                return refused("Параметр --crl потребує файлу.");
            options.crlFile = value;
        } else if (name == "--register") {
            if (value.empty())
                return refused("Параметр --register потребує теки.");
            options.registerFolder = value;
        } else if (int* limit = connectionLimit(options.listener, name)) {
            // One branch serves all the connection limits. The ceiling fits an int, so the cast
            // loses nothing.
            const auto number = positiveNumber(value, 100000);
            if (!number)
                return refused("«" + value + "» після " + name + " - не число від 1 до 100000.");
            *limit = static_cast<int>(*number);
        } else if (name == "--backup-keep") {
            const auto number = positiveNumber(value, 3650);
            if (!number)
                return refused("«" + value + "» після --backup-keep - не число від 1 до 3650.");
            options.backupKeep = static_cast<int>(*number);
        } else if (name == "--idle-timeout") {
            // The ceiling is a week, 604800 seconds, well within the nine digits positiveNumber
            // accepts.
            const auto number = positiveNumber(value, 7 * 24 * 3600);
            if (!number)
                return refused("«" + value + "» після --idle-timeout - не кількість секунд.");
            options.connection.idleTimeout = std::chrono::seconds(*number);
        } else if (name == "--save-wait") {
            const auto number = positiveNumber(value, 3600);
            if (!number)
                return refused("«" + value + "» після --save-wait - не кількість секунд.");
            options.connection.saveWait = std::chrono::seconds(*number);
        } else if (name == "--lock-wait") {
            const auto number = positiveNumber(value, 3600);
            if (!number)
                return refused("«" + value + "» після --lock-wait - не кількість секунд.");
            options.lockWait = std::chrono::seconds(*number);
        } else if (!isReplicationOption(name)) {
            // A replication option passes this chain untouched and is handed on with the whole map
            // below.
            return refused("Невідомий параметр «" + name + "».");
        }
    }
    // Needed options are looked for only after the loop, so a bad value is reported before a
    // missing option. When a settings file was named, the message says that it was searched too.
    const auto config = given.find("--config");
    for (const char* needed : {"--listen", "--ca", "--cert", "--key"})
        if (!given.contains(needed))
            return OptionsError{std::string("Не вказано параметр ") + needed +
                                (config == given.end() ? "."
                                                       : " ні в командному рядку, ні в " +
                                                             config->second.value + ".")};
    // Only the values are passed on, so the replication parsers do not learn which file line an
    // option came from.
    std::map<std::string, std::string> values;
    for (const auto& [name, option] : given)
        values[name] = option.value;
    std::string problem;
    options.replication = replicationOptions(values, problem);
    // Both calls report through `problem`, where an empty text means success. The pair link is
    // parsed only when replication is set and brought no problem.
    if (options.replication && problem.empty())
        options.pairLink = pairLinkOptions(values, problem);
    if (!problem.empty())
        return OptionsError{problem};
    return options;
}

} // namespace

// The defaults in brackets are plain text, as are the option names: a changed default or a new
// option has to be written here by hand. The replication part is spliced in between the two
// literals.
std::string serverUsage()
{
    return "Використання: " + std::string(kServerUsageLine) + R"(
                            [--crl FILE] [--max-connections N] [--max-per-address N]
                            [--max-pending N] [--idle-timeout СЕКУНДИ] [--save-wait СЕКУНДИ]
                            [--lock-wait СЕКУНДИ] [--backup-keep N]
       nakazy-server --config FILE [ПАРАМЕТРИ]
       nakazy-server --help | --version

Надає реєстр наказів робочим місцям через TLS 1.3 із сертифікатами обох сторін:
обслуговується лише робоче місце, сертифікат якого підписав центр сертифікації
установи (--ca), і виконуються лише вирази самого реєстру.

  --config FILE            файл налаштувань: рядок «назва = значення» задає те саме,
                           що параметр --назва значення (# на початку рядка -
                           коментар); параметр командного рядка важить більше
                           за налаштування у файлі
  --listen HOST:PORT       адреса й порт, на яких приймати з'єднання ([::1]:PORT
                           для IPv6; порт 0 - будь-який вільний)
  --ca FILE                сертифікат центру сертифікації установи (PEM)
  --cert FILE              сертифікат цього сервера (PEM)
  --key FILE               закритий ключ сервера (PEM, доступний лише власникові)
  --crl FILE               список відкликаних сертифікатів центру (PEM, nakazy-certs
                           crl): робоче місце з відкликаним сертифікатом не
                           обслуговується; SIGHUP перечитує його, не розриваючи
                           інших з'єднань
  --register FOLDER        тека реєстру, створюється за першого використання; без
                           неї - реєстр, який називає gtmgbldir, інакше власний
                           реєстр користувача
  --max-connections N      скільки з'єднань обслуговувати водночас (64)
  --max-per-address N      скільки з'єднань з однієї адреси водночас (16)
  --max-pending N          скільки з'єднань водночас чекають на перевірку
                           сертифіката (32); за межею першим закривається
                           найстаріше з адреси, що має їх найбільше
  --idle-timeout СЕКУНДИ   з'єднання без запитів стільки часу закривається (300)
  --save-wait СЕКУНДИ      скільки збереження, що записало поле 0, тримає наказ
                           замкненим для інших, чекаючи свого наступного запису (30)
  --backup-keep N          скільки щоденних резервних копій реєстру зберігає
                           nakazy-backup.timer (14); сервер лише перевіряє число
  --lock-wait СЕКУНДИ      скільки чекати на старті теки реєстру, яку замкнув інший
                           процес (відновлення, копіювання), перш ніж здатися (30)
  --help, -h               ця довідка
  --version                версія програми
)" + std::string(kReplicationUsage) +
           R"(
Служба systemd читає /etc/nakazy/nakazy-server.conf.

Кожне з'єднання обслуговує окремий процес. Журнал (стандартний потік помилок)
має рядок на кожне з'єднання: адреса, суб'єкт сертифіката, час, виконані й
відхилені запити. SIGTERM зупиняє сервер і процеси з'єднань. Робоче місце
обслуговується лише із сертифікатом кінцевого суб'єкта (не центру) з
призначенням clientAuth і непорожнім суб'єктом без керівних знаків.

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
    auto commandLine = commandLineOptions(arguments);
    if (auto* error = std::get_if<OptionsError>(&commandLine))
        return std::move(*error);
    // A reference into `commandLine`, so the file's settings join the same map that optionsFrom
    // then reads.
    GivenOptions& given = std::get<GivenOptions>(commandLine);
    if (const auto config = given.find("--config"); config != given.end()) {
        if (config->second.value.empty())
            return OptionsError{"Параметр --config потребує файлу."};
        // The file name passed here lives inside the map being filled; that holds because
        // inserting into a std::map leaves its existing elements in place.
        if (auto error = addSettingsFile(given, config->second.value))
            return std::move(*error);
    }
    return optionsFrom(given);
}

} // namespace nakazy::remote
