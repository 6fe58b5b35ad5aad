#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <variant>

// The synchronous wait of a primary: a save is acknowledged only once the standby has applied
// its transaction. The standby's nakazy-server reports its applied number (the next
// transaction its update process will apply, ReportGate.h) as it moves; a save's process, right
// after its last write commits, waits until that number passes the journal pool's (the next to
// be posted), at most a set time. Past that time the save is acknowledged all the same and the
// register runs unprotected: saves are acknowledged without waiting until the standby has every one
// of them again.
//
// The state lives in a small file of the register's folder, mapped shared by the primary's
// server before it forks its connections, so that every connection's process sees the
// standby's reports at once, and `nakazy-cli replication status` reads it too.
namespace nakazy {

inline constexpr const char* kSyncStateName = "replication.sync";

class SyncState
{
public:
    // The file made anew in `folder` by the primary's server at its start (protected, nothing
    // reported), with the longest wait of its saves (0: they do not wait), or why it cannot be.
    // `standbyGone`: the server's register was just promoted, its standby being the primary
    // that died; it runs unprotected from now until a standby has caught up.
    // `strict`: the pair's strict mode (Lease.h): writes only while the standby answers.
    static std::variant<SyncState, std::string> create(const std::string& folder,
                                                       std::chrono::milliseconds limit,
                                                       bool standbyGone = false,
                                                       bool strict = false);
    // The file of a running server, to read; nothing when there is none or its server has
    // ended.
    static std::optional<SyncState> openToRead(const std::string& folder);

    // The standby's report: the next sequence number it will apply. True when it has caught
    // up with every save the register runs unprotected for, which makes it protected again.
    bool report(std::uint64_t applied);

    enum class Verdict
    {
        Protected,         // the standby has the transaction
        Unprotected,       // the register runs unprotected: acknowledged without it
        BecameUnprotected, // the wait ran out now: the register runs unprotected from here
    };
    // A save's wait: `next` is the journal pool's next sequence number after its commit.
    Verdict awaitStandby(std::uint64_t next, std::chrono::milliseconds limit);

    // The standby's last report (0 before the first one) and when it came (0: never).
    std::uint64_t received() const;
    std::time_t reportedAt() const;
    // Since when the register runs unprotected; nothing while it is protected.
    std::optional<std::time_t> unprotectedSince() const;
    // How long a save waits at most (0: the server was told not to wait).
    std::chrono::milliseconds limit() const;

    // The lease of a strict pair (Lease.h): the standby answered the probe sent at `probe`
    // (the primary's lease clock), which lets the primary write until then and kLease.
    void renewLease(std::int64_t probe);
    // The pair's other host said it is the primary now: no more writes here, until rejoin.
    void fence();
    // Whether a write may begin now (before anything of it is written):
    enum class WriteGate
    {
        Open,
        Cutoff,        // strict: the standby has not answered within kLease, or it lags
        PeerIsPrimary, // fenced: the other host is the primary
    };
    WriteGate writeGate() const;
    bool strict() const;
    bool fenced() const;
    // Whether a save must have the standby to be acknowledged: strict, and not a promoted
    // register before its first standby answered.
    bool standbyNeeded() const;

    // What `nakazy-cli replication status` says of it, a line, and whether the register runs
    // unprotected (no server running tells nothing: no save is acknowledged then).
    struct Told
    {
        std::string line;
        bool unprotected = false;
    };
    static Told toldOf(const std::optional<SyncState>& state, std::time_t now);

private:
    struct Shared;
    struct Mapping;
    explicit SyncState(std::shared_ptr<Mapping> mapping);
    Shared& shared() const;
    void wakeWaiters();

    std::shared_ptr<Mapping> mapping_;
};

// The number in a hex text of GT.M's ("0x00000000000005DD"), as $$^%PEEKBYNAME gives a sequence
// number; nothing for any other text.
std::optional<std::uint64_t> sequenceNumberOf(std::string_view hex);

} // namespace nakazy
