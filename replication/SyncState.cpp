/*
 * Keeps in one small file, mapped shared, how far the standby has come and whether writes may go
 * on, so that separate processes can wait and wake each other. create makes the file; report
 * stores the standby's number and wakes the saves sleeping in awaitStandby. A save that waits past
 * its limit marks the register unprotected, until a report reaches the highest number awaited.
 * writeGate weighs the peer's claim, the lease and that mark. openToRead gives a read-only view,
 * from which toldOf makes the status text; storing through such a view would fault.
 */
#include "SyncState.h"

#include "Lease.h"
#include "base/UniqueFd.h"
#include "register/Layout.h"
#include "register/Making.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/futex.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace nakazy {

using namespace detail;

namespace {

constexpr std::uint32_t kMagic = 0x4e4b5a53; // "NKZS"
constexpr std::uint32_t kVersion = 2;

std::string fileIn(const std::string& folder)
{
    return (std::filesystem::path(folder) / kSyncStateName).string();
}

// 12 s and 345678901 ns give 12345. Setting the wall clock does not move it, so a save's deadline
// holds.
std::int64_t monotonicMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Sleeps while `word` holds `seen`, at most `milliseconds`, or until a wake.
void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t seen, std::int64_t milliseconds)
{
    const timespec timeout{static_cast<time_t>(milliseconds / 1000),
                           static_cast<long>(milliseconds % 1000) * 1000000};
    // Not the private kind of futex, because the waker may be another process. The kernel compares
    // the word with `seen` before sleeping, so a change in between returns at once. The result is
    // dropped: awaitStandby checks its conditions again after the return.
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT, seen, &timeout, nullptr,
            0);
}

} // namespace

// What the file holds: atomics that every process of the server maps shared.
struct SyncState::Shared
{
    std::uint32_t magic;
    std::uint32_t version;
    std::atomic<pid_t> server;
    // Moves at every report and change of state: what waiting saves sleep on.
    std::atomic<std::uint32_t> generation;
    std::atomic<std::uint64_t> received;
    std::atomic<std::int64_t> reportedAt;
    // The highest sequence number a save was acknowledged at: the standby has caught up once it
    // has that.
    std::atomic<std::uint64_t> awaited;
    std::atomic<std::int64_t> unprotectedSince; // 0 while protected
    std::int64_t limit;                         // milliseconds
    // The strict pair's lease: writes until then (the lease clock's milliseconds), unless
    // leaseFree (promoted: its peer is the old primary, which cannot be promoted before it has
    // rejoined and answered here).
    std::atomic<std::int64_t> leaseUntil;
    std::atomic<std::uint32_t> leaseFree;
    std::atomic<std::uint32_t> peerPrimary; // 1 once the other host said it is the primary
    std::uint32_t strict;
};
// An atomic that needed a lock could keep it in one process's own memory, where the others would
// not see it.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
              std::atomic<std::uint32_t>::is_always_lock_free);

struct SyncState::Mapping
{
    Shared* shared = nullptr;
    ~Mapping()
    {
        if (shared)
            munmap(shared, sizeof(Shared));
    }
};

SyncState::SyncState(std::shared_ptr<Mapping> mapping) : mapping_(std::move(mapping)) {}

SyncState::Shared& SyncState::shared() const
{
    return *mapping_->shared;
}

std::variant<SyncState, std::string> SyncState::create(const std::string& folder,
                                                       std::chrono::milliseconds limit,
                                                       bool standbyGone, bool strict)
{
    const std::string file = fileIn(folder);
    // Built under another name and renamed when complete, so a reader opening the file meets the
    // old one or the whole new one. Processes that mapped the old one keep it and see no change.
    const std::string made = file + ".new";
    const UniqueFd fd(
        open(made.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, modesOf(folder).file));
    if (!fd)
        return "не вдалося створити " + made + ": " + std::strerror(errno);
    void* memory = MAP_FAILED;
    if (ftruncate(fd.get(), sizeof(Shared)) == 0)
        memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    const int error = errno;
    if (memory == MAP_FAILED) {
        unlink(made.c_str());
        return "не вдалося відобразити " + made + ": " + std::strerror(error);
    }
    auto mapping = std::make_shared<Mapping>();
    // The values go by field order. With standbyGone the register starts unprotected but
    // leaseFree, so even a strict pair writes alone; otherwise a strict pair starts with
    // leaseUntil 0, and its gate stays shut until a probe is answered.
    mapping->shared = new (memory) Shared{kMagic,
                                          kVersion,
                                          {getpid()},
                                          {0},
                                          {0},
                                          {0},
                                          {0},
                                          {standbyGone ? std::int64_t{std::time(nullptr)} : 0},
                                          limit.count(),
                                          {0},
                                          {standbyGone ? 1u : 0u},
                                          {0},
                                          strict ? 1u : 0u};
    if (const Status moded = setMode(made, modesOf(folder).file, groupOfShared(folder)); !moded)
        return moded.why();
    if (std::rename(made.c_str(), file.c_str()) != 0)
        return "не вдалося записати " + file + ": " + std::strerror(errno);
    return SyncState(std::move(mapping));
}

