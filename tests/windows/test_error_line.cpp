// The main window's error line on the project's routine NAKAZY, on a throw-away register,
// through an engine the test can take down: the words for a clerk fit the line, the whole
// sentence and the report are in the tooltip, and a failure of the link is no longer told once
// the link works again.
#include "WindowTestSupport.h"
#include "tests/support/TestRegister.h"
#include "windows/ErrorLine.h"
#include "windows/FReestNAK.h"
#include "windows/LinkHost.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTreeView>

using namespace nakazy;
using nakazy::test::child;
using nakazy::test::TestRegister;

namespace {

const QString kYear = QStringLiteral("2007");
const QString kDownReport = QStringLiteral("сервер 127.0.0.1:9 не відповідає");

QString fromView(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The test register's engine, whose runs fail as an unreachable server's while `down`.
class SwitchedEngine final : public Engine
{
public:
    RunOutcome run(std::u16string_view code, std::u16string_view p0) override
    {
        return engine_->run(code, p0);
    }
    Utf8RunOutcome runUtf8(std::string_view code, std::string_view p0) override
    {
        if (!down)
            return engine_->runUtf8(code, p0);
        Utf8RunOutcome failed;
        failed.p0 = p0;
        failed.error = downReport_;
        failed.linkFailed = true;
        failed.linkFailure = LinkFailure::serverUnreachable;
        return failed;
    }
    std::u16string startNotice() const override { return notice; }

    bool down = false;
    std::u16string notice;

private:
    std::shared_ptr<Engine> engine_ = TestRegister::engine();
    std::string downReport_ = kDownReport.toStdString();
};

QString plainToolTip(const QLabel& label)
{
    return QTextDocumentFragment::fromHtml(label.toolTip()).toPlainText();
}

struct MainWindow
{
    explicit MainWindow(std::u16string notice = {})
    {
        engine->notice = std::move(notice);
        window = std::make_unique<FReestNAK>(host.access(), recorder.seam());
        window->show();
    }
    QLabel& error() const { return *child<QLabel>(*window, "Error"); }
    void refresh() const { child<QAbstractButton>(*window, "Command2")->click(); }

    std::shared_ptr<SwitchedEngine> engine = std::make_shared<SwitchedEngine>();
    LinkHost host{engine};
    test::MessageRecorder recorder;
    std::unique_ptr<FReestNAK> window;
};

} // namespace

class TestErrorLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestRegister::start(); }
    void init() { TestRegister::clear(); }

    // Measured by the window's own font, so that a sentence added later cannot slip through.
    void everyShortSentenceFitsTheLine()
    {
        MainWindow main;
        const QLabel& line = main.error();
        const QFontMetrics metrics(line.font());
        const int room = line.contentsRect().width();
        QCOMPARE(room, 157);
        int widest = 0;
        QString widestText;
        for (const QString& sentence : ErrorLine::shortSentences()) {
            const int width = metrics.horizontalAdvance(sentence);
            QVERIFY2(width <= room,
                     qPrintable(QStringLiteral("%1: %2 px").arg(sentence).arg(width)));
            if (width > widest)
                std::tie(widest, widestText) = std::make_pair(width, sentence);
        }
        // One for each kind of failure, the start notice's and the wait on the server's.
        QCOMPARE(ErrorLine::shortSentences().size(),
                 static_cast<qsizetype>(linkFailureKinds().size()) + 2);
        qInfo("the widest: \"%s\", %d px of the line's %d (font %s)", qPrintable(widestText),
              widest, room, qPrintable(QFontInfo(line.font()).family()));
    }

    // A text wider than the line ends in "…" and keeps to it, on one line; the tooltip holds
    // it whole: the words of a start notice, a report of the server's code.
    void aTextTooWideIsElided_data()
    {
        QTest::addColumn<bool>("report");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("words");
        const QString notice = QStringLiteral("Реєстр відновлено після збою: журнал прочитано.");
        QTest::newRow("a start notice")
            << false << notice << QStringLiteral("Зауваження до реєстру");
        const QString report =
            QStringLiteral("150373210,ZAPYS+7^NAKAZY,%GTM-E-DIVZERO, Attempt to divide by zero");
        QTest::newRow("a server's report") << true << report << report;
        QTest::newRow("a report of two lines")
            << true << QStringLiteral("Запис відхилено\r\nдругий рядок звіту")
            << QStringLiteral("Запис відхилено другий рядок звіту");
    }

    void aTextTooWideIsElided()
    {
        QFETCH(bool, report);
        QFETCH(QString, text);
        QFETCH(QString, words);
        QLabel label;
        label.setGeometry(0, 0, 60, 14);
        ErrorLine line(label);
        if (report)
            line.showServerReport(text.toStdU16String());
        else
            line.showStartNotice(text.toStdU16String());
        QVERIFY2(label.text().endsWith(u'…'), qPrintable(label.text()));
        QVERIFY(words.startsWith(label.text().chopped(1)));
        QVERIFY(QFontMetrics(label.font()).horizontalAdvance(label.text()) <= 60);
        QCOMPARE(plainToolTip(label), QString(text).replace("\r\n", "\n"));
    }

    void aStartNoticeIsToldInFewWords()
    {
        const std::u16string notice = u"Реєстр відновлено після збою (сеанс 12). Перевірте "
                                      u"останні записи.";
        MainWindow main(notice);
        QCOMPARE(main.error().text(), QStringLiteral("Зауваження до реєстру"));
        QCOMPARE(plainToolTip(main.error()), QString::fromStdU16String(notice));
    }

    void aLinkFailureGoesOnceTheLinkWorks()
    {
        TestRegister::put(u"2007", u"1", 0, u"наказ");
        MainWindow main;
        child<QComboBox>(*main.window, "cboRik")->setEditText(kYear);
        const QString words = fromView(linkFailureShortSentence(LinkFailure::serverUnreachable));

        main.engine->down = true;
        main.refresh();
        QCOMPARE(main.error().text(), words);
        QCOMPARE(plainToolTip(main.error()),
                 fromView(linkFailureSentence(LinkFailure::serverUnreachable)) + u'\n' +
                     kDownReport);

        // The server is back: the current year works without the register, and says nothing
        // of it; the refresh's runs work, and the line is empty.
        main.engine->down = false;
        QVERIFY(QTest::qWaitForWindowExposed(main.window.get()));
        main.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main.window.get()));
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        auto* year = child<QComboBox>(*main.window, "cboRik");
        year->setEditText("2006");
        main.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main.window.get()));
        QVERIFY(year->currentText() != QStringLiteral("2006")); // the activation's current year
        year->setEditText(kYear);
        child<QComboBox>(*main.window, "cboN")->setEditText("abc"); // no run: nothing worked
        QCOMPARE(main.error().text(), words);
        main.refresh();
        QCOMPARE(child<QTreeView>(*main.window, "P")->model()->rowCount(), 1);
        QCOMPARE(main.error().text(), QString());
        QCOMPARE(main.error().toolTip(), QString());

        // A card load's runs work just as well.
        main.engine->down = true;
        child<QComboBox>(*main.window, "cboN")->setEditText("1");
        QCOMPARE(main.error().text(), words);
        QCOMPARE(main.window->fieldText(0), QString());
        main.engine->down = false;
        child<QComboBox>(*main.window, "cboN")->setEditText("1 ");
        QCOMPARE(main.window->fieldText(0), QStringLiteral("наказ"));
        QCOMPARE(main.error().text(), QString());
    }

    // A report of the server's code is no failure of the link: the refresh leaves it.
    void aServerReportStaysAfterARefresh()
    {
        MainWindow main;
        child<QComboBox>(*main.window, "cboRik")->setEditText(kYear);
        child<QComboBox>(*main.window, "cboN")->setEditText("5x");
        child<QAbstractButton>(*main.window, "KnSet")->click(); // no number: refused
        const QString report = main.error().text();
        QVERIFY(!report.isEmpty());
        main.refresh();
        QCOMPARE(main.error().text(), report);
    }
};

QTEST_MAIN(TestErrorLine)
#include "test_error_line.moc"
