// The main window while its runs are under way, on the project's routine NAKAZY: a refresh
// and a save show the busy pointer from their first run to their last, but not over the save's
// message box, and a refresh has emptied the list before it asks the server; a save cut
// between its writes stores nothing.
#include "WindowTestSupport.h"
#include "tests/support/TestRegister.h"
#include "tests/support/WatchedEngine.h"
#include "windows/FReestNAK.h"
#include "windows/LinkHost.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QTest>
#include <QTreeView>

using namespace nakazy;
using nakazy::test::child;
using nakazy::test::TestRegister;

namespace {

bool busyPointerShown()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

// What the window showed at one run.
struct Seen
{
    std::string code;
    int listedRows;
    bool busy;
};

} // namespace

class TestFReestNAKRuns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestRegister::start(); }

    void init()
    {
        TestRegister::clear();
        for (const char16_t* number : {u"1", u"2", u"3"})
            TestRegister::put(u"2007", number, 0, u"наказ");
        window_ = std::make_unique<FReestNAK>(host_.access(),
                                              [this](int, const QString&, const QString& text) {
                                                  messages_ << text;
                                                  busyAtMessage_ = busyPointerShown();
                                                  return kAnswerOk;
                                              });
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        child<QComboBox>(*window_, "cboRik")->setEditText("2007");
        engine_->beforeRun = [this](std::string_view code) {
            seen_.push_back({std::string(code), listedRows(), busyPointerShown()});
        };
    }

    void cleanup()
    {
        engine_->beforeRun = nullptr;
        window_.reset();
        seen_.clear();
        messages_.clear();
    }

    void refreshRunsUnderTheBusyPointerOverAnEmptiedList()
    {
        child<QAbstractButton>(*window_, "Command2")->click();
        QCOMPARE(listedRows(), 3);
        seen_.clear();
        child<QAbstractButton>(*window_, "Command2")->click();
        QCOMPARE(seen_.size(), std::size_t(4)); // three orders and the end of the list
        for (const Seen& run : seen_) {
            QCOMPARE(run.code, std::string("$$PIPP^NAKAZY(.P0)"));
            QCOMPARE(run.listedRows, 0);
            QVERIFY(run.busy);
        }
        QCOMPARE(listedRows(), 3);
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void saveRunsUnderTheBusyPointerButAsksForNoClickUnderIt()
    {
        child<QComboBox>(*window_, "cboN")->setEditText("4");
        seen_.clear();
        child<QAbstractButton>(*window_, "KnSet")->click();
        QCOMPARE(messages_, QStringList{"ЗАПИСАНО !"});
        QVERIFY(!busyAtMessage_);
        QCOMPARE(seen_.size(), std::size_t(5 + 5)); // the five writes, then the refresh
        for (const Seen& run : seen_)
            QVERIFY2(run.busy, run.code.c_str());
        QCOMPARE(listedRows(), 4);
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // A save that stops being this process's own before its third write (as the server ends
    // one after 30 s without a request, or at another run: SAVEEND) is refused at that write,
    // and the order is as it was: nothing of the card the clerk typed is stored.
    void aSaveCutBeforeItsLastFieldLeavesTheOrderAsItWas()
    {
        child<QComboBox>(*window_, "cboN")->setEditText("1");
        for (int index = 0; index < kFieldCount; ++index)
            QTest::keyClicks(window_->findChild<QWidget*>(QStringLiteral("Text%1").arg(index)),
                             "new");
        int writes = 0;
        engine_->beforeRun = [&writes](std::string_view code) {
            if (code == "$$ZAPYS^NAKAZY(.P0)" && ++writes == 3)
                TestRegister::engine()->runUtf8("$$SAVEEND^NAKAZY()", {});
        };
        child<QAbstractButton>(*window_, "KnSet")->click();
        QCOMPARE(messages_, QStringList{"НЕ ЗАПИСАНО !"});
        QCOMPARE(writes, 3);
        QVERIFY(child<QLabel>(*window_, "Error")
                    ->toolTip()
                    .contains("(NOSAVE)")); // the line may be cut
        QCOMPARE(TestRegister::eval(u"$G(^NAKAZY(\"2007\",1,0))"), u"наказ");
        QCOMPARE(TestRegister::eval(u"$D(^NAKAZY(\"2007\",1,1))"), u"0");
        QCOMPARE(TestRegister::eval(u"$G(^NKZAUDIT(\"2007\",1))"), u"");
    }

private:
    int listedRows() const { return child<QTreeView>(*window_, "P")->model()->rowCount(); }

    std::shared_ptr<test::WatchedEngine> engine_ =
        std::make_shared<test::WatchedEngine>(TestRegister::engine());
    LinkHost host_{engine_};
    std::unique_ptr<FReestNAK> window_;
    std::vector<Seen> seen_;
    QStringList messages_;
    bool busyAtMessage_ = true;
};

QTEST_MAIN(TestFReestNAKRuns)
#include "test_freestnak_runs.moc"