std::optional<SyncState> SyncState::openToRead(const std::string& folder)
{
    const UniqueFd fd(open(fileIn(folder).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    struct stat status
    {
    };
    void* memory = MAP_FAILED;
    if (fstat(fd.get(), &status) == 0 && status.st_size == static_cast<off_t>(sizeof(Shared)))
        memory = mmap(nullptr, sizeof(Shared), PROT_READ, MAP_SHARED, fd.get(), 0);
    if (memory == MAP_FAILED)
        return std::nullopt;
    auto mapping = std::make_shared<Mapping>();
    mapping->shared = static_cast<Shared*>(memory);
    const Shared& shared = *mapping->shared;
    const pid_t server = shared.server.load();
    // The file outlives its server, so the pid is tried with signal 0, which sends nothing; EPERM
    // still means that the process exists. Zero and below are refused first, since kill takes them
    // for process groups.
    if (shared.magic != kMagic || shared.version != kVersion || server <= 0 ||
        (kill(server, 0) != 0 && errno != EPERM))
        return std::nullopt;
    return SyncState(std::move(mapping));
}

void SyncState::wakeWaiters()
{
    // The new state must be stored before this call. The count moves before the wake, so a save
    // that has read the old count but does not sleep yet is turned back by the kernel.
    shared().generation.fetch_add(1);
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&shared().generation), FUTEX_WAKE, INT_MAX,
            nullptr, nullptr, 0);
}

bool SyncState::report(std::uint64_t applied)
{
    Shared& state = shared();
    state.received.store(applied);
    state.reportedAt.store(std::time(nullptr));
    bool caughtUp = false;
    std::int64_t since = state.unprotectedSince.load();
    // When 103 is the highest awaited, a report of 102 leaves the mark and 103 clears it. The
    // exchange lets one of several reporters get true. With nothing awaited yet, any number clears
    // it.
    if (since != 0 && applied >= state.awaited.load())
        caughtUp = state.unprotectedSince.compare_exchange_strong(since, 0);
    wakeWaiters();
    return caughtUp;
}

SyncState::Verdict SyncState::awaitStandby(std::uint64_t next, std::chrono::milliseconds limit)
{
    Shared& state = shared();
    // Raises the mark to the highest: a save at 103 leaves 105 alone, and a failed exchange
    // reloads it. It comes before the unprotected check, so that saves let through unprotected
    // also count for the catching up.
    for (std::uint64_t awaited = state.awaited.load();
         awaited < next && !state.awaited.compare_exchange_weak(awaited, next);)
        ;
    const std::int64_t deadline = monotonicMilliseconds() + limit.count();
    for (;;) {
        // Read before the conditions: a report that lands after them has moved the count, and the
        // wait returns at once instead of sleeping through it.
        const std::uint32_t seen = state.generation.load();
        if (state.unprotectedSince.load() != 0)
            return Verdict::Unprotected;
        if (state.received.load() >= next)
            return Verdict::Protected;
        const std::int64_t left = deadline - monotonicMilliseconds();
        if (left <= 0) {
            std::int64_t protectedNow = 0;
            // Several saves may run out together; the exchange picks one to tell of it. The wake
            // sends those still waiting out through the unprotected check above, and later saves
            // do not wait at all.
            const bool first =
                state.unprotectedSince.compare_exchange_strong(protectedNow, std::time(nullptr));
            wakeWaiters();
            return first ? Verdict::BecameUnprotected : Verdict::Unprotected;
        }
        futexWait(state.generation, seen, left);
    }
}

std::uint64_t SyncState::received() const
{
    return shared().received.load();
}

std::time_t SyncState::reportedAt() const
{
    return static_cast<std::time_t>(shared().reportedAt.load());
}

