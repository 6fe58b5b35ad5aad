// The main window's save against a stand-in NAKAZY whose writes answer what each case sets:
// refusals, answers the real routine never gives (2, a non-number, an error), what each
// write was sent, and the log line of a refused save.
#include "LogLines.h"
#include "WindowTestSupport.h"
#include "tests/support/TestRegister.h"
#include "windows/FReestNAK.h"
#include "windows/LinkHost.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTreeView>

using namespace nakazy;
using nakazy::test::child;
using nakazy::test::TestRegister;

namespace {

using Answers = QMap<int, QString>;

// Each entry goes to the stub as "field*answer", so {2, "0"} is sent as "2*0" and an empty answer
// as "2*". The reset comes first, so an empty map leaves only the stub's reset state.
void setAnswers(const Answers& answers)
{
    TestRegister::eval(u"$$RESET^NKZTSTUB()");
    for (auto it = answers.cbegin(); it != answers.cend(); ++it)
        TestRegister::eval(u"$$ANSWER^NKZTSTUB(P0)",
                           (QString::number(it.key()) + "*" + it.value()).toStdU16String());
}

// The stub numbers its writes from 1, so write 1 lands at index 0, the index the save case uses
// for field 0. A count that is not a number reads as 0 and gives an empty list.
QStringList writesSent()
{
    QStringList writes;
    const int count = test::fromU16(TestRegister::eval(u"$$WRITES^NKZTSTUB()")).toInt();
    for (int n = 1; n <= count; ++n)
        writes << test::fromU16(
            TestRegister::eval(u"$$WRITE^NKZTSTUB(" + QString::number(n).toStdU16String() + u")"));
    return writes;
}

} // namespace

