// The windows' engine while a save waits for the pair's primary: the wait is made on the
// link's thread, the GUI thread's event loop turns meanwhile and the windows are told what the
// program waits for, and the save made again is the whole save; each save's writes go to the
// link's thread as one job. The stand-in for the register
// server's engine must show the exact runs and the thread each is made on.
#include "serverlink/RegisterCalls.h"
#include "serverlink/ServerLink.h"
#include "windows/ServerWait.h"
#include "windows/WaitingEngine.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace nakazy;

namespace {

// A pair whose first save goes to the standby: every write is refused with its rule until the
// primary is let answer (primaryMayAnswer, from the GUI thread), which the wait for the
// primary waits for.
class PairStandIn final : public ServerEngine
{
public:
    std::vector<std::string> codes;
    std::atomic<Qt::HANDLE> waitedOn{nullptr};
    std::vector<std::size_t> flights; // the runs of each runInOrder
    std::atomic<Qt::HANDLE> flownOn{nullptr};

    void primaryMayAnswer()
    {
        const std::lock_guard lock(mutex_);
        primary_ = true;
        changed_.notify_all();
    }

    RunOutcome run(std::u16string_view code, std::u16string_view p0) override
    {
        return runThroughUtf8(code, p0);
    }
    Utf8RunOutcome runUtf8(std::string_view code, std::string_view p0) override
    {
        codes.emplace_back(std::string(code) + " " + std::string(p0.substr(0, 9)));
        const std::lock_guard lock(mutex_);
        if (primary_)
            return {"1", p0, {}, false, LinkFailure::other};
        return {"0", p0, kStandby, false, LinkFailure::other};
    }
    std::vector<KeptRunOutcome> runInOrder(std::span<const Utf8Run> runs,
                                           const GoesOn& goesOn) override
    {
        flownOn = QThread::currentThreadId();
        flights.push_back(runs.size());
        return ServerEngine::runInOrder(runs, goesOn);
    }
    std::optional<Utf8RunOutcome> runAtOnce(std::string_view, std::string_view) override
    {
        return std::nullopt;
    }
    bool awaitServer(const std::function<bool()>&) override { return true; }
    void closeConnection() override {}
    std::u16string serverName() const override { return u"a:1"; }
    std::chrono::milliseconds runDeadline() const override { return std::chrono::seconds(10); }
    bool namesSeveralHosts() const override { return true; }
    bool awaitPrimary(std::chrono::steady_clock::time_point until) override
    {
        waitedOn = QThread::currentThreadId();
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, until, [this] { return primary_; });
    }

private:
    static constexpr const char* kStandby = "Запис відхилено (STANDBY): це резервний реєстр";
    std::mutex mutex_;
    std::condition_variable changed_;
    bool primary_ = false;
};

} // namespace

class TestWaitingEngine : public QObject
{
    Q_OBJECT

private slots:
    void aSaveWaitsForThePrimaryOnTheLinksThreadWithTheWindowsTold()
    {
        const auto pair = std::make_shared<PairStandIn>();
        ServerLink link(std::make_shared<WaitingEngine>(pair));
        QSignalSpy began(&ServerWait::instance(), &ServerWait::began);
        // Only an event loop that turns while the save waits lets the primary answer.
        QTimer::singleShot(ServerWait::kSignsAfterMs + 100, [&] { pair->primaryMayAnswer(); });

        const SaveOutcome outcome =
            writeOrderCard(link, u"2026", u"7", {u"a", u"b", u"c", u"d", u"e"});
        QCOMPARE(outcome.verdict, SaveVerdict::Written);
        QCOMPARE(link.ErrorText(), std::u16string());
        QVERIFY(pair->waitedOn != nullptr);
        QVERIFY(pair->waitedOn != QThread::currentThreadId());
        QVERIFY(!began.isEmpty());
        QVERIFY2(began.last().at(0).toString().contains(QStringLiteral("основний сервер")),
                 qPrintable(began.last().at(0).toString()));
        const std::vector<std::string> expected{
            "$$ZAPYS^NAKAZY(.P0) 2026*7*0*", "$$ZAPYS^NAKAZY(.P0) 2026*7*0*",
            "$$ZAPYS^NAKAZY(.P0) 2026*7*1*", "$$ZAPYS^NAKAZY(.P0) 2026*7*2*",
            "$$ZAPYS^NAKAZY(.P0) 2026*7*3*", "$$ZAPYS^NAKAZY(.P0) 2026*7*4*"};
        QCOMPARE(pair->codes, expected);
        // Each save's five writes went to the link's thread as one job.
        QCOMPARE(pair->flights, (std::vector<std::size_t>{5, 5}));
        QVERIFY(pair->flownOn != QThread::currentThreadId());
    }
};

QTEST_MAIN(TestWaitingEngine)
#include "test_waiting_engine.moc"
