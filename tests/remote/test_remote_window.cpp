// The main window on a register served by a real nakazy-server: its start-up, the list, a
// card and a save work through the server, and after the server has gone the window stays
// usable; a server that does not answer (stopped) never holds the window.
#include "RemoteTestSupport.h"
#include "remote/RemoteEngine.h"
#include "serverlink/LinkFailure.h"
#include "tests/support/TestRegister.h"
#include "tests/windows/WindowTestSupport.h"
#include "windows/FReestNAK.h"
#include "windows/LinkHost.h"
#include "windows/ServerWait.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <array>
#include <csignal>
#include <optional>
#include <vector>

using namespace nakazy;
using nakazy::test::child;
using nakazy::test::TestRegister;

namespace {

const QString kYear = QStringLiteral("2019");

// Reads the node straight from the register's global, past window and server, so a check sees what
// is really stored. The number goes unquoted into the M expression and the index becomes one
// digit, 0 to 9: stored("2", 2) evaluates $G(^NAKAZY("2019",2,2)). $G gives an empty string for a
// missing node.
QString stored(const QString& number, int index)
{
    return test::fromU16(TestRegister::eval(u"$G(^NAKAZY(\"2019\"," + number.toStdU16String() +
                                            u"," + std::u16string(1, char16_t(u'0' + index)) +
                                            u"))"));
}

// The texts each field box last showed on the screen, kept at every paint of the box.
class PaintedTexts : public QObject
{
public:
    // The window must already have its boxes Text0, Text1 and so on, and must outlive this object,
    // which keeps a reference to it.
    explicit PaintedTexts(FReestNAK& window) : window_(window)
    {
        for (int index = 0; index < kFieldCount; ++index) {
            auto* box = window.findChild<QWidget*>(QStringLiteral("Text%1").arg(index));
            // A scroll area such as QPlainTextEdit is painted through its viewport, so the filter
            // has to sit there; on the box itself it would miss the paint of the text.
            auto* area = qobject_cast<QAbstractScrollArea*>(box);
            (area ? area->viewport() : box)->installEventFilter(this);
            boxes_.push_back(area ? area->viewport() : box);
        }
        // A starting text that no field holds, so that a box never painted cannot pass for one
        // painted empty.
        texts.fill(QStringLiteral("<not painted>"));
    }
    std::array<QString, kFieldCount> texts;

protected:
    // Runs before the box handles the event, so it notes the text that is about to be drawn.
    // Returning false lets the paint go on as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            for (int index = 0; index < kFieldCount; ++index)
                if (boxes_[static_cast<std::size_t>(index)] == watched)
                    texts[static_cast<std::size_t>(index)] = window_.fieldText(index);
        return false;
    }

private:
    FReestNAK& window_;
    std::vector<QObject*> boxes_;
};

// The length is passed along, so the view needs no terminating zero.
QString fromView(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

const QString kWaitingWords = QStringLiteral("Чекаю на сервер…");

// A run's deadline short enough for a test to wait it out.
constexpr std::chrono::milliseconds kShortDeadline{2000};
constexpr int kWellPastTheDeadlineMs = 15000;

void putOrders(std::initializer_list<const char16_t*> numbers)
{
    for (const char16_t* number : numbers)
        for (int index = 0; index < kFieldCount; ++index)
            TestRegister::put(u"2019", number, index,
                              u"поле " + std::u16string(1, char16_t(u'0' + index)));
}

bool busyPointerShown()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

QString shortSentence(LinkFailure kind)
{
    return fromView(linkFailureShortSentence(kind));
}

// What the window showed at each paint of it or of its error line: when, and what the line
// said.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget& window) : window_(window), error_(*child<QLabel>(window, "Error"))
    {
        clock.start();
        window.installEventFilter(this);
        error_.installEventFilter(this);
    }
    struct Paint
    {
        qint64 at;
        QString error;
        bool busy;
    };
    std::vector<Paint> paints;
    QElapsedTimer clock;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((watched == &window_ || watched == &error_) && event->type() == QEvent::Paint)
            paints.push_back({clock.elapsed(), error_.text(), busyPointerShown()});
        return false;
    }

private:
    QWidget& window_;
    QLabel& error_;
};

} // namespace

class TestRemoteWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestRegister::start(); }
    // Runs before each test function; the counts of years and rows below hold only on an emptied
    // register.
    void init() { TestRegister::clear(); }

    void worksThroughTheServerAndStaysUsableAfterIt()
    {
        for (int number = 1; number <= 3; ++number)
            for (int index = 0; index < kFieldCount; ++index)
                TestRegister::put(u"2019", std::u16string(1, char16_t(u'0' + number)), index,
                                  u"поле " + std::u16string(1, char16_t(u'0' + index)));
        test::ServerProcess server;
        const auto engine =
            std::make_shared<remote::RemoteEngine>(test::workstationSettings(server));
        LinkHost host(engine);
        test::MessageRecorder recorder;
        FReestNAK window(host.access(), recorder.seam());
        auto* year = child<QComboBox>(window, "cboRik");
        auto* number = child<QComboBox>(window, "cboN");
        auto* list = child<QTreeView>(window, "P");

        // Through a server the start-up runs once the window is shown.
        QCOMPARE(year->count(), 0);
        window.show();
        QTRY_VERIFY(!year->currentText().isEmpty()); // the first activation's current year
        QCOMPARE(year->count(), 1);
        QCOMPARE(year->itemText(0), kYear);
        year->setEditText(kYear);
        child<QAbstractButton>(window, "Command2")->click(); // the list's refresh
        QCOMPARE(list->model()->rowCount(), 3);
        number->setEditText("2");
        QCOMPARE(window.fieldText(4), QStringLiteral("поле 4"));

        QWidget* field = window.findChild<QWidget*>("Text2");
        if (auto* line = qobject_cast<QLineEdit*>(field))
            line->setText(QStringLiteral("змінене"));
        else
            qobject_cast<QPlainTextEdit*>(field)->setPlainText(QStringLiteral("змінене"));
        child<QAbstractButton>(window, "KnSet")->click();
        QCOMPARE(recorder.texts(), QStringList({"ЗАПИСАНО !"}));
        QCOMPARE(stored("2", 2), QStringLiteral("змінене"));
        QCOMPARE(list->model()->rowCount(), 3);

        // The server goes; the card's load fails at once, the window goes on.
        server.signalAll(SIGKILL);
        number->setEditText("3");
        QVERIFY(host.link().linkFailed());
        // The error line tells the clerk the server cannot be reached, the tooltip why.
        const std::u16string_view sentence = linkFailureSentence(LinkFailure::serverUnreachable);
        QVERIFY(sentence != linkFailureSentence(LinkFailure::other)); // a sentence of its own
        auto* error = child<QLabel>(window, "Error");
        QCOMPARE(error->text(), fromView(linkFailureShortSentence(LinkFailure::serverUnreachable)));
        QVERIFY(error->toolTip().contains(fromView(sentence).toHtmlEscaped()));
        QVERIFY(error->toolTip().contains(":" + QString::number(server.port())));
        QCOMPARE(window.fieldText(0), QString());
        child<QAbstractButton>(window, "KnSet")->click();
        QVERIFY2(recorder.texts().last().startsWith(
                     "НЕ ЗАПИСАНО !\nКартку наказу 2019/3 не вдалося завантажити з сервера"),
                 qPrintable(recorder.texts().last()));
        QVERIFY(window.isEnabled());
    }

    // The server restarted while the number changed: the card's load failed and left its
    // boxes empty. A save of the one field typed then loads the order first, says so and
    // writes nothing; the save after it writes the typed field, and the other four stay as
    // they were stored.
    void aSaveAfterAFailedLoadKeepsTheFieldsNotTyped()
    {
        for (const char16_t* number : {u"1", u"2"})
            for (int index = 0; index < kFieldCount; ++index)
                TestRegister::put(u"2019", number, index,
                                  u"поле " + std::u16string(1, char16_t(u'0' + index)));
        std::optional<test::ServerProcess> server(std::in_place);
        const auto engine =
            std::make_shared<remote::RemoteEngine>(test::workstationSettings(*server));
        LinkHost host(engine);
        test::MessageRecorder recorder;
        FReestNAK window(host.access(), recorder.seam());
        child<QComboBox>(window, "cboRik")->setEditText(kYear);
        auto* number = child<QComboBox>(window, "cboN");
        number->setEditText("1");
        QCOMPARE(window.fieldText(0), QStringLiteral("поле 0"));

        test::ServerProcess::Options sameAddress;
        sameAddress.port = server->port();
        server->stop();
        number->setEditText("2");
        QVERIFY(host.link().linkFailed());
        for (int index = 0; index < kFieldCount; ++index)
            QCOMPARE(window.fieldText(index), QString());
        server.emplace(sameAddress);
        auto* field3 = window.findChild<QLineEdit*>("Text3");
        field3->insert(QStringLiteral("нова дата")); // as a paste
        child<QAbstractButton>(window, "KnSet")->click();

        QCOMPARE(recorder.messages.size(), std::size_t(1));
        QVERIFY2(recorder.texts().front().startsWith(
                     "НЕ ЗАПИСАНО !\nКартку наказу 2019/2 не було завантажено з сервера"),
                 qPrintable(recorder.texts().front()));
        for (int index = 0; index < kFieldCount; ++index) {
            QCOMPARE(stored("2", index), QStringLiteral("поле %1").arg(index));
            QCOMPARE(window.fieldText(index), index == 3 ? QStringLiteral("нова дата")
                                                         : QStringLiteral("поле %1").arg(index));
        }
        QCOMPARE(child<QLabel>(window, "Error")->text(), QString());

        child<QAbstractButton>(window, "KnSet")->click();
        QCOMPARE(recorder.texts().last(), QStringLiteral("ЗАПИСАНО !"));
        for (int index = 0; index < kFieldCount; ++index)
            QCOMPARE(stored("2", index), index == 3 ? QStringLiteral("нова дата")
                                                    : QStringLiteral("поле %1").arg(index));
    }

    // A server that is there but does not answer (stopped) at the start: the window shows at
    // once and says what it waits for; once the start-up's first run has timed out, the runs
    // fail at once, so that typing in the number box never waits; when the server goes on, the
    // next card load works and the error line is cleared.
    void aStoppedServerNeverHoldsTheWindow()
    {
        putOrders({u"1"});
        test::ServerProcess server;
        const auto engine = std::make_shared<remote::RemoteEngine>(
            test::workstationSettings(server), kShortDeadline);
        LinkHost host(engine);
        server.signalAll(SIGSTOP);

        test::MessageRecorder recorder;
        QElapsedTimer started;
        started.start();
        FReestNAK window(host.access(), recorder.seam());
        PaintWatch watch(window);
        window.show();
        auto* error = child<QLabel>(window, "Error");
        const QString silent = shortSentence(LinkFailure::serverTimedOut);
        QTRY_COMPARE_WITH_TIMEOUT(error->text(), silent, kWellPastTheDeadlineMs);
        const qint64 startUp = started.elapsed();

        // Painted while the start-up waited, saying so under the busy pointer.
        QVERIFY(!watch.paints.empty());
        const qint64 shown = watch.paints.front().at;
        qInfo("with the server stopped: the window painted after %lld ms, its start-up ended "
              "after %lld ms (the run's deadline %lld ms)",
              shown, startUp, static_cast<long long>(kShortDeadline.count()));
        QVERIFY2(shown < 1000, qPrintable(QString::number(shown)));
        QVERIFY(std::any_of(watch.paints.begin(), watch.paints.end(), [&](const auto& paint) {
            return paint.error == kWaitingWords && paint.busy && paint.at < startUp;
        }));
        QVERIFY(!busyPointerShown());
        QCOMPARE(child<QComboBox>(window, "cboRik")->count(), 0);
        QVERIFY(host.serverSilent());

        // Ten keystrokes, each loading the card: every load fails at once, sending nothing.
        child<QComboBox>(window, "cboRik")->setEditText(kYear);
        auto* number = child<QComboBox>(window, "cboN");
        const long sent = engine->counts().runs;
        QElapsedTimer typing;
        typing.start();
        QTest::keyClicks(number, "1234567890");
        const qint64 typed = typing.elapsed();
        qInfo("ten keystrokes in the number box: %lld ms", typed);
        QVERIFY2(typed < 2000, qPrintable(QString::number(typed)));
        QCOMPARE(number->currentText(), QStringLiteral("1234567890"));
        QCOMPARE(engine->counts().runs, sent);
        QCOMPARE(error->text(), silent);
        QVERIFY(error->toolTip().contains(QStringLiteral("запит не надіслано")));
        QVERIFY(recorder.messages.empty());

        server.signalAll(SIGCONT);
        QTRY_VERIFY_WITH_TIMEOUT(!host.serverSilent(), kWellPastTheDeadlineMs);
        number->setEditText("1");
        QCOMPARE(window.fieldText(0), QStringLiteral("поле 0"));
        QCOMPARE(window.fieldText(4), QStringLiteral("поле 4"));
        QCOMPARE(error->text(), QString());
        QCOMPARE(error->toolTip(), QString());
    }

    // The server stops while the window works: the card load makes one run, which waits out
    // the link's deadline with the boxes already empty on the screen, the window painted, the
    // busy pointer and the waiting words up, and a close put off until the wait is over; the
    // next load fails at once.
    void aStalledCardLoadWaitsWithTheWindowPainted()
    {
        putOrders({u"1", u"2"});
        test::ServerProcess server;
        const auto engine = std::make_shared<remote::RemoteEngine>(
            test::workstationSettings(server), kShortDeadline);
        LinkHost host(engine);
        test::MessageRecorder recorder;
        FReestNAK window(host.access(), recorder.seam());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!child<QComboBox>(window, "cboRik")->currentText().isEmpty());
        child<QComboBox>(window, "cboRik")->setEditText(kYear);
        auto* number = child<QComboBox>(window, "cboN");
        number->setEditText("1");
        QCOMPARE(window.fieldText(0), QStringLiteral("поле 0"));

        struct During
        {
            bool busy = false;
            QString error, toolTip;
            std::array<QString, kFieldCount> painted;
            int paintsAfterUpdate = -1;
            bool visibleAfterClose = false;
        } during;
        PaintedTexts painted(window);
        PaintWatch watch(window);
        std::size_t paintsBefore = 0;
        QTimer::singleShot(ServerWait::kSignsAfterMs + 300, &window, [&] {
            during.busy = busyPointerShown();
            during.error = child<QLabel>(window, "Error")->text();
            during.toolTip = child<QLabel>(window, "Error")->toolTip();
            during.painted = painted.texts;
            paintsBefore = watch.paints.size();
            window.update();
            window.close();
            during.visibleAfterClose = window.isVisible();
        });
        QTimer::singleShot(ServerWait::kSignsAfterMs + 800, &window, [&] {
            during.paintsAfterUpdate = static_cast<int>(watch.paints.size() - paintsBefore);
        });
        const long runsBefore = engine->counts().runs;
        const std::uint64_t failuresBefore = host.link().lastLinkFailure().count;
        server.signalAll(SIGSTOP);
        number->setEditText("2");

        QCOMPARE(engine->counts().runs, runsBefore + 1);
        QCOMPARE(host.link().lastLinkFailure().count, failuresBefore + 1);
        QCOMPARE(host.link().lastLinkFailure().kind, LinkFailure::serverTimedOut);
        QVERIFY(during.busy);
        QCOMPARE(during.error, kWaitingWords);
        QVERIFY2(during.toolTip.contains(":" + QString::number(server.port())),
                 qPrintable(during.toolTip));
        QVERIFY(during.paintsAfterUpdate > 0);
        QVERIFY(during.visibleAfterClose);
        for (int index = 0; index < kFieldCount; ++index) {
            QCOMPARE(during.painted[static_cast<std::size_t>(index)], QString());
            QCOMPARE(window.fieldText(index), QString());
        }
        QCOMPARE(child<QLabel>(window, "Error")->text(),
                 shortSentence(LinkFailure::serverTimedOut));
        QVERIFY(!busyPointerShown());
        QVERIFY(recorder.messages.empty());
        QTRY_VERIFY(!window.isVisible()); // the close, once the wait was over

        // The next load, at once and without a run.
        window.show();
        QElapsedTimer next;
        next.start();
        number->setEditText("1");
        QVERIFY2(next.elapsed() < 1000, qPrintable(QString::number(next.elapsed())));
        QCOMPARE(engine->counts().runs, runsBefore + 1);
        QCOMPARE(host.link().lastLinkFailure().kind, LinkFailure::serverTimedOut);
        server.signalAll(SIGCONT);
        for (int index = 0; index < kFieldCount; ++index)
            QCOMPARE(stored("2", index), QStringLiteral("поле %1").arg(index));
    }
};

QTEST_MAIN(TestRemoteWindow)
#include "test_remote_window.moc"
