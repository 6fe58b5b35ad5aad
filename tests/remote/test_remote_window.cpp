// The main window on a register served by a real nakazy-server: its start-up, the list, a
// card and a save work through the server, and after the server has gone the window stays
// usable.
#include "RemoteTestSupport.h"
#include "remote/RemoteEngine.h"
#include "serverlink/LinkFailure.h"
#include "tests/support/TestRegister.h"
#include "tests/support/WatchedEngine.h"
#include "tests/windows/WindowTestSupport.h"
#include "windows/FReestNAK.h"
#include "windows/LinkHost.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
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
    explicit PaintedTexts(FReestNAK& window) : window_(window)
    {
        for (int index = 0; index < kFieldCount; ++index) {
            auto* box = window.findChild<QWidget*>(QStringLiteral("Text%1").arg(index));
            auto* area = qobject_cast<QAbstractScrollArea*>(box);
            (area ? area->viewport() : box)->installEventFilter(this);
            boxes_.push_back(area ? area->viewport() : box);
        }
        texts.fill(QStringLiteral("<not painted>"));
    }
    std::array<QString, kFieldCount> texts;

protected:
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

QString fromView(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

class TestRemoteWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestRegister::start(); }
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

    // A server that is there but does not answer (stopped): the card load makes one run,
    // which waits out the link's limit, with the boxes already empty on the screen, and stops.
    void aStoppedServerEndsTheCardLoadAtItsFirstRun()
    {
        for (const char16_t* number : {u"1", u"2"})
            for (int index = 0; index < kFieldCount; ++index)
                TestRegister::put(u"2019", number, index,
                                  u"поле " + std::u16string(1, char16_t(u'0' + index)));
        test::ServerProcess server;
        const auto engine = std::make_shared<test::WatchedEngine>(
            std::make_shared<remote::RemoteEngine>(test::workstationSettings(server)));
        LinkHost host(engine);
        test::MessageRecorder recorder;
        FReestNAK window(host.access(), recorder.seam());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        child<QComboBox>(window, "cboRik")->setEditText(kYear);
        auto* number = child<QComboBox>(window, "cboN");
        number->setEditText("1");
        QCOMPARE(window.fieldText(0), QStringLiteral("поле 0"));

        PaintedTexts painted(window);
        int runs = 0;
        std::array<QString, kFieldCount> paintedAtFirstRun;
        engine->beforeRun = [&](std::string_view) {
            if (++runs == 1)
                paintedAtFirstRun = painted.texts;
        };
        const std::uint64_t failuresBefore = host.link().lastLinkFailure().count;
        server.signalAll(SIGSTOP);
        number->setEditText("2");
        server.signalAll(SIGCONT);

        QCOMPARE(runs, 1);
        QCOMPARE(host.link().lastLinkFailure().count, failuresBefore + 1);
        QCOMPARE(host.link().lastLinkFailure().kind, LinkFailure::serverTimedOut);
        for (int index = 0; index < kFieldCount; ++index) {
            QCOMPARE(paintedAtFirstRun[static_cast<std::size_t>(index)], QString());
            QCOMPARE(window.fieldText(index), QString());
        }
        QCOMPARE(child<QLabel>(window, "Error")->text(),
                 fromView(linkFailureShortSentence(LinkFailure::serverTimedOut)));
        QVERIFY(recorder.messages.empty());
        for (int index = 0; index < kFieldCount; ++index)
            QCOMPARE(stored("2", index), QStringLiteral("поле %1").arg(index));
    }
};

QTEST_MAIN(TestRemoteWindow)
#include "test_remote_window.moc"
