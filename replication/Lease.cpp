/*
 * Keeps the standby's record of when the primary was last heard and uses it to make a promote wait
 * until that primary's lease has run out. While the recorded role is standby, HeardRecord writes
 * the boot id and the time to a file and then runs the caller's answer; outlastPrimarysLease later
 * reads that time back. Both take the same flock on the file, so once promote holds it no further
 * answer goes out. The line helpers format and parse the probe and lease messages, and the text
 * functions tell the administrator what the pair's mode means.
 */
#include "Lease.h"

#include "base/Duration.h"
#include "register/Layout.h"
#include "register/PairRecord.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace nakazy {

namespace {

using std::chrono::milliseconds;

constexpr std::string_view kProbe = "probe ";
constexpr std::string_view kLeased = "lease ";

std::int64_t millisecondsOf(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    // Whole milliseconds, rounded down: 5 s and 250900000 ns give 5250.
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// The standby's clock of what it heard: CLOCK_BOOTTIME, which runs on through a suspend, with
// the boot it counts from.
std::int64_t heardClock()
{
    return millisecondsOf(CLOCK_BOOTTIME);
}

std::string bootId()
{
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

// The whole rest of the line must be digits, so a sign, a space or a line end left on it gives
// nothing. At most 18 digits are taken, which always fit in 64 bits, so from_chars cannot
// overflow.
std::optional<std::int64_t> numberAfter(std::string_view prefix, std::string_view line)
{
    if (!line.starts_with(prefix))
        return std::nullopt;
    line.remove_prefix(prefix.size());
    if (line.empty() || line.size() > 18 || line.find_first_not_of("0123456789") != line.npos)
        return std::nullopt;
    std::int64_t number = 0;
    std::from_chars(line.data(), line.data() + line.size(), number);
    return number;
}

std::string recordFile(const std::string& folder)
{
    return (std::filesystem::path(folder) / kHeardRecordName).string();
}

UniqueFd openRecord(const std::string& folder)
{
    // O_CREAT lets promote take the lock even when nothing was ever heard. O_CLOEXEC keeps the
    // descriptor from programs run meanwhile, which would otherwise hold the flock on after this
    // process closed it.
    return UniqueFd(open(recordFile(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                         detail::modesOf(folder).file));
}

// How long ago the record says the primary was last heard; nothing when never.
std::optional<milliseconds> heardAgo(int fd)
{
    char text[128] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return std::nullopt;
    // The record is one line, boot id, space, milliseconds: "b 5000" read in the same boot at
    // clock 6200 gives 1200 ms ago.
    const std::string_view record(text, static_cast<std::size_t>(n));
    const auto space = record.find(' ');
    const auto end = record.find('\n');
    if (space == std::string_view::npos || end == std::string_view::npos || end < space)
        return std::nullopt;
    const std::optional<std::int64_t> at =
        numberAfter("", record.substr(space + 1, end - space - 1));
    if (!at)
        return std::nullopt;
    // Heard before this boot: at least as long ago as this boot began.
    if (record.substr(0, space) != bootId())
        return milliseconds(heardClock());
    return milliseconds(std::max<std::int64_t>(0, heardClock() - *at));
}

} // namespace

std::int64_t leaseClockMilliseconds()
{
    return millisecondsOf(CLOCK_MONOTONIC);
}

std::string probeLine(std::int64_t sentAt)
{
    return std::string(kProbe) + std::to_string(sentAt) + "\n";
}

std::string leaseLine(std::int64_t probe)
{
    return std::string(kLeased) + std::to_string(probe) + "\n";
}

std::optional<std::int64_t> probeOf(std::string_view line)
{
    return numberAfter(kProbe, line);
}

std::optional<std::int64_t> leaseOf(std::string_view line)
{
    return numberAfter(kLeased, line);
}

HeardRecord::HeardRecord(std::string folder) : folder_(std::move(folder)) {}

// Returns true only when the answer was run. The descriptor stays open between calls, so the lock
// is released explicitly.
bool HeardRecord::heard(const std::function<void()>& answer)
{
    if (!fd_)
        fd_ = openRecord(folder_);
    // Does not wait for the lock: promote may hold it for long, and a probe that comes then simply
    // gets no answer.
    if (!fd_ || flock(fd_.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    bool answered = false;
    // Promote records the new role while it holds the lock: an answer after it would lend the
    // old primary a lease.
    if (recordedRole(folder_) == ReplicationRole::Standby) {
        const std::string record = bootId() + " " + std::to_string(heardClock()) + "\n";
        // The time is on record before the answer goes out, so no lease is lent that a later
        // promote could not count; a failed write means no answer.
        if (pwrite(fd_.get(), record.data(), record.size(), 0) ==
                static_cast<ssize_t>(record.size()) &&
            ftruncate(fd_.get(), static_cast<off_t>(record.size())) == 0) {
            answer();
            answered = true;
        }
    }
    flock(fd_.get(), LOCK_UN);
    return answered;
}

// The lock stays with the caller's `bar` after the return, and no lease can be lent until it is
// closed. `force` skips only the sleep, not the lock.
Status outlastPrimarysLease(const std::string& folder, bool force, UniqueFd& bar)
{
    bar = openRecord(folder);
    int locked = -1;
    while (bar && (locked = flock(bar.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (!bar || locked != 0)
        return Status::failed("Не вдалося замкнути " + recordFile(folder) + ": " +
                              std::strerror(errno) + "; promote не зроблено.");
    if (force)
        return Status::done();
    // Sleeps only for what remains: were lease and margin 3500 ms together, a primary heard 1200
    // ms ago would cost 2300 ms. With no readable time there is no wait.
    if (const std::optional<milliseconds> ago = heardAgo(bar.get()))
        if (const milliseconds left = kLease + kLeaseMargin - *ago; left.count() > 0)
            std::this_thread::sleep_for(left);
    return Status::done();
}

// The strict text without `force` states that the lease was outlasted, so it holds only after
// outlastPrimarysLease succeeded. Outside strict mode `force` changes nothing.
std::string promoteRisk(bool strict, bool force)
{
    if (strict && force)
        return "Увага: promote --force не чекав, доки в колишнього основного скінчиться право "
               "приймати записи (" +
               wholeSecondsText(kLease) +
               " с після останньої відповіді резервного): якщо він працює, то ще стільки часу "
               "міг приймати записи, і їх буде відкочено під час nakazy-cli rejoin там (rejoin "
               "назве кожен).";
    if (strict)
        return "Суворий режим пари (pair-mode strict): колишній основний перестав приймати "
               "записи, перш ніж цей став основним.";
    return "Режим пари degrade: якщо колишній основний працює, а зв'язок між машинами "
           "перервано, він і далі приймає записи своїх робочих місць, доки не дізнається, що "
           "основний тепер цей: дві машини приймають записи водночас. Записи, які він "
           "підтвердив без захисту (unprotected), буде відкочено під час nakazy-cli rejoin там, "
           "і rejoin назве кожен; записи, підтверджені із захистом, є тут.";
}

std::string pairModeLine(bool strict)
{
    if (strict)
        return "режим пари: strict: основний приймає записи, лише поки резервний відповідає йому "
               "(щонайбільше " +
               wholeSecondsText(kLease) +
               " с без відповіді); під час розриву зв'язку записи не приймаються, і двох, що "
               "приймають записи, не буває\n";
    return "режим пари: degrade: під час розриву зв'язку між машинами записи можуть приймати "
           "обидві; відкочуються лише записи, підтверджені без захисту (unprotected), і "
           "nakazy-cli rejoin називає кожен\n";
}

} // namespace nakazy
