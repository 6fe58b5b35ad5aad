/*
 * Keeps one host's part of a pair as a map of text keys, read with readPairRecord and written back
 * with writePairRecord. recordSettings builds that map anew at a server's start, while
 * recordInStep and recordSeed change one key and keep the others. recordInStep belongs after the
 * source server has stopped, and standbyInStep later compares its mark with the database's current
 * sequence number. Paths are made absolute before they are recorded, so that a reader's working
 * directory does not matter.
 */
#include "PairSettings.h"

#include "Mupip.h"
#include "log/Log.h"

#include <ctime>
#include <map>

namespace nakazy::replication {

namespace fs = std::filesystem;

namespace {

// The record's mark that the standby had every transaction before this sequence number when
// the primary's source server stopped: its server's next start (recordSettings) drops it.
constexpr const char* kInStep = "in-step";

// The record's note of the start that made this register a standby from the primary's backup
// (-updateresync), kept by every later start.
constexpr const char* kSeeded = "updateresync";

std::string utcStamp()
{
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    // gmtime_r fills this function's own tm, so no other thread's time conversion can change it
    // before it is formatted.
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return stamp;
}

} // namespace

const char* roleName(ReplicationRole role)
{
    return role == ReplicationRole::Primary ? "primary" : "standby";
}

// A colon in the host can only mean an IPv6 address, whose own colons would run into the one
// before the port without brackets. Host "b" with port 4000 gives "b:4000".
std::string secondaryOf(const ReplicationSettings& settings)
{
    const bool ipv6 = settings.peerHost.find(':') != std::string::npos;
    return (ipv6 ? "[" + settings.peerHost + "]" : settings.peerHost) + ":" +
           std::to_string(settings.peerPort);
}

// Normalised by text alone, without following symbolic links: "x/../a.pem" in /srv becomes
// "/srv/a.pem". When the working directory cannot be had, the path comes back as given.
std::string absolutePath(const std::string& path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

Status recordSettings(const std::string& folder, const ReplicationSettings& settings)
{
    // Read before the new map is built, since that map starts without the old record's keys: the
    // seed note is carried over by hand, and the in-step mark goes by being left out.
    const std::string seeded = readPairRecord(folder)[kSeeded];
    std::map<std::string, std::string> state{{"role", roleName(settings.role)},
                                             {"instance", settings.instance},
                                             {"peer-instance", settings.peerInstance},
                                             {"peer-host", settings.peerHost},
                                             {"peer-port", std::to_string(settings.peerPort)},
                                             {"port", std::to_string(settings.port)},
                                             {"cert", absolutePath(settings.certificate)},
                                             {"key", absolutePath(settings.key)},
                                             {"peer-cert", absolutePath(settings.peerCertificate)},
                                             {"pair-mode", settings.strict ? "strict" : "degrade"}};
    if (!seeded.empty())
        state[kSeeded] = seeded;
    return writePairRecord(folder, state);
}

std::optional<ReplicationSettings> recordedSettings(const std::string& folder)
{
    std::map<std::string, std::string> state = readPairRecord(folder);
    // A missing key and an empty one count alike, because operator[] gives "" for both. pair-mode
    // is not in this list: a record without it is still accepted and read as degrade.
    for (const char* needed : {"role", "instance", "peer-instance", "peer-host", "peer-port",
                               "port", "cert", "key", "peer-cert"})
        if (state[needed].empty())
            return std::nullopt;
    ReplicationSettings settings;
    settings.role =
        state["role"] == "primary" ? ReplicationRole::Primary : ReplicationRole::Standby;
    settings.instance = state["instance"];
    settings.peerInstance = state["peer-instance"];
    settings.peerHost = state["peer-host"];
    settings.peerPort = static_cast<std::uint16_t>(std::stoi(state["peer-port"]));
    settings.port = static_cast<std::uint16_t>(std::stoi(state["port"]));
    settings.certificate = state["cert"];
    settings.key = state["key"];
    settings.peerCertificate = state["peer-cert"];
    settings.strict = state["pair-mode"] == "strict";
    return settings;
}

void recordInStep(const std::string& folder)
{
    std::map<std::string, std::string> state = readPairRecord(folder);
    // A header that cannot be read gives -1 and leaves no mark, and an empty record is not turned
    // into one that holds the mark alone.
    if (const long long next = nextSequenceNumber(folder); next > 0 && !state.empty()) {
        state[kInStep] = std::to_string(next);
        // A mark not written costs a switchover only the second send it would have spared.
        static_cast<void>(writePairRecord(folder, state));
    }
}

// The mark holds only while the sequence number stands still: marked at 1201, one more transaction
// makes the next number 1202 and the answer false. A missing mark is "", which equals no number,
// and an unreadable header gives false before anything is compared.
bool standbyInStep(const std::string& folder)
{
    std::map<std::string, std::string> state = readPairRecord(folder);
    const long long next = nextSequenceNumber(folder);
    return next > 0 && state[kInStep] == std::to_string(next);
}

// Removing the file comes first, but a failure there is only logged: the status returned is that
// of writing the record. A file already gone is no error to fs::remove, so that case passes
// silently.
Status recordSeed(const std::string& folder, const fs::path& primaryInstance)
{
    std::error_code error;
    fs::remove(primaryInstance, error);
    std::map<std::string, std::string> state = readPairRecord(folder);
    state[kSeeded] = utcStamp();
    logEntry("Реплікація: приймач уперше запущено з копії основного реєстру (-updateresync)");
    if (error)
        logEntry("Не вдалося видалити " + primaryInstance.string(), error.message());
    return writePairRecord(folder, state);
}

} // namespace nakazy::replication