std::optional<std::time_t> SyncState::unprotectedSince() const
{
    const std::int64_t since = shared().unprotectedSince.load();
    if (since == 0)
        return std::nullopt;
    return static_cast<std::time_t>(since);
}

std::chrono::milliseconds SyncState::limit() const
{
    return std::chrono::milliseconds(shared().limit);
}

void SyncState::renewLease(std::int64_t probe)
{
    Shared& state = shared();
    // Counted from when the probe was sent, so the time on the way is not added to the lease. The
    // loop moves it forward alone: a late answer to an older probe does not shorten it.
    const std::int64_t until = probe + kLease.count();
    for (std::int64_t held = state.leaseUntil.load();
         held < until && !state.leaseUntil.compare_exchange_weak(held, until);)
        ;
    // Cleared after the lease is stored, so a strict pair's gate does not lose its freedom while
    // it still sees the old lease.
    state.leaseFree.store(0);
}

void SyncState::fence()
{
    shared().peerPrimary.store(1);
    wakeWaiters();
}

SyncState::WriteGate SyncState::writeGate() const
{
    const Shared& state = shared();
    // Comes first: the peer's claim shuts the gate for a pair that is not strict too.
    if (state.peerPrimary.load() != 0)
        return WriteGate::PeerIsPrimary;
    if (state.strict == 0 || state.leaseFree.load() != 0)
        return WriteGate::Open;
    // A strict pair needs both a running lease and a protected register; at the very millisecond
    // of leaseUntil the lease is over.
    if (leaseClockMilliseconds() >= state.leaseUntil.load() || state.unprotectedSince.load() != 0)
        return WriteGate::Cutoff;
    return WriteGate::Open;
}

bool SyncState::strict() const
{
    return shared().strict != 0;
}

bool SyncState::standbyNeeded() const
{
    return shared().strict != 0 && shared().leaseFree.load() == 0;
}

bool SyncState::fenced() const
{
    return shared().peerPrimary.load() != 0;
}

SyncState::Told SyncState::toldOf(const std::optional<SyncState>& state, std::time_t now)
{
    // The second value is true when writes go unprotected or are refused; with no running server
    // it is false.
    if (!state)
        return {"захист записів: невідомий: nakazy-server цього основного не працює\n", false};
    if (state->limit().count() == 0)
        return {"захист записів: немає (unprotected): сервер не чекає резервного (--sync-wait "
                "0)\n",
                true};
    if (state->fenced())
        return {"записи не приймаються: інша машина пари сказала, що вона тепер основна; "
                "зупиніть nakazy-server тут і виконайте nakazy-cli rejoin\n",
                true};
    const bool cutoff = state->writeGate() == WriteGate::Cutoff;
    const std::string refusing =
        cutoff ? "; записи не приймаються (pair-mode strict), доки резервний не відповість" : "";
    const std::time_t reported = state->reportedAt();
    const std::string report =
        reported == 0 ? "резервний ще не повідомляв, що застосував"
                      : "резервний повідомив, що застосував, " +
                            std::to_string(std::max<std::time_t>(0, now - reported)) + " с тому";
    if (const std::optional<std::time_t> since = state->unprotectedSince()) {
        char at[32];
        std::tm local{};
        localtime_r(&*since, &local);
        std::strftime(at, sizeof at, "%Y-%m-%d %H:%M:%S", &local);
        return {std::string("захист записів: немає (unprotected) з ") + at +
                    (state->standbyNeeded()
                         ? ": записи без резервного не підтверджуються; "
                         : ": записи підтверджуються без резервного, доки він не "
                           "наздожене; ") +
                    report + refusing + "\n",
                true};
    }
    // Protected and refusing at once is possible: the lease can run out before any save does.
    return {"захист записів: є (protected): запис підтверджується, щойно його має резервний; " +
                report + refusing + "\n",
            cutoff};
}

std::optional<std::uint64_t> sequenceNumberOf(std::string_view hex)
{
    // "0x" and 1 to 16 digits, as many as 64 bits hold, so the sum cannot overflow; "0x1F" gives
    // 1, then 1 * 16 + 15 = 31.
    if (hex.size() < 3 || hex.size() > 18 || !hex.starts_with("0x"))
        return std::nullopt;
    std::uint64_t number = 0;
    for (const char c : hex.substr(2)) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return std::nullopt;
        number = number * 16 + static_cast<std::uint64_t>(digit);
    }
    return number;
}

} // namespace nakazy
