// A RemoteEngine's runs in order: sent in one write, their answers read in turn.
#include "RemoteEngineState.h"
#include "wire/Wire.h"

#include <utility>

namespace nakazy::remote {

using detail::kindOf;
using detail::utf8Outcome;

// The server answers each run with the P0 it left, so a flight's answers are about as long as
// its requests. A flight goes out in one write before any answer is read: kept to what the two
// ends' socket buffers hold at once, neither end waits on the other with both buffers full.
constexpr std::size_t kMostFlightBytes = std::size_t{64} << 10;

// The frames of the runs, one after another; nothing when they are not to go in one flight
// (too long together, or one of them longer than a frame holds: each then goes alone, and
// the one too long fails as it does alone).
std::optional<std::string> RemoteEngine::State::flightFrames(std::span<const Utf8Run> runs)
{
    std::string frames;
    for (const Utf8Run& run : runs) {
        request.clear();
        appendRequestPayload(request, run.code, run.p0);
        if (request.size() > kMaxFramePayload)
            return std::nullopt;
        frames += frameOf(request);
        if (frames.size() > kMostFlightBytes)
            return std::nullopt;
    }
    return frames;
}

// Several runs in one write, their answers read in turn. The runs after one that `goesOn`
// does not take were made by the server too: their answers are read, so that the connection
// serves the next run, and left unread by the caller.
std::vector<KeptRunOutcome> RemoteEngine::runInOrder(std::span<const Utf8Run> runs,
                                                     const GoesOn& goesOn)
{
    State& s = *state_;
    std::optional<std::string> frames;
    if (runs.size() > 1 && s.tls.problem.kind == TlsProblem::Kind::None)
        frames = s.flightFrames(runs);
    if (!frames)
        return Engine::runInOrder(runs, goesOn);
    s.counts.runs += static_cast<long>(runs.size());
    // None of them is served from the runs the server made ahead, so those are dropped, as a
    // run that is not the next one made ahead drops them; the frames hold the runs' texts.
    s.batch.drop();
    return s.fly(*frames, runs, goesOn);
}

std::vector<KeptRunOutcome> RemoteEngine::State::fly(const std::string& frames,
                                                     std::span<const Utf8Run> runs,
                                                     const GoesOn& goesOn)
{
    std::vector<KeptRunOutcome> outcomes;
    // The run whose answer is awaited fails, and with it the flight: a run sent is never sent
    // again, so the report says whether the runs may have been made.
    const auto fail = [&](Failure failure, bool sent) {
        const std::u16string told = report(failure, sent);
        drop();
        outcomes.push_back(
            KeptRunOutcome::of(failed(told, kindOf(failure), runs[outcomes.size()].p0)));
        return outcomes;
    };
    const QDeadlineTimer deadline(runDeadline.count());
    Failure failure = Failure::Broken;
    if (!reusableConnection() && !connect(deadline, failure))
        return fail(failure, false);
    ++counts.flights;
    if (socket->write(frames, deadline) != TlsClient::Io::Done)
        return fail(deadline.hasExpired() ? Failure::TimedOut : Failure::Broken, true);
    for (std::size_t k = 0; k < runs.size(); ++k) {
        // Each answer has the time a run alone has: the server makes the runs one by one.
        const FrameRead read = readFrame(*socket, payload, QDeadlineTimer(runDeadline.count()));
        if (read != FrameRead::Frame) {
            failure = failureOf(read);
            return fail(failure, failure != Failure::CertificateRefused);
        }
        ++counts.roundTrips;
        const std::optional<OutcomeView> outcome =
            batch.takeAnswerView(std::exchange(payload, {}), AnswerBatch::Clock::now());
        if (!outcome)
            return fail(Failure::Unreadable, true);
        outcomes.push_back(KeptRunOutcome::of(utf8Outcome(*outcome)));
        if (!goesOn(outcomes.back().view())) {
            takeAnswersLeft(runs.size() - k - 1);
            break;
        }
    }
    return outcomes;
}

// The answers to the runs of a flight after the one that ended it. A connection that does
// not bring them is dropped: the next run goes on a new one.
void RemoteEngine::State::takeAnswersLeft(std::size_t left)
{
    std::string answer;
    for (; left > 0; --left) {
        if (readFrame(*socket, answer, QDeadlineTimer(runDeadline.count())) != FrameRead::Frame) {
            drop();
            return;
        }
        ++counts.roundTrips;
    }
}

} // namespace nakazy::remote
