#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

// What a connection's process keeps of its runs for the supervisor, with no message per run:
// one word of memory shared by the two alone, holding when the current request's runs began
// (the monotonic clock, which every process reads alike), 0 while the process is idle. The
// process writes it at each request; the supervisor reads it where it must know (a run past
// the workstation's wait, a workstation gone during a run, the longest run), at least once a
// second, and after the process has ended (whether it was killed inside a run): the supervisor's
// mapping outlives the process.
namespace nakazy::remote {

class RunWord
{
public:
    using Clock = std::chrono::steady_clock;

    // The process's end of the word: what it writes, nothing when it has no supervisor.
    class Writer
    {
    public:
        void begin(Clock::time_point now = Clock::now()) const;
        void end() const;
        // Whether the supervisor has told of the server's stop (askToStopWriting).
        bool stopAsked() const;

    private:
        friend class RunWord;
        std::atomic<std::int64_t>* word_ = nullptr;
    };

    // None: a process that is never seen in a run.
    RunWord() = default;
    // A word of its own, idle, mapped shared so that the process forked next has it; none when
    // no memory could be mapped (errno says why).
    static RunWord make();
    ~RunWord();
    RunWord(RunWord&& other) noexcept;
    RunWord& operator=(RunWord&& other) noexcept;
    RunWord(const RunWord&) = delete;
    RunWord& operator=(const RunWord&) = delete;

    explicit operator bool() const { return word_ != nullptr; }
    Writer writer() const;

    // Once its own process is forked: no process forked after it maps the word.
    void keepFromLaterForks();

    // Since when its process is inside a run; nothing while it is idle.
    std::optional<Clock::time_point> since() const;

    // The server stops: told to the process in a second word of the same page, for good.
    void askToStopWriting() const;

private:
    std::atomic<std::int64_t>* word_ = nullptr;
};

} // namespace nakazy::remote
