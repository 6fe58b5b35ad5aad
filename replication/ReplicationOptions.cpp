/*
 * Turns the command line's options for a replicated pair into ReplicationSettings and
 * PairLinkSettings. One table, kPairOptions, drives everything: the names offered to the parser,
 * the check of a single value, and the full reading with its required options. Each row's function
 * checks a value and stores it in a Pair. checkPairOption does this on a scratch Pair, while
 * readPairOptions fills a real one, applies the rules that span several options and hands the
 * result over only when all of them hold.
 */
#include "ReplicationOptions.h"

#include "wire/ServerConfig.h"

#include <algorithm>
#include <vector>

namespace nakazy::remote {

namespace {

// In milliseconds, so ten minutes. It has six digits, and syncWait's limit on the length of the
// text relies on that.
constexpr long kLongestSyncWait = 600000;

// Both results gathered while options are read, so that one function type serves every row of the
// table and the caller's own settings stay untouched until the end.
struct Pair
{
    ReplicationSettings replication;
    PairLinkSettings link;
};

// GT.M's instance names: at most 15 bytes; letters, digits and "_" keep them plain in its
// logs and reports.
bool isInstanceName(const std::string& text)
{
    // The ranges are written out rather than asked of the locale, so the bytes of a Cyrillic
    // letter are refused everywhere. "registry_host_1" has exactly 15 bytes and passes; one more,
    // or an empty name, does not.
    return !text.empty() && text.size() <= 15 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

Status role(const std::string& value, Pair& pair)
{
    // Anything else is refused here, which is why the choice below may treat every value but
    // "primary" as standby.
    if (value != "primary" && value != "standby")
        return Status::failed("«" + value + "» після --role - не primary і не standby.");
    pair.replication.role =
        value == "primary" ? ReplicationRole::Primary : ReplicationRole::Standby;
    return Status::done();
}

Status instanceName(const std::string& value, const char* option, std::string& name)
{
    if (!isInstanceName(value))
        return Status::failed("«" + value + "» після " + option +
                              " - не назва екземпляра (до 15 латинських літер, цифр, _).");
    name = value;
    return Status::done();
}

Status address(const std::string& value, const char* option, std::optional<ServerAddress>& into)
{
    // Overwritten even when the text does not parse: `into` is then empty, and peer relies on this
    // to see whether there is an address to copy.
    into = parseServerAddress(value);
    if (!into)
        return Status::failed("«" + value + "» після " + option + " не має вигляду HOST:PORT.");
    return Status::done();
}

Status peer(const std::string& value, Pair& pair)
{
    std::optional<ServerAddress> peerAddress;
    Status status = address(value, "--peer", peerAddress);
    if (peerAddress) {
        pair.replication.peerHost = peerAddress->host;
        pair.replication.peerPort = peerAddress->port;
    }
    return status;
}

Status receiverPort(const std::string& value, Pair& pair)
{
    // A host is put in front so that the port is judged by the same parser as the one in
    // HOST:PORT: "4000" is read as "localhost:4000", and only the port is kept.
    const auto port = parseServerAddress("localhost:" + value);
    if (!port)
        return Status::failed("«" + value + "» після --replication-port - не порт.");
    pair.replication.port = port->port;
    return Status::done();
}

Status pairFile(const std::string& value, std::string& file)
{
    // Only an empty value is refused; the file itself is not opened here. The row's option name is
    // not passed in, so the message names all three.
    if (value.empty())
        return Status::failed("Параметри --replication-cert, --replication-key і --peer-cert "
                              "потребують файлу.");
    file = value;
    return Status::done();
}

Status syncWait(const std::string& text, Pair& pair)
{
    // The limit of six characters keeps std::stol from overflowing and throwing. "600000" is
    // taken, "600001" fails the range check below, and "", "-5", "2s" or "0000005" become -1 and
    // are refused with the same message.
    const bool digits = !text.empty() && text.size() <= 6 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    const long milliseconds = digits ? std::stol(text) : -1;
    if (milliseconds < 0 || milliseconds > kLongestSyncWait)
        return Status::failed("«" + text +
                              "» після --sync-wait - не кількість мілісекунд від 0 до " +
                              std::to_string(kLongestSyncWait) + ".");
    pair.link.syncWait = std::chrono::milliseconds(milliseconds);
    return Status::done();
}

Status pairMode(const std::string& value, Pair& pair)
{
    if (value != "strict" && value != "degrade")
        return Status::failed("«" + value + "» після --pair-mode - не strict і не degrade.");
    pair.replication.strict = value == "strict";
    return Status::done();
}

struct PairOption
{
    const char* name;
    bool needed; // with --role; else it has a default
    // A plain function pointer, so a lambda in the table cannot capture; those below only choose
    // the field or the option name for a shared function.
    Status (*apply)(const std::string& value, Pair& pair);
};

// In the order their values are checked.
const PairOption kPairOptions[] = {
    {"role", true, role},
    {"instance", true,
     [](const std::string& v, Pair& p) {
         return instanceName(v, "--instance", p.replication.instance);
     }},
    {"peer-instance", true,
     [](const std::string& v, Pair& p) {
         return instanceName(v, "--peer-instance", p.replication.peerInstance);
     }},
    {"peer", true, peer},
    {"replication-port", true, receiverPort},
    {"replication-cert", true,
     [](const std::string& v, Pair& p) { return pairFile(v, p.replication.certificate); }},
    {"replication-key", true,
     [](const std::string& v, Pair& p) { return pairFile(v, p.replication.key); }},
    {"peer-cert", true,
     [](const std::string& v, Pair& p) { return pairFile(v, p.replication.peerCertificate); }},
    {"peer-server", false,
     [](const std::string& v, Pair& p) { return address(v, "--peer-server", p.link.peerServer); }},
    {"sync-wait", false, syncWait},
    {"pair-mode", false, pairMode},
};

// The pair's own certificates (nakazy-certs replication), which a pair set up before them lacks.
bool isPairFile(std::string_view name)
{
    return name == "replication-cert" || name == "replication-key" || name == "peer-cert";
}

// For the three certificate options the message also explains how to make the files, since a pair
// that worked without them would otherwise learn only that an option is missing.
std::string notGiven(const std::string& name)
{
    std::string problem = "Не вказано параметр --" + name + " (потрібен із --role).";
    if (isPairFile(name))
        problem += " Потік реплікації бере лише сертифікат іншої машини пари, а не "
                   "будь-який сертифікат центру: зробіть на кожній машині свій "
                   "(nakazy-certs replication ТЕКА ЕКЗЕМПЛЯР), покладіть .pem кожної "
                   "на другу і назвіть їх у replication-cert, replication-key і "
                   "peer-cert.";
    return problem;
}

} // namespace

// The limits and defaults in this text are typed by hand: a change to the 15 characters of
// isInstanceName, for one, has to be made here too.
const char* const kReplicationUsage = R"(
Реєстр на двох машинах (реплікація GT.M через TLS; кожна машина бере в потік лише
сертифікат іншої, nakazy-certs replication):
  --role primary|standby   роль цієї машини: основна чи резервна
  --instance NAME          назва екземпляра реплікації цієї машини (до 15 літер,
                           цифр, _)
  --peer-instance NAME     назва екземпляра іншої машини
  --peer HOST:PORT         де слухає приймач реплікації іншої машини
  --replication-port PORT  де слухає приймач реплікації цієї машини, коли вона
                           резервна
  --replication-cert FILE  сертифікат цієї машини для потоку реплікації (PEM,
                           nakazy-certs replication)
  --replication-key FILE   його закритий ключ (PEM, доступний лише власникові)
  --peer-cert FILE         сертифікат потоку реплікації іншої машини: єдиний, який
                           ця машина бере в потік
  --peer-server HOST:PORT  де слухає робочі місця nakazy-server другої машини:
                           резервний повідомляє йому, що застосував (типово
                           машина --peer і порт --listen цієї)
  --sync-wait МС           скільки основний чекає, доки резервний застосує запис,
                           перш ніж підтвердити його без резервного (2000; 0 - не
                           чекати)
  --pair-mode strict|degrade
                           strict: основний приймає записи, лише поки резервний
                           відповідає йому (3 с), і не підтверджує записів без
                           нього; promote чекає, доки колишній основний перестане
                           приймати записи. degrade (типово): під час розриву
                           зв'язку між машинами записи можуть приймати обидві
)";

std::span<const options::Option> pairOptions()
{
    // The span returned points into this list, so it has to outlive the call; it is built once,
    // from the table, and a new row there needs no change here.
    static const std::vector<options::Option> list = [] {
        std::vector<options::Option> names;
        for (const PairOption& option : kPairOptions)
            names.push_back({option.name, true});
        return names;
    }();
    return list;
}

Status checkPairOption(const options::Given& given)
{
    // Thrown away afterwards: only the status matters. A name that is not in the table passes as
    // done, and rules between options, such as strict with a wait of 0, are left to
    // readPairOptions.
    Pair scratch;
    for (const PairOption& option : kPairOptions)
        if (given.name == option.name)
            if (Status status = option.apply(given.value, scratch); !status)
                return Status::failed(options::toldAt(given, status.why()));
    return Status::done();
}

Status readPairOptions(const options::CommandLine& given,
                       std::optional<ReplicationSettings>& replication, PairLinkSettings& link)
{
    // Without a role the host is in no pair, so an option of the pair given alone is reported
    // rather than silently ignored. With none given this succeeds and leaves `replication` and
    // `link` as the caller had them.
    if (!given.has("role")) {
        for (const PairOption& option : kPairOptions)
            if (const options::Given* stray = given.find(option.name))
                return Status::failed(options::toldAt(*stray, "Параметр --" + stray->name +
                                                                  " вживається лише з --role."));
        return Status::done();
    }
    // Missing options are looked for before any value is checked, so a forgotten --peer is told
    // ahead of a malformed --replication-port.
    for (const PairOption& option : kPairOptions)
        if (option.needed && !given.has(option.name))
            return Status::failed(notGiven(option.name));
    Pair pair;
    // Goes by the table and not by the command line: with two bad values, the one whose row comes
    // first is told. An optional one not given keeps the default of its settings type; no address
    // for --peer-server is worked out here.
    for (const PairOption& option : kPairOptions)
        if (const options::Given* value = given.find(option.name))
            if (Status status = option.apply(value->value, pair); !status)
                return Status::failed(options::toldAt(*value, status.why()));
    // A strict pair acknowledges no save its standby has not got.
    if (pair.replication.strict && pair.link.syncWait.count() == 0)
        return Status::failed(options::toldAt(
            *given.find("pair-mode"), "Суворий режим пари (--pair-mode strict) потребує "
                                      "--sync-wait більше за 0: він не підтверджує записів без "
                                      "резервного."));
    // Both names are required, so they are filled in by now and find cannot come back empty. The
    // comparison is exact: "reg" and "Reg" count as different.
    if (pair.replication.instance == pair.replication.peerInstance)
        return Status::failed(options::toldAt(
            *given.find("peer-instance"), "Екземпляри цієї та іншої машини мають різні назви."));
    // The outputs are written only after every check, so a failure above leaves the caller's
    // values unchanged.
    replication = pair.replication;
    link = pair.link;
    return Status::done();
}

} // namespace nakazy::remote
