/*
 * Makes the engine's runs without freezing the windows for long. A single run is first offered to
 * `runAtOnce` on the calling thread; what that leaves unanswered, and every run in order, goes to
 * one link thread while the caller waits, briefly blocked and then through ServerWait. The thread
 * has a single job slot, so a job must be answered before the next is handed over. After a server
 * time-out the thread watches for the server, and runs are refused with a stored report until it
 * answers.
 */
#include "WaitingEngine.h"

#include "ServerWait.h"
#include "serverlink/Utf16.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTime>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace nakazy {

namespace {

std::u16string seconds(std::chrono::milliseconds deadline)
{
    // Rounds up, so a short deadline never reads as zero: 1500 ms gives 2, 2000 ms gives 2, and 1
    // ms gives 1.
    return fromUtf8(std::to_string((deadline.count() + 999) / 1000)) + u" с";
}

} // namespace

// The thread that makes the engine's runs, one at a time as they are asked, and between them
// waits for a silent server when asked to.
class WaitingEngine::LinkThread : public QThread
{
public:
    // Started in the body, when every member is initialised, since `run` uses them at once.
    explicit LinkThread(ServerEngine& engine) : engine_(engine) { start(); }

    // Joins before the members are destroyed. A job already begun is finished first, while the
    // wait for a silent server can end early through `stopRequested`.
    ~LinkThread() override
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        wait();
    }

    // Hands a run over; the views hold until it is answered.
    void ask(std::string_view code, std::string_view p0) { hand(Job{code, p0}); }
    // Hands several runs over, made in order as one job (Engine::runInOrder); the runs and
    // `goesOn`, which is asked on this thread, hold until they are answered.
    void askInOrder(std::span<const Utf8Run> runs, const GoesOn& goesOn)
    {
        hand(Job{.flight = runs, .goesOn = &goesOn});
    }
    // Hands over the wait for the pair's primary (ServerEngine::awaitPrimary), answered as a
    // run is; primaryFound() then tells how it ended.
    void askForPrimary(std::chrono::steady_clock::time_point until)
    {
        hand(Job{.primaryUntil = until});
    }
    // Means something only once the job from `askForPrimary` is answered.
    bool primaryFound() const { return primaryFound_; }

    // Waits up to `ms` for the answer; whether it came.
    bool answeredWithin(int ms)
    {
        // The predicate covers an answer that came before this wait began, and wake-ups without
        // one.
        std::unique_lock lock(mutex_);
        return answeredChange_.wait_for(lock, std::chrono::milliseconds(ms),
                                        [this] { return answered_; });
    }
    bool answered()
    {
        const std::lock_guard lock(mutex_);
        return answered_;
    }
    Utf8RunOutcome outcome()
    {
        const std::lock_guard lock(mutex_);
        return outcome_;
    }
    std::vector<KeptRunOutcome> takeOutcomesInOrder()
    {
        const std::lock_guard lock(mutex_);
        // Moves the outcomes out and leaves an empty vector behind, so a second call gets nothing.
        return std::exchange(outcomesInOrder_, {});
    }

    void awaitServer()
    {
        // Cleared before the request is made, so that a true left by an earlier wait is not taken
        // for this one's result.
        serverAnswers_ = false;
        {
            const std::lock_guard lock(mutex_);
            awaitWanted_ = true;
        }
        wake_.notify_all();
    }
    bool serverAnswers() const { return serverAnswers_; }

protected:
    void run() override
    {
        // The lock is held except during the engine's calls, so the other thread can poll for an
        // answer or ask for a stop meanwhile. Stopping comes before a waiting job, and a job
        // before the wait for the server.
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || job_ || awaitWanted_; });
            if (stopping_)
                break;
            if (job_) {
                const Job job = *job_;
                lock.unlock();
                Utf8RunOutcome outcome;
                std::vector<KeptRunOutcome> inOrder;
                // The field that is set tells the kind of job: a deadline, then a `goesOn`, else a
                // single run.
                if (job.primaryUntil)
                    primaryFound_ = engine_.awaitPrimary(*job.primaryUntil);
                else if (job.goesOn)
                    inOrder = engine_.runInOrder(job.flight, *job.goesOn);
                else
                    outcome = engine_.runUtf8(job.code, job.p0);
                lock.lock();
                // The results are stored before `answered_` turns true under the same lock, so
                // whoever sees the answer also sees its results.
                outcome_ = outcome;
                outcomesInOrder_ = std::move(inOrder);
                job_.reset();
                answered_ = true;
                answeredChange_.notify_all();
                if (caller_)
                    caller_->wakeUp();
                continue;
            }
            // Cleared before the wait, so that a request made during it brings another round.
            awaitWanted_ = false;
            lock.unlock();
            const bool answers = engine_.awaitServer([this] { return stopRequested(); });
            lock.lock();
            serverAnswers_ = answers;
        }
        lock.unlock();
        engine_.closeConnection(); // its socket is this thread's
    }

