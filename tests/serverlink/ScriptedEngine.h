#pragma once

#include "serverlink/Engine.h"

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nakazy::test {

// A stand-in engine: records every run's code and P0 and answers with the outcomes queued
// by the test, in order. A queued outcome without a P0 leaves P0 as it came. When the queue
// is empty, `whenEmpty` answers, or else the run answers "" and leaves P0 alone.
class ScriptedEngine final : public Engine
{
public:
    struct Run
    {
        std::u16string code;
        std::u16string p0;
        bool operator==(const Run&) const = default;
    };

    struct Answer
    {
        std::u16string value;
        std::optional<std::u16string> p0 = std::nullopt;
        std::u16string error = {};
        bool linkFailed = false;
        LinkFailure linkFailure = LinkFailure::other;
    };

    void queue(Answer answer) { answers_.push_back(std::move(answer)); }
    void queueValues(std::initializer_list<std::u16string> values)
    {
        for (const auto& value : values)
            queue({value});
    }

    std::function<Answer(const Run&)> whenEmpty;

    // The pair's primary waited for (Engine::awaitPrimary): recorded among the runs as
    // kAwaitPrimary, each wait's `until` kept; found when `primaryFound` says so (none: never,
    // as an engine of one register).
    static constexpr std::u16string_view kAwaitPrimary = u"(awaitPrimary)";
    std::function<bool()> primaryFound;
    std::vector<std::chrono::steady_clock::time_point> primaryWaits;
    bool awaitPrimary(std::chrono::steady_clock::time_point until) override
    {
        runs_.push_back({std::u16string(kAwaitPrimary), {}});
        primaryWaits.push_back(until);
        return primaryFound && primaryFound();
    }

    // Each runInOrder's runs, counted, in turn. With `wholeFlights`, every run of one is made,
    // as a server makes the runs sent to it at once; without, they stop as Engine's do.
    std::vector<std::size_t> flights;
    bool wholeFlights = false;
    std::vector<KeptRunOutcome> runInOrder(std::span<const Utf8Run> runs,
                                           const GoesOn& goesOn) override
    {
        flights.push_back(runs.size());
        if (!wholeFlights)
            return Engine::runInOrder(runs, goesOn);
        std::vector<KeptRunOutcome> outcomes;
        for (const Utf8Run& run : runs)
            outcomes.push_back(KeptRunOutcome::of(runUtf8(run.code, run.p0)));
        return outcomes;
    }

    const std::vector<Run>& runs() const { return runs_; }
    std::size_t pending() const { return answers_.size(); }

    RunOutcome run(std::u16string_view code, std::u16string_view p0) override
    {
        runs_.push_back({std::u16string(code), std::u16string(p0)});
        Answer answer;
        if (!answers_.empty()) {
            answer = std::move(answers_.front());
            answers_.pop_front();
        } else if (whenEmpty) {
            answer = whenEmpty(runs_.back());
        }
        return {std::move(answer.value), answer.p0.value_or(std::u16string(p0)),
                std::move(answer.error), answer.linkFailed, answer.linkFailure};
    }

private:
    std::deque<Answer> answers_;
    std::vector<Run> runs_;
};

} // namespace nakazy::test
