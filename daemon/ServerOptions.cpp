/*
 * Turns nakazy-server's command line and settings file into a ServerOptions, a request for help or
 * the version, or an error text. Both sources are gathered into one options::CommandLine against a
 * shared option table, and kSettings then leads from each name to the function that checks the
 * value and stores it. parseServerOptions goes on to demand the options a server cannot start
 * without and to read the pair's; readServerSettingsFile checks a file by itself and makes no such
 * demand. Failures come up as a Status and leave as an OptionsError.
 */
#include "ServerOptions.h"

#include "remote/RemoteEngine.h"
#include "replication/ReplicationOptions.h"
#include "wire/CommandLine.h"
#include "wire/ServerConfig.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace nakazy::remote {

namespace {

// The listener ends a run the workstation no longer waits for.
static_assert(kRunLimit > RemoteEngine::kRunDeadline);

// Takes digits alone, so a sign, a space or a unit after the number is refused. Nine digits at
// most keep strtol from overflowing even where long has 32 bits: 999999999 is below 2147483647.
// Leading zeros pass ("007" gives 7), while "0" fails the range check.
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

Status listen(const std::string& value, ServerOptions& options)
{
    const auto address = parseServerAddress(value, true);
    if (!address)
        return Status::failed("«" + value + "» після --listen не має вигляду HOST:PORT.");
    // Host and port are stored together, once the whole address has parsed; a bad value leaves the
    // options as they were.
    options.listener.host = address->host;
    options.listener.port = address->port;
    return Status::done();
}

// `what` names the missing thing in the genitive, as it is put after "потребує": an empty --crl is
// told as "Параметр --crl потребує файлу."
Status nonEmpty(const std::string& value, const char* option, const char* what, std::string& into)
{
    if (value.empty())
        return Status::failed(std::string("Параметр ") + option + " потребує " + what + ".");
    into = value;
    return Status::done();
}

// A number from 1 to `most`; `words` say what it must be when it is not.
template <typename Into>
Status number(const std::string& value, const char* option, long most, const char* words,
              Into& into)
{
    const auto given = positiveNumber(value, most);
    if (!given)
        return Status::failed("«" + value + "» після " + option + " - " + words + ".");
    // The cast is made after the range check, so it keeps the value as long as the caller's `most`
    // fits in Into. On failure `into` is untouched and holds its default.
    into = static_cast<Into>(*given);
    return Status::done();
}

Status connectionLimit(const std::string& value, const char* option, int& into)
{
    // The upper limit stands here twice, as a number and in the words of the report; change both
    // together.
    return number(value, option, 100000, "не число від 1 до 100000", into);
}

// Reads a count of whole seconds, from 1 to `most`. As 0 is refused, a wait cannot be switched off
// this way. A finer Duration converts in the assignment: "30" becomes 30000 in a field of
// milliseconds.
template <typename Duration>
Status seconds(const std::string& value, const char* option, long most, Duration& into)
{
    long count = 0;
    Status status = number(value, option, most, "не кількість секунд", count);
    if (status)
        into = std::chrono::seconds(count);
    return status;
}

// nakazy-server's own settings, each the option of its name; a pair's are in ReplicationOptions.
struct ServerSetting
{
    const char* name;
    // A plain function pointer, so the lambdas of the table can capture nothing; each one names
    // its own option for the reports.
    Status (*apply)(const std::string& value, ServerOptions& options);
};

// Names stand without dashes, as optionTable and settingNamed use them; the "--" spellings inside
// the lambdas serve the reports only. A new row is enough to make an option known on the command
// line and in the settings file, but its help text has to be added to serverUsage by hand.
const ServerSetting kSettings[] = {
    {"listen", listen},
    {"ca",
     [](const std::string& v, ServerOptions& o) {
         o.connection.tls.ca = v;
         return Status::done();
     }},
    {"cert",
     [](const std::string& v, ServerOptions& o) {
         o.connection.tls.certificate = v;
         return Status::done();
     }},
    {"key",
     [](const std::string& v, ServerOptions& o) {
         o.connection.tls.key = v;
         return Status::done();
     }},
    {"crl", [](const std::string& v,
               ServerOptions& o) { return nonEmpty(v, "--crl", "файлу", o.crlFile); }},
    {"register",
     [](const std::string& v, ServerOptions& o) {
         return nonEmpty(v, "--register", "теки", o.registerFolder);
     }},
    {"max-connections",
     [](const std::string& v, ServerOptions& o) {
         return connectionLimit(v, "--max-connections", o.listener.maxConnections);
     }},
    {"max-per-address",
     [](const std::string& v, ServerOptions& o) {
         return connectionLimit(v, "--max-per-address", o.listener.maxPerAddress);
     }},
    {"max-per-certificate",
     [](const std::string& v, ServerOptions& o) {
         return connectionLimit(v, "--max-per-certificate", o.listener.maxPerCertificate);
     }},
    {"max-pending",
     [](const std::string& v, ServerOptions& o) {
         return connectionLimit(v, "--max-pending", o.listener.maxPending);
     }},
    {"idle-timeout",
     [](const std::string& v, ServerOptions& o) {
         // At most a week: 7 * 24 * 3600 = 604800 seconds, well within the nine digits
         // positiveNumber takes.
         return seconds(v, "--idle-timeout", 7 * 24 * 3600, o.connection.idleTimeout);
     }},
    {"save-wait",
     [](const std::string& v, ServerOptions& o) {
         return seconds(v, "--save-wait", 3600, o.connection.saveWait);
     }},
    {"lock-wait", [](const std::string& v,
                     ServerOptions& o) { return seconds(v, "--lock-wait", 3600, o.lockWait); }},
    {"backup-keep",
     [](const std::string& v, ServerOptions& o) {
         return number(v, "--backup-keep", 3650, "не число від 1 до 3650", o.backupKeep);
     }},
};

// Gives nullptr for a name that is not the server's own setting, such as config or a pair's
// option; the callers rely on this to tell the two kinds apart.
const ServerSetting* settingNamed(const std::string& name)
{
    const auto found = std::find_if(std::begin(kSettings), std::end(kSettings),
                                    [&name](const ServerSetting& s) { return name == s.name; });
    return found == std::end(kSettings) ? nullptr : found;
}

// Every option of the command line: --config, --help and --version, the server's settings and
// a pair's.
std::span<const options::Option> optionTable()
{
    // Built at the first call and static, because the span returned only views the vector: a local
    // one would be gone by the time the caller read it.
    static const std::vector<options::Option> table = [] {
        std::vector<options::Option> list{
            {"config", true, 0, true}, {"help", false, 'h'}, {"version"}};
        for (const ServerSetting& setting : kSettings)
            list.push_back({setting.name, true});
        const auto pair = pairOptions();
        list.insert(list.end(), pair.begin(), pair.end());
        return list;
    }();
    return table;
}

// The settings `given`, each applied in turn; the first that cannot be used is told.
Status applySettings(const options::CommandLine& given, ServerOptions& options)
{
    // Each setting overwrites its field, so if a name stood here twice the later entry would hold.
    // A failure leaves `options` partly filled, and both callers then drop it.
    for (const options::Given& option : given.options) {
        const ServerSetting* setting = settingNamed(option.name);
        if (!setting)
            continue; // --config, or a pair's
        if (Status status = setting->apply(option.value, options); !status)
            return Status::failed(options::toldAt(option, status.why()));
    }
    return Status::done();
}

// Makes the options from the settings already merged. Values are checked before absences: with a
// bad --max-pending and no --key, the bad number is what gets told.
ParsedOptions optionsFrom(const options::CommandLine& given)
{
    ServerOptions options;
    if (Status status = applySettings(given, options); !status)
        return OptionsError{status.why()};
    const options::Given* config = given.find("config");
    // Looked for in the merged settings, so each of these may come from the command line or the
    // file. The report names both places when a file was given: with --config a.conf and no --key
    // it ends "ні в командному рядку, ні в a.conf."
    for (const char* needed : {"listen", "ca", "cert", "key"})
        if (!given.has(needed))
            return OptionsError{
                std::string("Не вказано параметр --") + needed +
                (config ? " ні в командному рядку, ні в " + config->value + "." : ".")};
    // The pair's options, which applySettings passed over, are read here into their own two parts
    // of the options.
    if (Status status = readPairOptions(given, options.replication, options.pairLink); !status)
        return OptionsError{status.why()};
    return options;
}

} // namespace