private:
    struct Job
    {
        std::string_view code = {};
        std::string_view p0 = {};
        std::optional<std::chrono::steady_clock::time_point> primaryUntil = std::nullopt;
        std::span<const Utf8Run> flight = {};
        const GoesOn* goesOn = nullptr;
    };

    void hand(Job job)
    {
        // Taken anew for each job, as it belongs to the calling thread; it is null when that
        // thread has no dispatcher.
        caller_ = QAbstractEventDispatcher::instance();
        {
            const std::lock_guard lock(mutex_);
            job_ = job;
            // Reset together with storing the job, or the former job's answer would pass for this
            // one's.
            answered_ = false;
        }
        wake_.notify_all();
    }

    bool stopRequested()
    {
        const std::lock_guard lock(mutex_);
        return stopping_;
    }

    ServerEngine& engine_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable answeredChange_;
    // Stays set while the job is being made and is emptied with its answer.
    std::optional<Job> job_;
    bool answered_ = false;
    Utf8RunOutcome outcome_;
    std::vector<KeptRunOutcome> outcomesInOrder_;
    bool awaitWanted_ = false;
    bool stopping_ = false;
    std::atomic<bool> serverAnswers_{false};
    std::atomic<bool> primaryFound_{false};
    QAbstractEventDispatcher* caller_ = nullptr;
};

// The thread is given `*engine_`, so `engine` must not be null.
WaitingEngine::WaitingEngine(std::shared_ptr<ServerEngine> engine)
    : engine_(std::move(engine)), thread_(std::make_unique<LinkThread>(*engine_))
{
}

// Defined here because destroying the unique_ptr needs the whole LinkThread type.
WaitingEngine::~WaitingEngine() = default;

RunOutcome WaitingEngine::run(std::u16string_view code, std::u16string_view p0)
{
    return runThroughUtf8(code, p0);
}

Utf8RunOutcome WaitingEngine::runUtf8(std::string_view code, std::string_view p0)
{
    if (silent_) {
        // While the server is silent a run fails at once, with its `p0` handed back, instead of
        // waiting out another deadline. The first run after the server answers clears the state
        // and goes on.
        if (!thread_->serverAnswers())
            return {{}, p0, silenceReport_, true, LinkFailure::serverTimedOut};
        silent_ = false;
    }
    if (std::optional<Utf8RunOutcome> outcome = engine_->runAtOnce(code, p0))
        return *outcome;
    return runOnLinkThread(code, p0);
}

Utf8RunOutcome WaitingEngine::runOnLinkThread(std::string_view code, std::string_view p0)
{
    const std::u16string awaited = awaitedText();
    thread_->ask(code, p0);
    awaitLinkThread(awaited);
    const Utf8RunOutcome outcome = thread_->outcome();
    // Only a time-out starts the silent state; after another link failure the next run is tried as
    // usual.
    if (outcome.linkFailed && outcome.linkFailure == LinkFailure::serverTimedOut)
        holdServerForSilent();
    return outcome;
}

// The runs as one job of the link's thread, the windows waiting for all of them as for one run.
std::vector<KeptRunOutcome> WaitingEngine::runInOrder(std::span<const Utf8Run> runs,
                                                      const GoesOn& goesOn)
{
    // Nothing to hand over, and the refusal below reads the first run.
    if (runs.empty())
        return {};
    if (silent_) {
        // One failed outcome, for the first run, stands for the whole refused series.
        if (!thread_->serverAnswers())
            return {KeptRunOutcome{{},
                                   std::string(runs.front().p0),
                                   silenceReport_,
                                   true,
                                   LinkFailure::serverTimedOut}};
        silent_ = false;
    }
    const std::u16string awaited = awaitedText();
    thread_->askInOrder(runs, goesOn);
    awaitLinkThread(awaited);
    std::vector<KeptRunOutcome> outcomes = thread_->takeOutcomesInOrder();
    if (!outcomes.empty() && outcomes.back().linkFailed &&
        outcomes.back().linkFailure == LinkFailure::serverTimedOut)
        holdServerForSilent();
    return outcomes;
}

// Read while the link's thread rests: it writes them as it connects.
std::u16string WaitingEngine::awaitedText() const
{
    return u"Програма чекає на відповідь сервера реєстру " + engine_->serverName() +
           u" (не довше " + seconds(engine_->runDeadline()) +
           u"); доти вікна програми не приймають введення.";
}

void WaitingEngine::awaitLinkThread(const std::u16string& awaited)
{
    // An answer within `kQuietWaitMs` comes back without the event loop turning; only a longer
    // wait goes through ServerWait.
    if (!thread_->answeredWithin(kQuietWaitMs))
        ServerWait::instance().waitUntil([this] { return thread_->answered(); },
                                         QString::fromStdU16String(awaited));
}

// As a run: on the link's thread, the windows waiting through ServerWait.
bool WaitingEngine::awaitPrimary(std::chrono::steady_clock::time_point until)
{
    if (serverSilent())
        return false;
    // Used for the message alone; the thread gets `until` itself. A deadline already past gives a
    // negative rest, which is shown as 0.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    const std::u16string awaited =
        u"Програма чекає, доки основний сервер реєстру пари прийме запис (не довше " +
        seconds(std::max(left, std::chrono::milliseconds(0))) +
        u"); доти вікна програми не приймають введення.";
    thread_->askForPrimary(until);
    awaitLinkThread(awaited);
    return thread_->primaryFound();
}

void WaitingEngine::holdServerForSilent()
{
    silent_ = true;
    // Composed once, with the time the silence was noticed, and repeated for each refused run. It
    // reads the engine before `awaitServer` sets the thread to work on it.
    silenceReport_ = toUtf8(u"Сервер реєстру " + engine_->serverName() + u" не відповів за " +
                            seconds(engine_->runDeadline()) + u" о " +
                            QTime::currentTime().toString(u"HH:mm:ss").toStdU16String() +
                            u" і досі не відповідає; запит не надіслано");
    thread_->awaitServer();
}

bool WaitingEngine::serverSilent() const
{
    // `silent_` stays set until the next run clears it, so the thread's finding is needed as well.
    return silent_ && !thread_->serverAnswers();
}

} // namespace nakazy
