/*
 * Keeps two 64-bit atomics at the start of one anonymous shared page, through which a parent and
 * the process it forks tell each other their state without messages. A Writer stores a run's start
 * in the first word and 0 at its end, and since() reads it back as a time; the second word carries
 * the stop request the other way. With no page mapped, writes do nothing and reads answer idle or
 * not asked.
 */
#include "RunWord.h"

#include <new>
#include <sys/mman.h>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace nakazy::remote {

namespace {

using Word = std::atomic<std::int64_t>;
static_assert(Word::is_always_lock_free, "the word is shared between processes");
// The clock's count goes into the word unconverted, so both types must match exactly.
static_assert(std::is_same_v<RunWord::Clock::rep, std::int64_t>);

std::size_t pageSize()
{
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

void RunWord::Writer::begin(Clock::time_point now) const
{
    // Never 0: the monotonic clock counts from the host's start.
    if (word_)
        word_->store(now.time_since_epoch().count(), std::memory_order_release);
}

void RunWord::Writer::end() const
{
    if (word_)
        word_->store(0, std::memory_order_release);
}

bool RunWord::Writer::stopAsked() const
{
    return word_ && word_[1].load(std::memory_order_acquire) != 0;
}

RunWord RunWord::make()
{
    void* page =
        mmap(nullptr, pageSize(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    RunWord made;
    if (page != MAP_FAILED) {
        made.word_ = new (page) Word(0);
        new (made.word_ + 1) Word(0); // the stop's
    }
    return made;
}

RunWord::~RunWord()
{
    if (word_)
        munmap(word_, pageSize());
}

RunWord::RunWord(RunWord&& other) noexcept : word_(std::exchange(other.word_, nullptr)) {}

RunWord& RunWord::operator=(RunWord&& other) noexcept
{
    if (this != &other) {
        if (word_)
            munmap(word_, pageSize());
        // The old page goes first; without the self-assignment check, an object assigned to itself
        // would unmap the page it keeps.
        word_ = std::exchange(other.word_, nullptr);
    }
    return *this;
}

RunWord::Writer RunWord::writer() const
{
    Writer writer;
    writer.word_ = word_;
    return writer;
}

void RunWord::keepFromLaterForks()
{
    // This affects later forks only: called before the fork of the process that is to share the
    // word, it would leave that process's Writer pointing at unmapped memory.
    if (word_)
        madvise(word_, pageSize(), MADV_DONTFORK);
}

std::optional<RunWord::Clock::time_point> RunWord::since() const
{
    const std::int64_t began = word_ ? word_->load(std::memory_order_acquire) : 0;
    if (began == 0)
        return std::nullopt;
    return Clock::time_point(Clock::duration(began));
}

void RunWord::askToStopWriting() const
{
    if (word_)
        word_[1].store(1, std::memory_order_release);
}

} // namespace nakazy::remote
