// The main window on a register served by a real nakazy-server: its start-up, the list, a
// card and a save work through the server, and after the server has gone the window stays
// usable.
#include "FReestNAK.h"
#include "LinkHost.h"
#include "RemoteEngine.h"
#include "RemoteTestSupport.h"
#include "TestRegister.h"
#include "WindowTestSupport.h"
#include "serverlink/LinkFailure.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeView>
#include <csignal>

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
        QCOMPARE(recorder.texts().last(), QStringLiteral("НЕ ЗАПИСАНО !"));
        QVERIFY(window.isEnabled());
    }
};

QTEST_MAIN(TestRemoteWindow)
#include "test_remote_window.moc"
