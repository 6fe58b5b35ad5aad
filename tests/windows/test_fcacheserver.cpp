// The hidden host window of the link: made with the link on first use, never shown, and its
// "Ok" button unloading both, so that the next use makes them anew.
#include "WindowTestSupport.h"
#include "inprocess/GtmEngine.h"
#include "register/Opening.h"
#include "windows/FCacheServer.h"
#include "windows/FReestNAK.h"
#include "windows/LinkHost.h"
#include "windows/PictureButton.h"

#include <QSignalSpy>
#include <QTest>

using namespace nakazy;

class TestFCacheServer : public QObject
{
    Q_OBJECT

private slots:
    void comesWithTheLinkAndStaysHidden()
    {
        LinkHost host(engine_);
        QVERIFY(!host.hostWindow());
        {
            test::MessageRecorder recorder;
            FReestNAK window(host.access(), recorder.seam());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        FCacheServer* hostWindow = host.hostWindow();
        QVERIFY(hostWindow);
        QVERIFY(hostWindow->isHidden());
        QVERIFY(!hostWindow->windowHandle()); // never shown: no native window was ever made
        QVERIFY(hostWindow->windowFlags() & Qt::Tool);
        QVERIFY(!(hostWindow->windowFlags() &
                  (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(hostWindow->size(), QSize(159, 33));
        auto* ok = hostWindow->findChild<QAbstractButton*>("Command1");
        QVERIFY(ok);
        QCOMPARE(ok->text(), QStringLiteral("Ok"));
        QCOMPARE(ok->geometry(), QRect(48, 3, 73, 25));
        QVERIFY(hostWindow->font().bold());
    }

    void okUnloadsHostAndLink()
    {
        LinkHost host(engine_);
        host.link().setResultValue(u"з першого сполучення");
        QPointer<FCacheServer> hostWindow = host.hostWindow();
        QVERIFY(hostWindow);
        hostWindow->findChild<QAbstractButton*>("Command1")->click();
        QVERIFY(!host.hostWindow());
        QTRY_VERIFY(hostWindow.isNull());

        ServerLink& fresh = host.link();
        QVERIFY(host.hostWindow());
        QVERIFY(host.hostWindow()->isHidden());
        QCOMPARE(fresh.ResultValue(), std::u16string());
        fresh.RunNow(u"1+1");
        QCOMPARE(fresh.ResultValue(), std::u16string(u"2"));
    }

private:
    // The register is out of reach here (gtmgbldir names a missing file): code that needs
    // none still runs.
    std::shared_ptr<GtmEngine> engine_ = std::make_shared<GtmEngine>(openLocalRegister());
};

QTEST_MAIN(TestFCacheServer)
#include "test_fcacheserver.moc"