// Joins the shared usage line and the pair's help with raw literals, whose line breaks and leading
// spaces are printed as they stand. The defaults in brackets, such as (64) or (300), are plain
// text here, not taken from ServerOptions, so a changed default has to be changed here too.
std::string serverUsage()
{
    return "Використання: " + std::string(kServerUsageLine) + R"(
                            [--crl FILE] [--max-connections N] [--max-per-address N]
                            [--max-per-certificate N] [--max-pending N]
                            [--idle-timeout СЕКУНДИ] [--save-wait СЕКУНДИ]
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
  --max-per-certificate N  скільки з'єднань з одним сертифікатом водночас (16)
  --max-pending N          скільки з'єднань водночас чекають на перевірку
                           сертифіката (32); за межею першим закривається
                           найстаріше з адрес, що мають їх найбільше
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
  1  не вдалося слухати на адресі --listen чи збій самого сервера
  2  помилка використання, непридатні файли TLS чи реєстр
  4  основним сервер не запущено: основна вже друга машина пари (спершу
     nakazy-cli rejoin)
)";
}

ParsedOptions parseServerOptions(const std::vector<std::string>& arguments)
{
    // Help and version asked for alone are answered before any parsing, so they need neither the
    // required options nor a readable settings file.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h"))
        return ShowHelp{};
    if (arguments.size() == 1 && arguments[0] == "--version")
        return ShowVersion{};
    auto parsed = options::parseCommandLine(optionTable(), arguments);
    if (const auto* problem = std::get_if<options::Problem>(&parsed))
        return OptionsError{problem->message()};
    options::CommandLine& given = std::get<options::CommandLine>(parsed);
    // A lone --help, -h or --version has already returned above, so one found here came with
    // something else, as in "--help --ca FILE", and is refused, not obeyed.
    for (const char* alone : {"help", "version"})
        if (const options::Given* option = given.find(alone))
            return OptionsError{"Параметр " + option->spelling + " вживається без інших."};
    if (!given.operands.empty())
        return OptionsError{"Невідомий параметр «" + given.operands.front() + "»."};
    if (const options::Given* config = given.find("config")) {
        if (config->value.empty())
            return OptionsError{"Параметр --config потребує файлу."};
        // Copied first: `config` points into `given`, which addSettingsFile is about to change.
        const std::string file = config->value;
        if (Status status = options::addSettingsFile(given, optionTable(), file); !status)
            return OptionsError{status.why()};
    }
    // Called after the file is merged in, so the check for required options sees both sources.
    return optionsFrom(given);
}

// Reads a settings file with no command line beside it. The required options may be missing, and
// the pair's are checked but not stored: `replication` and `pairLink` keep their defaults in the
// result.
std::variant<ServerOptions, OptionsError> readServerSettingsFile(const std::string& file)
{
    options::CommandLine given;
    if (Status status = options::addSettingsFile(given, optionTable(), file); !status)
        return OptionsError{status.why()};
    ServerOptions options;
    if (Status status = applySettings(given, options); !status)
        return OptionsError{status.why()};
    // applySettings skips names outside kSettings without a word, so they get their check here,
    // one by one; the first bad one is told.
    for (const options::Given& option : given.options)
        if (!settingNamed(option.name))
            if (Status status = checkPairOption(option); !status)
                return OptionsError{status.why()};
    return options;
}

} // namespace nakazy::remote
