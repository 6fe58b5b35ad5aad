#pragma once

#include "base/Status.h"
#include "base/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The lease of a strict pair (pair-mode strict): a primary takes writes only while its standby
// answers it. The primary's server sends its standby, on the link that carries the standby's
// reports (StandbyLink.h), a probe with its own clock's time every kLeaseProbeEvery; the
// standby's reporter notes when it heard it (FOLDER/replication.heard) and answers with the same
// time; each answer lets the primary write until that time and kLease, by the primary's own
// clock, so that no delay on the way can lengthen it. `promote` on the standby (without --force)
// first locks that record, so that the reporter answers no more, then waits until kLease and
// kLeaseMargin have passed since it last heard a probe: by then the old primary's lease has run
// out, and it has stopped writing, whatever the network did.
namespace nakazy {

// The pair's one lease, the same on both hosts: besides the strict primary's writes above, a
// standby that has heard nothing from its primary's stream for longer is on its own: promote is
// refused while its primary spoke within it (the source server sends a heartbeat every second),
// and the standby's status is no longer healthy once it has run out.
inline constexpr std::chrono::milliseconds kLease{3000};
inline constexpr std::chrono::milliseconds kLeaseMargin{1000};
inline constexpr std::chrono::milliseconds kLeaseProbeEvery{250};
// The longest a strict pair's save waits for its standby after its commit, whatever sync-wait
// says: well under a workstation's 10 s for the answer (and the supervisor's 11 s for a run).
inline constexpr std::chrono::milliseconds kStrictLongestWait{7000};

inline constexpr const char* kHeardRecordName = "replication.heard";

// The primary's clock of its probes: CLOCK_MONOTONIC, in milliseconds.
std::int64_t leaseClockMilliseconds();

// The lines of the lease on the reports' link: "probe T" from the primary, "lease T" back.
std::string probeLine(std::int64_t sentAt);
std::string leaseLine(std::int64_t probe);
// The T of such a line without its newline (digits alone, at most 18); nothing for another.
std::optional<std::int64_t> probeOf(std::string_view line);
std::optional<std::int64_t> leaseOf(std::string_view line);

// The standby's record of when its reporter last heard its primary's probe.
class HeardRecord
{
public:
    explicit HeardRecord(std::string folder);

    // Notes that the primary's probe was heard now and, with the record still locked, runs
    // `answer`; false (and nothing run) while promote holds the record, the register is no
    // longer the standby, or the record cannot be written.
    bool heard(const std::function<void()>& answer);

private:
    std::string folder_;
    UniqueFd fd_;
};

// promote's side, in a strict pair: the record locked into `bar` for the rest of the promote (the
// reporter answers no probe from here), then, unless `force`, waited until the old primary's
// lease has certainly run out. Failed only when the record cannot be had.
Status outlastPrimarysLease(const std::string& folder, bool force, UniqueFd& bar);

// What promote tells of the pair's mode and what it risks: during a cut two hosts may take
// writes (degrade), or with --force the old primary may for up to kLease.
std::string promoteRisk(bool strict, bool force);

// The line `nakazy-cli replication status` gives of the pair's mode.
std::string pairModeLine(bool strict);

} // namespace nakazy
