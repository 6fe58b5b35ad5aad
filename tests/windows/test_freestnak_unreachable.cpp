// The main window when its register cannot be reached: it opens all the same, and the error
// line shows the link's report.
#include "WindowTestSupport.h"
#include "inprocess/GtmEngine.h"
#include "register/Opening.h"
#include "windows/FReestNAK.h"
#include "windows/LinkHost.h"

#include <QLabel>
#include <QTest>

using namespace nakazy;
using nakazy::test::child;

class TestFReestNAKUnreachable : public QObject
{
    Q_OBJECT

private slots:
    void opensAndReportsTheFailure()
    {
        test::MessageRecorder recorder;
        LinkHost host(std::make_shared<GtmEngine>(openLocalRegister()));
        FReestNAK window(host.access(), recorder.seam());
        QCOMPARE(child<QComboBox>(window, "cboRik")->count(), 0);
        QVERIFY(!child<QLabel>(window, "Error")->text().isEmpty());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(recorder.messages.empty());
        child<QComboBox>(window, "cboRik")->setEditText("2007");
        child<QComboBox>(window, "cboN")->setEditText("1");
        QCOMPARE(window.fieldText(0), QString());
        child<QAbstractButton>(window, "KnSet")->click();
        // The card could not be loaded: the save says so, and writes nothing.
        QCOMPARE(recorder.messages.size(), std::size_t(1));
        QVERIFY2(recorder.texts().front().startsWith(
                     "НЕ ЗАПИСАНО !\nКартку наказу 2007/1 не вдалося завантажити з сервера"),
                 qPrintable(recorder.texts().front()));
        QVERIFY(!child<QLabel>(window, "Error")->text().isEmpty());
    }
};

QTEST_MAIN(TestFReestNAKUnreachable)
#include "test_freestnak_unreachable.moc"
