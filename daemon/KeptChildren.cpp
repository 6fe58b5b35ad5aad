/*
 * Keeps one slot for each process that should be running and starts it again after a pause when it
 * ends. A slot without startAt has its process running; one with startAt waits for that moment.
 * ended sets the moment, nextStart tells the soonest, and startDue forks those whose time has
 * come. Slots are found by kind, so a kind is to be kept once at a time.
 */
#include "KeptChildren.h"

#include "base/Duration.h"
#include "log/Log.h"

#include <cerrno>
#include <cstring>
#include <sys/wait.h>

namespace nakazy::remote {

namespace {

// Takes the raw wait status: exit(0) gives 0, no failure, while death by SIGTERM gives 15, which
// is not an exit and so counts as one.
bool isFailure(int status)
{
    return status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

// The pair's processes speak as the rest of replication's lines; the single server's holder of
// the register has nothing of replication.
std::string prefixOf(ChildKind kind)
{
    return kind == ChildKind::RegisterHolder ? std::string() : std::string("Реплікація: ");
}

} // namespace

bool KeptChildren::keep(KeptKind kind)
{
    ForkedChild process = kind.start();
    if (!process)
        return false;
    // The name is used before the next line moves `kind` into its slot.
    table_.add(kind.kind, std::move(process), kind.name);
    slots_.push_back({std::move(kind), {}, {}});
    return true;
}

KeptChildren::Slot* KeptChildren::slotOf(ChildKind kind)
{
    for (Slot& slot : slots_)
        if (slot.kind.kind == kind)
            return &slot;
    return nullptr;
}

void KeptChildren::retire(ChildKind kind)
{
    const Slot* slot = slotOf(kind);
    if (!slot)
        return;
    // Runs before the slot is erased, because the grace is read from it. With the slot gone, ended
    // finds nothing and starts nothing.
    for (auto& [pid, child] : table_.children())
        if (child.kind == kind)
            table_.askToEnd(child, slot->kind.grace);
    std::erase_if(slots_, [kind](const Slot& each) { return each.kind.kind == kind; });
}

void KeptChildren::retireAll()
{
    // Each pass erases at least the front slot, so the loop comes to its end.
    while (!slots_.empty())
        retire(slots_.front().kind.kind);
}

void KeptChildren::ended(const ChildTable::Child& child, int status)
{
    Slot* slot = slotOf(child.kind);
    if (!slot)
        return; // retired
    if (slot->kind.policy == RestartPolicy::OnFailure && !isFailure(status)) {
        std::erase_if(slots_, [&child](const Slot& each) { return each.kind.kind == child.kind; });
        return;
    }
    const Clock::time_point now = Clock::now();
    // The time the process ran goes to the backoff along with the failure; a fork that failed, in
    // start, has no such time to give.
    const std::chrono::seconds pause = slot->backoff.failed(now - child.startedAt);
    slot->startAt = now + pause;
    logEntry(prefixOf(slot->kind.kind) + slot->kind.name + ", завершився; запуск знову за " +
             wholeSecondsText(pause) + " с");
}

bool KeptChildren::start(Slot& slot, Clock::time_point now)
{
    ForkedChild process = slot.kind.start();
    if (!process) {
        // Read first, before the backoff or the log can change errno.
        const std::string why = std::strerror(errno);
        const std::chrono::seconds pause = slot.backoff.failed();
        slot.startAt = now + pause;
        logEntry(prefixOf(slot.kind.kind) + "не вдалося запустити " + slot.kind.name +
                     "; наступна спроба за " + wholeSecondsText(pause) + " с",
                 why);
        return false;
    }
    table_.add(slot.kind.kind, std::move(process), slot.kind.name);
    // Marks the slot as running; left set, the next startDue would fork a second process.
    slot.startAt.reset();
    return true;
}

void KeptChildren::startDue(Clock::time_point now)
{
    for (Slot& slot : slots_)
        if (slot.startAt && now >= *slot.startAt)
            start(slot, now);
}

std::optional<KeptChildren::Clock::time_point> KeptChildren::nextStart() const
{
    std::optional<Clock::time_point> soonest;
    for (const Slot& slot : slots_)
        if (slot.startAt && (!soonest || *slot.startAt < *soonest))
            soonest = slot.startAt;
    return soonest;
}

} // namespace nakazy::remote
