// The hidden host window of the link: made with the link on first use, never shown, and its
// "Ok" button unloading both.
#include "FCacheServer.h"
#include "FReestNAK.h"
#include "PictureButton.h"
#include "WindowTestSupport.h"

#include <QSignalSpy>
#include <QTest>

using namespace nakazy;

class TestFCacheServer : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { FCacheServer::unload(); }

    void comesWithTheLinkAndStaysHidden()
    {
        QVERIFY(!FCacheServer::exists());
        QVERIFY(!ServerLink::sharedExists());
        {
            test::MessageRecorder recorder;
            FReestNAK window(&FCacheServer::link, recorder.seam());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        QVERIFY(FCacheServer::exists());
        QVERIFY(ServerLink::sharedExists());
        FCacheServer* host = FCacheServer::instance();
        QVERIFY(host->isHidden());
        QVERIFY(!host->windowHandle()); // never shown: no native window was ever made
        QVERIFY(host->windowFlags() & Qt::Tool);
        QVERIFY(
            !(host->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(host->size(), QSize(159, 33));
        auto* ok = host->findChild<QAbstractButton*>("Command1");
        QVERIFY(ok);
        QCOMPARE(ok->text(), QStringLiteral("Ok"));
        QCOMPARE(ok->geometry(), QRect(48, 3, 73, 25));
        QVERIFY(host->font().bold());
    }

    void okUnloadsHostAndLink()
    {
        FCacheServer::link().setResultValue(u"з першого сполучення");
        QPointer<FCacheServer> host = FCacheServer::instance();
        QVERIFY(host);
        host->findChild<QAbstractButton*>("Command1")->click();
        QVERIFY(!FCacheServer::exists());
        QVERIFY(!ServerLink::sharedExists());
        QTRY_VERIFY(host.isNull());

        ServerLink& fresh = FCacheServer::link();
        QVERIFY(FCacheServer::exists());
        QVERIFY(FCacheServer::instance()->isHidden());
        QCOMPARE(fresh.ResultValue(), std::u16string());
        fresh.RunNow(u"1+1");
        QCOMPARE(fresh.ResultValue(), std::u16string(u"2"));
    }
};

QTEST_MAIN(TestFCacheServer)
#include "test_fcacheserver.moc"
