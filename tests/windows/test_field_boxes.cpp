// The main window's field boxes against the project's routine NAKAZY on a throw-away
// register. The multi-line boxes Text(0) and Text(1), about one line high: a text the card
// loads shows from its first line whatever the text before it had been scrolled to, what the
// user types stays in view, and no strip of a line below shows. The one-line boxes Text(2) to
// Text(4): a long text shows from its start.
#include "WindowTestSupport.h"
#include "tests/support/TestRegister.h"
#include "windows/FReestNAK.h"
#include "windows/LinkHost.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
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

// The main window on the test register, shown, with the year chosen.
struct Card
{
    Card()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window did not show");
        child<QComboBox>(window, "cboRik")->setEditText(kYear);
    }
    void load(const char* number) { child<QComboBox>(window, "cboN")->setEditText(number); }
    template <typename Box> Box* box(int index)
    {
        return child<Box>(window, qPrintable(QStringLiteral("Text%1").arg(index)));
    }

    LinkHost host{TestRegister::engine()};
    test::MessageRecorder recorder;
    FReestNAK window{host.access(), recorder.seam()};
};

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

    // A box one line high shows its first line and nothing of the next: what it paints is what
    // it paints for the first line alone. Scrolled down to a middle line by the caret, it shows
    // nothing of the line after it either.
    void aOneLineBoxShowsNoStripOfTheNextLine_data() { aLoadedTextShowsFromItsFirstLine_data(); }

    void aOneLineBoxShowsNoStripOfTheNextLine()
    {
        QFETCH(int, index);
        const std::u16string first = u"Перший рядок наказу";
        const std::u16string second = u"Другий рядок наказу";
        const std::u16string third = u"Третій рядок";
        TestRegister::put(u"2007", u"1", index, first);
        TestRegister::put(u"2007", u"2", index, first + u"\r\n" + second);
        TestRegister::put(u"2007", u"3", index, first + u"\r\n" + second + u"\r\n" + third);
        Card card;
        auto* box = card.box<QPlainTextEdit>(index);
        const auto shot = [box] { return box->viewport()->grab().toImage(); };

        card.load("1");
        const QImage firstAlone = shot();
        card.load("2");
        QCOMPARE(shot(), firstAlone);

        const auto atTheSecondLine = [&](const char* number) {
            card.load(number);
            QTextCursor caret(box->document()->findBlockByNumber(1));
            box->setTextCursor(caret);
            box->ensureCursorVisible();
            return shot();
        };
        const QImage secondLast = atTheSecondLine("2");
        QVERIFY(box->verticalScrollBar()->value() > 0); // the second line in sight
        QCOMPARE(atTheSecondLine("3"), secondLast);
    }

    // A stored text longer than a one-line box shows from its start: the box paints what it
    // paints for the text's beginning alone, the caret before the first character.
    void aLongTextInAOneLineBoxShowsFromItsStart_data()
    {
        QTest::addColumn<int>("index");
        for (int index : {2, 3, 4})
            QTest::newRow(qPrintable(QStringLiteral("Text%1").arg(index))) << index;
    }

    void aLongTextInAOneLineBoxShowsFromItsStart()
    {
        QFETCH(int, index);
        const QString text = QStringLiteral("Наказ про затвердження положення про відділ "
                                            "постачання м'ясокомбінату та сім'ї; Наказ пр");
        TestRegister::put(u"2007", u"1", index, text.toStdU16String());
        TestRegister::put(u"2007", u"2", index, text.left(12).toStdU16String());
        Card card;
        auto* box = card.box<QLineEdit>(index);
        card.load("2");
        const int beginning = box->fontMetrics().horizontalAdvance(text.left(12));
        const QImage start = box->grab().toImage().copy(0, 0, beginning, box->height());
        card.load("1");
        QCOMPARE(card.window.fieldText(index), text);
        QCOMPARE(box->cursorPosition(), 0);
        QCOMPARE(box->grab().toImage().copy(0, 0, beginning, box->height()), start);
    }
};

QTEST_MAIN(TestFieldBoxes)
#include "test_field_boxes.moc"
