#pragma once

#include "serverlink/Engine.h"
#include "wire/Wire.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace nakazy::remote {

// The workstation's side of the runs the server made ahead: an answer's following runs are
// kept, and a run is served from them only when it is the next one kept, with exactly its
// code and P0, and the answer is fresh. Any other run drops what is kept.
class AnswerBatch
{
public:
    using Clock = std::chrono::steady_clock;
    // How long the runs made ahead stand for the register: a listing takes them in at once.
    static constexpr std::chrono::milliseconds kFreshFor{1000};

    // Keeps the answer's following runs (dropping those kept before) and gives the outcome
    // of the run asked for; nullopt when the payload is no answer.
    std::optional<RunOutcome> takeAnswer(std::string payload, Clock::time_point now);

    // The outcome of the run (UTF-8 code and P0) when it is the next run kept; otherwise
    // drops everything kept and gives nullopt.
    std::optional<RunOutcome> serve(std::string_view code, std::string_view p0,
                                    Clock::time_point now);

    // The same two as views into the answer kept, which hold until the next takeAnswer or
    // drop: a run that is not served keeps the answer's bytes (the code and P0 it was asked
    // with may be views into them), only its runs are no longer served.
    std::optional<OutcomeView> takeAnswerView(std::string payload, Clock::time_point now);
    std::optional<OutcomeView> serveView(std::string_view code, std::string_view p0,
                                         Clock::time_point now);

    void drop();
    std::size_t kept() const { return following_.kept(); }

private:
    std::string payload_;
    RunsAhead following_; // views into payload_
};

// A run's outcome as the engine interface hands it back.
RunOutcome outcomeOf(const OutcomeView& view);

} // namespace nakazy::remote