// Both cases build a real window on the one engine started in initTestCase, press a button, then
// compare the list, the error line and the log with what the stub was told to answer.
class TestFReestNAKAnswers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestRegister::start(); }
    // Qt Test runs this before every data row too, so each row starts with a cleared register and
    // a reset stub; the check for an empty list before the save relies on it.
    void init()
    {
        TestRegister::clear();
        TestRegister::eval(u"$$RESET^NKZTSTUB()");
    }

    // The answers are keyed by field, and the write count includes the refused one: a refusal at
    // field 2 means fields 0, 1 and 2 were sent, hence 3.
    void saveFollowsTheAnswers_data()
    {
        QTest::addColumn<Answers>("answers");
        QTest::addColumn<int>("writes");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("errorShown");
        const QStringList written = {"ЗАПИСАНО !"};
        const QStringList notWritten = {"НЕ ЗАПИСАНО !"};
        QTest::newRow("every write answers 1") << Answers{} << 5 << written << false;
        QTest::newRow("field 2 answers 0") << Answers{{2, "0"}} << 3 << notWritten << false;
        QTest::newRow("field 0 answers 0") << Answers{{0, "0"}} << 1 << notWritten << false;
        QTest::newRow("field 2 answers a non-number")
            << Answers{{2, "так"}} << 3 << notWritten << false;
        // An empty answer set on purpose is a refusal, unlike a field left out of the map, which
        // answers 1.
        QTest::newRow("field 2 answers nothing") << Answers{{2, ""}} << 3 << notWritten << false;
        QTest::newRow("field 1 fails with an error")
            << Answers{{1, "ERR"}} << 2 << notWritten << true;
        // A 2 neither stops the save nor counts as success: as the last answer it brings no
        // message, and in the middle the later writes go on and the last answer decides.
        QTest::newRow("the last answers 2") << Answers{{4, "2"}} << 5 << QStringList() << false;
        QTest::newRow("field 2 answers 2, the last 1")
            << Answers{{2, "2"}} << 5 << written << false;
        // Zero is judged as a number, so "0.0" refuses just as "0" does.
        QTest::newRow("the last answers 0.0") << Answers{{4, "0.0"}} << 5 << notWritten << false;
    }

    void saveFollowsTheAnswers()
    {
        QFETCH(Answers, answers);
        QFETCH(int, writes);
        QFETCH(QStringList, messages);
        QFETCH(bool, errorShown);
        // The recorder and the host are declared before the window that uses them, so they are
        // destroyed after it.
        test::MessageRecorder recorder;
        LinkHost host(TestRegister::engine());
        FReestNAK window(host.access(), recorder.seam());
        child<QComboBox>(window, "cboRik")->setEditText("2010");
        child<QComboBox>(window, "cboN")->setEditText("31");
        // Text 1 is typed below with a bare \n but expected here with \r\n, the form in which the
        // save must send it.
        const QStringList texts = {"нуль", "один\r\nдругий рядок", "два", "три", "чотири"};
        child<QPlainTextEdit>(window, "Text0")->setPlainText(texts.at(0));
        child<QPlainTextEdit>(window, "Text1")->setPlainText("один\nдругий рядок");
        for (int index = 2; index < kFieldCount; ++index)
            window.findChild<QLineEdit*>(QStringLiteral("Text%1").arg(index))
                ->setText(texts.at(index));
        setAnswers(answers);
        QTreeView* list = child<QTreeView>(window, "P");
        QCOMPARE(list->model()->rowCount(), 0);

        const test::StandardErrorCapture standardError;
        child<QAbstractButton>(window, "KnSet")->click();
        const QStringList logged = logLinesOf(standardError);

        const QStringList sent = writesSent();
        QCOMPARE(sent.size(), writes);
        // Every write carries text 1 again as its last piece: field 2 is sent as 2010*31*2*два*
        // followed by both lines of text 1.
        for (int index = 0; index < writes; ++index)
            QCOMPARE(
                sent.at(index),
                QStringLiteral("2010*31*%1*%2*%3").arg(index).arg(texts.at(index), texts.at(1)));
        QCOMPARE(recorder.texts(), messages);
        if (!messages.isEmpty())
            QCOMPARE(recorder.messages.front().style,
                     messages.front() == "ЗАПИСАНО !" ? kMessageInformation : kMessageExclamation);
        const QString error = child<QLabel>(window, "Error")->text();
        QCOMPARE(!error.isEmpty(), errorShown);
        // The line shows what fits of the report, the tooltip all of it.
        const QString report =
            QTextDocumentFragment::fromHtml(child<QLabel>(window, "Error")->toolTip())
                .toPlainText();
        // One row is expected in every case, even when field 0 was refused: the list is refreshed
        // after a refusal too.
        QCOMPARE(list->model()->rowCount(), 1);

        // A refused save leaves one line, with the last answer and the server's report.
        if (messages != QStringList({"НЕ ЗАПИСАНО !"})) {
            QCOMPARE(logged, QStringList());
            return;
        }
        QCOMPARE(logged.size(), 1);
        // A refused save stops at the refused field, so 3 writes mean field 2.
        const int last = writes - 1;
        // A write that failed with an error gave no answer, so the log line shows empty quotes.
        const QString answer = answers.value(last) == "ERR" ? QString() : answers.value(last);
        QString expected = QStringLiteral(": збереження наказу 2010/31: не записано: сервер "
                                          "відповів «%1» на запис поля %2")
                               .arg(answer)
                               .arg(last);
        if (errorShown)
            expected += QStringLiteral(": ") + report;
        QVERIFY2(logged.front().endsWith(expected), qPrintable(logged.front()));
    }

    // The listing's answers decide: a record with a report beside it is listed, and nobody
    // shows or logs that report.
    void everyRecordAnsweredWithAReportIsListed()
    {
        for (const char16_t* number : {u"1", u"2", u"3"})
            TestRegister::put(u"2010", number, 0, u"текст");
        // Set after the three orders are stored, so the report accompanies the listing that
        // Command2 asks for.
        TestRegister::eval(u"$$LISTING^NKZTSTUB(P0)", u"звіт переліку");
        test::MessageRecorder recorder;
        LinkHost host(TestRegister::engine());
        FReestNAK window(host.access(), recorder.seam());
        child<QComboBox>(window, "cboRik")->setEditText("2010");
        const test::StandardErrorCapture standardError;
        child<QAbstractButton>(window, "Command2")->click();
        QTreeView* list = child<QTreeView>(window, "P");
        QCOMPARE(list->model()->rowCount(), 3);
        QCOMPARE(list->model()->index(2, 0).data().toString(), QStringLiteral("3"));
        QCOMPARE(child<QLabel>(window, "Error")->text(), QString());
        QCOMPARE(logLinesOf(standardError), QStringList());
    }
};

// The macro's main creates the QApplication that widgets need before the first one is built.
QTEST_MAIN(TestFReestNAKAnswers)
#include "test_freestnak_answers.moc"
