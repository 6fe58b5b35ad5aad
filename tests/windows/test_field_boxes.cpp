// The main window's multi-line field boxes Text(0) and Text(1), about one line high, against
// the project's routine NAKAZY on a throw-away register: a text the card loads shows from its
// first line whatever the text before it had been scrolled to, and what the user types stays
// in view.
#include "WindowTestSupport.h"
#include "tests/support/TestRegister.h"
#include "windows/FReestNAK.h"
#include "windows/LinkHost.h"

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

using namespace nakazy;
using nakazy::test::child;
using nakazy::test::TestRegister;

namespace {

const QString kYear = QStringLiteral("2007");

// 130 characters: several lines in a box one line high.
QString longText()
{
    QString text;
    for (int word = 0; text.size() < 130; ++word)
        text += QStringLiteral("слово%1 ").arg(word);
    return text.left(130);
}

// Types `text` key by key, as a user on a Ukrainian keyboard does.
void type(QWidget* box, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Whether the box shows its text: scrolled to no line past its last, the caret's line inside
// the viewport (unless `caretSeen` is false), and some pixel of the text's colour, the caret
// aside, in what the box paints.
bool showsItsText(QPlainTextEdit& box, bool caretSeen = true)
{
    const int lastLine = std::max(0, box.document()->lineCount() - 1);
    if (box.verticalScrollBar()->value() > lastLine)
        return false;
    if (caretSeen && !box.viewport()->rect().intersects(box.cursorRect()))
        return false;
    const QImage shot = box.viewport()->grab().toImage();
    const QColor textColour = box.palette().color(QPalette::Text);
    const QRect caret = box.cursorRect().adjusted(-1, 0, 1, 0);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (!caret.contains(x, y) && shot.pixelColor(x, y) == textColour)
                return true;
    return false;
}

} // namespace

class TestFieldBoxes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestRegister::start(); }
    void init() { TestRegister::clear(); }

    void aLoadedTextShowsFromItsFirstLine_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("Text0") << 0;
        QTest::newRow("Text1") << 1;
    }

    void aLoadedTextShowsFromItsFirstLine()
    {
        QFETCH(int, index);
        TestRegister::put(u"2007", u"60", index, longText().toStdU16String());
        TestRegister::put(u"2007", u"61", index, u"Коротко");
        LinkHost host(TestRegister::engine());
        test::MessageRecorder recorder;
        FReestNAK window(host.access(), recorder.seam());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* year = child<QComboBox>(window, "cboRik");
        auto* number = child<QComboBox>(window, "cboN");
        auto* box = child<QPlainTextEdit>(window, qPrintable(QStringLiteral("Text%1").arg(index)));
        year->setEditText(kYear);

        // The long text shows its first line, the caret at its start.
        number->setEditText("60");
        QCOMPARE(box->textCursor().position(), 0);
        QVERIFY(showsItsText(*box));

        // Typed at its end, the box scrolls to the caret's line, its last.
        box->setFocus();
        box->moveCursor(QTextCursor::End);
        type(box, QStringLiteral(" аб"));
        QVERIFY(box->verticalScrollBar()->value() > 0);
        QVERIFY(showsItsText(*box));

        // The next order's short text shows, from its start.
        number->setEditText("61");
        QCOMPARE(window.fieldText(index), QStringLiteral("Коротко"));
        QCOMPARE(box->verticalScrollBar()->value(), 0);
        QCOMPARE(box->textCursor().position(), 0);
        QVERIFY(showsItsText(*box));

        // Scrolled by hand as far as it goes, it still shows its last line.
        number->setEditText("60");
        box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
        QVERIFY(showsItsText(*box, false));

        // Emptied, and typed into: what is typed shows.
        child<QAbstractButton>(window, "KnKill")->click();
        box->setFocus();
        type(box, QStringLiteral("123 зроблено"));
        QCOMPARE(window.fieldText(index), QStringLiteral("123 зроблено"));
        QVERIFY(showsItsText(*box));
    }
};

QTEST_MAIN(TestFieldBoxes)
#include "test_field_boxes.moc"
