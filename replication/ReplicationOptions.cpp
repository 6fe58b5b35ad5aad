#include "ReplicationOptions.h"

#include "wire/ServerConfig.h"

namespace nakazy::remote {

namespace {

constexpr const char* kNames[] = {"--role",
                                  "--instance",
                                  "--peer",
                                  "--peer-instance",
                                  "--replication-port",
                                  "--replication-cert",
                                  "--replication-key",
                                  "--peer-cert"};

// The pair's own certificates (nakazy-certs replication), which a pair set up before them lacks.
bool isPairFile(const std::string& name)
{
    return name == "--replication-cert" || name == "--replication-key" || name == "--peer-cert";
}

// Those with a default.
constexpr const char* kOptionalNames[] = {"--peer-server", "--sync-wait"};
constexpr long kLongestSyncWait = 600000;

// GT.M's instance names: at most 15 bytes; letters, digits and "_" keep them plain in its
// logs and reports.
bool isInstanceName(const std::string& text)
{
    if (text.empty() || text.size() > 15)
        return false;
    for (const char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    return true;
}

} // namespace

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
)";

bool isReplicationOption(const std::string& name)
{
    for (const char* known : kNames)
        if (name == known)
            return true;
    for (const char* known : kOptionalNames)
        if (name == known)
            return true;
    return false;
}

std::optional<ReplicationSettings>
replicationOptions(const std::map<std::string, std::string>& given, std::string& problem)
{
    const auto role = given.find("--role");
    if (role == given.end()) {
        for (const char* name : kNames)
            if (given.contains(name)) {
                problem = std::string("Параметр ") + name + " вживається лише з --role.";
                return std::nullopt;
            }
        for (const char* name : kOptionalNames)
            if (given.contains(name)) {
                problem = std::string("Параметр ") + name + " вживається лише з --role.";
                return std::nullopt;
            }
        return std::nullopt;
    }
    for (const char* name : kNames)
        if (!given.contains(name)) {
            problem = std::string("Не вказано параметр ") + name + " (потрібен із --role).";
            if (isPairFile(name))
                problem += " Потік реплікації бере лише сертифікат іншої машини пари, а не "
                           "будь-який сертифікат центру: зробіть на кожній машині свій "
                           "(nakazy-certs replication ТЕКА ЕКЗЕМПЛЯР), покладіть .pem кожної "
                           "на другу і назвіть їх у replication-cert, replication-key і "
                           "peer-cert.";
            return std::nullopt;
        }
    ReplicationSettings settings;
    if (role->second == "primary")
        settings.role = ReplicationRole::Primary;
    else if (role->second == "standby")
        settings.role = ReplicationRole::Standby;
    else {
        problem = "«" + role->second + "» після --role - не primary і не standby.";
        return std::nullopt;
    }
    for (const char* name : {"--instance", "--peer-instance"})
        if (!isInstanceName(given.at(name))) {
            problem = "«" + given.at(name) + "» після " + name +
                      " - не назва екземпляра (до 15 латинських літер, цифр, _).";
            return std::nullopt;
        }
    settings.instance = given.at("--instance");
    settings.peerInstance = given.at("--peer-instance");
    if (settings.instance == settings.peerInstance) {
        problem = "Екземпляри цієї та іншої машини мають різні назви.";
        return std::nullopt;
    }
    const auto peer = parseServerAddress(given.at("--peer"));
    if (!peer) {
        problem = "«" + given.at("--peer") + "» після --peer не має вигляду HOST:PORT.";
        return std::nullopt;
    }
    settings.peerHost = peer->host;
    settings.peerPort = peer->port;
    const auto port = parseServerAddress("localhost:" + given.at("--replication-port"));
    if (!port) {
        problem = "«" + given.at("--replication-port") + "» після --replication-port - не порт.";
        return std::nullopt;
    }
    settings.port = port->port;
    settings.certificate = given.at("--replication-cert");
    settings.key = given.at("--replication-key");
    settings.peerCertificate = given.at("--peer-cert");
    for (const std::string* file :
         {&settings.certificate, &settings.key, &settings.peerCertificate})
        if (file->empty()) {
            problem = "Параметри --replication-cert, --replication-key і --peer-cert потребують "
                      "файлу.";
            return std::nullopt;
        }
    return settings;
}

PairLinkSettings pairLinkOptions(const std::map<std::string, std::string>& given,
                                 std::string& problem)
{
    PairLinkSettings settings;
    if (const auto server = given.find("--peer-server"); server != given.end()) {
        settings.peerServer = parseServerAddress(server->second);
        if (!settings.peerServer)
            problem = "«" + server->second + "» після --peer-server не має вигляду HOST:PORT.";
    }
    if (const auto wait = given.find("--sync-wait"); wait != given.end()) {
        const std::string& text = wait->second;
        const bool digits = !text.empty() && text.size() <= 6 &&
                            text.find_first_not_of("0123456789") == std::string::npos;
        const long milliseconds = digits ? std::stol(text) : -1;
        if (milliseconds < 0 || milliseconds > kLongestSyncWait)
            problem = "«" + text + "» після --sync-wait - не кількість мілісекунд від 0 до " +
                      std::to_string(kLongestSyncWait) + ".";
        else
            settings.syncWait = std::chrono::milliseconds(milliseconds);
    }
    return settings;
}

} // namespace nakazy::remote
