// The main window against the project's routine NAKAZY on a throw-away register.
#include "LogLines.h"
#include "WindowTestSupport.h"
#include "tests/support/TestRegister.h"
#include "windows/FCacheServer.h"
#include "windows/FReestNAK.h"
#include "windows/LinkHost.h"
#include "windows/OrderListModel.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cmath>
#include <functional>
#include <unistd.h>

using namespace nakazy;
using nakazy::test::child;
using nakazy::test::TestRegister;

namespace {

const QString kYear = QStringLiteral("2007");

// Takes the year from M's own clock, $H, as the third "/" piece of its $ZD text, so that the tests
// compare the year box with a date formatted by the engine and not with one worked out in C++.
QString currentYear()
{
    return test::fromU16(TestRegister::eval(u"$P($ZD($H),\"/\",3)"));
}

// Reads a field straight from the global, past the window and its link. Year 2007, number 12 and
// index 3 give ^NAKAZY("2007",12,3): the number goes in unquoted, so it must be a plain numeral,
// and the index must be a single digit.
QString stored(const QString& year, const QString& number, int index)
{
    const std::u16string reference = u"^NAKAZY(\"" + year.toStdU16String() + u"\"," +
                                     number.toStdU16String() + u"," +
                                     std::u16string(1, char16_t(u'0' + index)) + u")";
    if (TestRegister::eval(u"$D(" + reference + u")") == u"0")
        return QStringLiteral("<none>");
    return test::fromU16(TestRegister::eval(u"$G(" + reference + u")"));
}

// $D on the bare name is 0 only when the global has no value and no node below it, so one stray
// field of any order makes this false.
bool registerEmpty()
{
    return TestRegister::eval(u"$D(^NAKAZY)") == u"0";
}

// Writes as many fields as the list holds, from index 0 up: a list of one text stores field 0 and
// sends nothing for fields 1 to 4.
void putOrder(const QString& year, const QString& number, const QStringList& fields)
{
    for (int index = 0; index < fields.size(); ++index)
        TestRegister::put(year.toStdU16String(), number.toStdU16String(), index,
                          fields.at(index).toStdU16String());
}

// The five texts differ both by tag and by field, so a comparison catches a swapped field as well
// as a wrong order: orderFields("3").at(1) is "3 кому".
QStringList orderFields(const QString& tag)
{
    return {tag + " наказ", tag + " кому", tag + " відділ", tag + " дата", tag + " стан"};
}

// The main window on a link of its own, its message boxes recorded, and handles on its
// controls.
struct MainWindow
{
    // realBoxes: the messages show as real message boxes, each closed once it is up.
    explicit MainWindow(bool realBoxes = false)
        : window(host.access(), realBoxes ? realBoxSeam() : recorder.seam())
    {
    }

    // Records the message as the recorder's seam does, but also opens a modal box, so that the
    // activation can really leave the main window. The constructor calls this before `window`
    // exists; that works because the lambda takes the address of `window` only when a message
    // comes.
    MessageBox realBoxSeam()
    {
        return [this](int style, const QString& caption, const QString& text) {
            recorder.messages.push_back({style, caption, text});
            QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, &window);
            // Queued before exec(), which does not return until the box is closed: the timer fires
            // inside the box's own event loop and accepts it there.
            QTimer::singleShot(0, &box, &QMessageBox::accept);
            box.exec();
            return kAnswerOk;
        };
    }

    // The order of these three members matters. They are constructed as declared, and the window's
    // initialiser uses the host's access and the recorder's seam; on the way out the window goes
    // first, while both are still there.
    LinkHost host{TestRegister::engine()};
    test::MessageRecorder recorder;
    FReestNAK window;

    QComboBox* year() const { return child<QComboBox>(window, "cboRik"); }
    QComboBox* number() const { return child<QComboBox>(window, "cboN"); }
    QTreeView* list() const { return child<QTreeView>(window, "P"); }
    QLabel* error() const { return child<QLabel>(window, "Error"); }
    QWidget* field(int index) const
    {
        return window.findChild<QWidget*>(QStringLiteral("Text%1").arg(index));
    }
    // Null for a one-line box, since the cast fails there; typeInto() relies on this to tell the
    // two kinds apart. Text0 and Text1 are multi-line, Text2 to Text4 one-line.
    QPlainTextEdit* multiLine(int index) const
    {
        return qobject_cast<QPlainTextEdit*>(field(index));
    }
    QLineEdit* singleLine(int index) const { return qobject_cast<QLineEdit*>(field(index)); }
    QAbstractButton* button(const char* name) const { return child<QAbstractButton>(window, name); }
    int listedRows() const { return list()->model()->rowCount(); }
    // Reads through fieldText(), not from the boxes: for a loaded text that has not been edited
    // this is the whole stored text with its CR LF breaks, even where the box shows a shortened
    // one.
    QStringList card() const
    {
        QStringList texts;
        for (int index = 0; index < kFieldCount; ++index)
            texts << window.fieldText(index);
        return texts;
    }
    // The first activation puts the current year into the year box, so tests that need another
    // year call this first and set the year afterwards.
    bool showActive()
    {
        window.show();
        return QTest::qWaitForWindowActive(&window);
    }
    // Types into a field box as the user would: a paste of `text`.
    void typeInto(int index, const QString& text) const
    {
        // Both calls insert at the caret and keep what the box already holds. A test that wants
        // `text` alone in a loaded box has to clear it first, and one that wants it at the end has
        // to move the caret there.
        if (auto* multi = multiLine(index))
            multi->insertPlainText(text);
        else
            singleLine(index)->insert(text);
    }
};

// Texts written by another program, with breaks of every kind, and what field 0 holds
// once "!" is typed at its end.
void addTextsWithBreaks()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("edited");
    // At the limit the expected text is 71 + 2 + 69 = 142 characters: the break grows by one, so
    // one "y" is lost along with the typed "!".
    const QString x71(71, u'x');
    const QString y70(70, u'y');
    QTest::newRow("a lone LF") << "перший\nдругий"
                               << "перший\r\nдругий!";
    QTest::newRow("a lone CR") << "перший\rдругий"
                               << "перший\r\nдругий!";
    QTest::newRow("CR LF") << "перший\r\nдругий"
                           << "перший\r\nдругий!";
    // Pairs are matched from left to right. LF CR is no pair and gives two breaks, one for the LF
    // and one for the lone CR; CR CR LF also gives two, a lone CR and then a CR LF.
    QTest::newRow("a mixture") << "а\nб\rв\r\nг\n\rґ\r\r\nд"
                               << "а\r\nб\r\nв\r\nг\r\n\r\nґ\r\n\r\nд!";
    // The break at the end is kept as an empty last line, so the "!" typed at the end lands after
    // it and not behind "середина".
    QTest::newRow("breaks at both ends") << "\r\nсередина\n"
                                         << "\r\nсередина\r\n!";
    // The two special characters part ways: the no-break space must come through an edit
    // unchanged, while U+2028 counts as a line break and turns into CR LF.
    QTest::newRow("a no-break space, a line separator")
        << QString::fromUtf16(u"а\u00A0б\u2028в") << QString::fromUtf16(u"а\u00A0б\r\nв!");
    // 142 characters with a lone LF: 143 once the break counts two, so the typed "!" does
    // not fit and the last character goes.
    QTest::newRow("a lone LF at the limit") << x71 + "\n" + y70 << x71 + "\r\n" + y70.left(69);
}

// Hands the message box that the next event loop shows to `answer`.
void answerMessageBoxSoon(QObject* context, const std::function<void(QMessageBox&)>& answer)
{
    // Call it before the action that opens the box, because that action blocks until the box is
    // closed. If the timer fires while no message box is up, it queues itself again, so it waits
    // as long as needed; destroying `context` ends the waiting. The lambda holds its own copy of
    // `answer`, but whatever `answer` refers to must still be alive when the box comes.
    QTimer::singleShot(0, context, [context, answer] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            answer(*box);
        else
            answerMessageBoxSoon(context, answer);
    });
}

// Closes the modal window that the next event loop shows (the picker's exec()).
void closeModalWindowSoon(QObject* context)
{
    QTimer::singleShot(0, context, [context] {
        // Takes a modal window of any class, where answerMessageBoxSoon() waits for a QMessageBox.
        // close() ends the window's exec() without choosing anything in it.
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        else
            closeModalWindowSoon(context);
    });
}

} // namespace

// The tests share the process's one engine and register, but build their own link and window, so
// nothing a window holds passes from one test to the next. A window reads the list of years while
// it is being constructed, so a test stores the orders that should appear there before it makes
// the window.
class TestFReestNAK : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestRegister::start(); }
    // QtTest calls this before each test function and before each row of a data-driven one, so a
    // row does not find the orders that the row before it stored.
    void init() { TestRegister::clear(); }
    void startUpListsYearsAndPutsCurrentYear()
    {
        for (const QString year : {"2006", "2007", "2008"})
            putOrder(year, "1", {"наказ " + year});
        // Built after the orders are stored and looked at before it is shown: the years are listed
        // by the constructor, while the box's own text stays empty until the first activation.
        MainWindow main;
        QCOMPARE(main.year()->count(), 3);
        QCOMPARE(main.year()->itemText(0), QStringLiteral("2006"));
        QCOMPARE(main.year()->itemText(1), QStringLiteral("2007"));
        QCOMPARE(main.year()->itemText(2), QStringLiteral("2008"));
        QCOMPARE(main.year()->currentText(), QString());
        QVERIFY(main.showActive());
        QCOMPARE(main.year()->currentText(), currentYear());
        // The current year is put in as the box's text and is not added to its list, which still
        // holds the three stored years.
        QCOMPARE(main.year()->count(), 3);
        QCOMPARE(main.error()->text(), QString());
        QVERIFY(main.number()->hasFocus());
        // gethostname need not end a shortened name with a zero. The array starts zeroed and the
        // call may fill one byte less than its size, so the last byte stays zero and the text is
        // terminated in any case.
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        QCOMPARE(child<QLabel>(main.window, "LKOR")->text(),
                 QString::fromLocal8Bit(host).trimmed());
        QVERIFY(main.recorder.messages.empty());
        QCOMPARE(main.listedRows(), 0);
        QVERIFY(main.host.hostWindow());
        QVERIFY(!main.host.hostWindow()->isVisible());
    }

    void controlsStandInPlace_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Command1") << "Command1" << QRect(3, 3, 31, 25);
        QTest::newRow("Command2") << "Command2" << QRect(39, 3, 28, 25);
        QTest::newRow("KnKill") << "KnKill" << QRect(72, 3, 26, 26);
        QTest::newRow("KnSet") << "KnSet" << QRect(108, 3, 29, 26);
        QTest::newRow("cboRik") << "cboRik" << QRect(198, 6, 77, 21);
        QTest::newRow("Label15") << "Label15" << QRect(309, 9, 17, 17);
        QTest::newRow("cboN") << "cboN" << QRect(330, 6, 105, 21);
        // The field boxes stand in two columns, at x 6 and x 252, with tops 21 pixels apart: 42,
        // 63 and 84. Text0 has the top row to itself, and Text3 stands beside Text1, not beside
        // Text2.
        QTest::newRow("Text0") << "Text0" << QRect(6, 42, 242, 19);
        QTest::newRow("Text1") << "Text1" << QRect(6, 63, 242, 19);
        QTest::newRow("Text3") << "Text3" << QRect(252, 63, 242, 19);
        QTest::newRow("Text2") << "Text2" << QRect(6, 84, 242, 19);
        QTest::newRow("Text4") << "Text4" << QRect(252, 84, 242, 19);
        QTest::newRow("P") << "P" << QRect(3, 120, 490, 154);
        QTest::newRow("Error") << "Error" << QRect(195, 279, 157, 14);
        QTest::newRow("LKOR") << "LKOR" << QRect(354, 276, 135, 17);
        // The lines are meant to run past both edges of the window: this one starts at -12 and is
        // 805 wide, so it ends at 793, well beyond the window's width of 497.
        QTest::newRow("Line4") << "Line4" << QRect(-12, 36, 805, 1);
        QTest::newRow("Line3") << "Line3" << QRect(-3, 108, 796, 1);
    }

    void controlsStandInPlace()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        MainWindow main;
        auto* control = main.window.findChild<QWidget*>(name);
        QVERIFY(control);
        // geometry() is relative to the parent widget, so moving a control into a container
        // changes these numbers even if it stays at the same place on the screen. The window is
        // not shown here: the places must be set by its constructor.
        QCOMPARE(control->geometry(), geometry);
        QVERIFY(!control->accessibleName().isEmpty());
    }

    void windowLooksAsDrawn()
    {
        MainWindow main;
        QCOMPARE(main.window.windowTitle(), QStringLiteral(" Маленький примерчик"));
        QCOMPARE(main.window.size(), QSize(497, 295));
        // Equal minimum and maximum sizes are what makes the window impossible to resize, which
        // suits controls that stand at fixed places.
        QCOMPARE(main.window.minimumSize(), main.window.maximumSize());
        const Qt::WindowFlags flags = main.window.windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(!main.window.windowIcon().isNull());
        QVERIFY(main.window.testAttribute(Qt::WA_QuitOnClose)); // closing it ends the program
        for (QComboBox* box : {main.year(), main.number()}) {
            QCOMPARE(box->palette().color(QPalette::Base), QColor(255, 128, 128));
            QCOMPARE(box->palette().color(QPalette::Text), QColor(0, 0, 0));
            QVERIFY(box->isEditable());
            QVERIFY(box->font().bold());
            QCOMPARE(box->font().pointSizeF(), 8.25);
        }
        // This checks the family that was asked for, not the font in use, so it holds on a machine
        // without Verdana too. value(0) gives an empty string if no family was set, and the
        // comparison then fails instead of reading past the list.
        QCOMPARE(main.number()->font().families().value(0), QStringLiteral("Verdana"));
        QCOMPARE(main.field(0)->palette().color(QPalette::Text), QColor(255, 0, 0));
        // The background is compared with the application's tooltip colour as it is now, not with
        // a fixed value, so the check follows the palette the test happens to run under.
        for (int index = 0; index < kFieldCount; ++index)
            QCOMPARE(main.field(index)->palette().color(QPalette::Base),
                     QApplication::palette().color(QPalette::ToolTipBase));
        auto* machine = child<QLabel>(main.window, "LKOR");
        QCOMPARE(machine->palette().color(QPalette::WindowText), QColor(255, 255, 255));
        QVERIFY(machine->alignment() & Qt::AlignRight);
        QCOMPARE(main.button("KnSet")->toolTip(), QStringLiteral("ЗАПИСАТИ ДОКУМЕНТ"));
        QCOMPARE(main.button("KnKill")->toolTip(), QStringLiteral("ОЧИСТИТИ ПОЛЯ"));
        QVERIFY(main.button("Command1")->toolTip().isEmpty());
        QVERIFY(main.button("Command1")->text().isEmpty());
    }

    // The workstation's name keeps the colours drawn (white on the window's grey) and is read
    // by a dark outline about its letters: what it paints holds both its white and a colour at
    // least 4.5 times darker in luminance terms, as a text that reads.
    void theWorkstationsNameCanBeRead()
    {
        MainWindow main;
        QVERIFY(main.showActive());
        auto* machine = child<QLabel>(main.window, "LKOR");
        QVERIFY(!machine->text().isEmpty());
        QCOMPARE(machine->palette().color(QPalette::WindowText), QColor(255, 255, 255));
        // Relative luminance as WCAG defines it: each sRGB channel, from 0 to 1, is made linear
        // and then weighted. The weights add up to 1, so black gives 0 and white gives 1.
        const auto luminance = [](QColor colour) {
            const auto linear = [](double c) {
                return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
                   0.0722 * linear(colour.blueF());
        };
        const QImage shot = machine->grab().toImage();
        const QRect inside = machine->contentsRect();
        // Each extreme starts at the opposite end of the range, so the first pixel can already
        // replace both.
        double lightest = 0;
        double darkest = 1;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const double pixel = luminance(shot.pixelColor(x, y));
                lightest = std::max(lightest, pixel);
                darkest = std::min(darkest, pixel);
            }
        QVERIFY2(lightest > 0.95, qPrintable(QString::number(lightest))); // the white letters
        // The WCAG contrast ratio; white on black gives 1.05 / 0.05 = 21. With pure white at 1,
        // the limit of 4.5 asks for a darkest pixel of luminance 0.183 or less, since 1.05 / 4.5 -
        // 0.05 is about 0.183.
        const double contrast = (lightest + 0.05) / (darkest + 0.05);
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
    }

    // A screen reader names the year box and the number box by their names, not by the text
    // in them: here a combo box is named by the label it is labelled by, and its text line by
    // its own name.
    void theBoxesAreNamedForScreenReaders()
    {
        MainWindow main;
        QVERIFY(main.showActive());
        // Without a text in the box the test could not tell a box named by its label from one
        // named by its content.
        QVERIFY(!main.year()->currentText().isEmpty());
        const auto nameOf = [](QObject* object) {
            return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
        };
        // Gives the name only if exactly one object labels the box. With none, or with two, it
        // gives an empty string, so a missing label and a doubled one both fail the comparison.
        const auto labelOf = [](QWidget* box) {
            const auto labels =
                QAccessible::queryAccessibleInterface(box)->relations(QAccessible::Label);
            return labels.size() == 1 ? labels.front().first->text(QAccessible::Name) : QString();
        };
        QCOMPARE(labelOf(main.year()), QStringLiteral("Рік"));
        QCOMPARE(labelOf(main.number()), QStringLiteral("Номер наказу"));
        QCOMPARE(nameOf(main.year()->lineEdit()), QStringLiteral("Рік"));
        QCOMPARE(nameOf(main.number()->lineEdit()), QStringLiteral("Номер наказу"));
        // What is seen on the window and what is read aloud differ on purpose here: the caption
        // stays "№" while the box is announced as "Номер наказу".
        QCOMPARE(child<QLabel>(main.window, "Label15")->text(), QStringLiteral("№"));
    }

    // The message boxes are wide enough for a window manager to draw their captions whole:
    // the caption in a title font a quarter larger than the window's and bold, beside an icon
    // and three buttons of 24 pixels.
    void messageBoxesHoldTheirCaptions()
    {
        LinkHost host{TestRegister::engine()};
        // Made without a seam, so that the window shows real message boxes, whose width can be
        // measured.
        FReestNAK window(host.access());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList captions;
        // A std::function and not a plain lambda, because the body has to name itself to queue
        // another try while no box is up. It is captured by reference, so it must stay in scope
        // until its last timer has fired.
        std::function<void()> answerSoon = [&] {
            QTimer::singleShot(0, &window, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box)
                    return answerSoon();
                QFont title = QApplication::font();
                title.setBold(true);
                title.setPointSizeF(title.pointSizeF() * 1.25);
                // The 4 * 24 = 96 pixels stand for the icon and the three buttons beside the
                // caption.
                const int needed =
                    QFontMetrics(title).horizontalAdvance(box->windowTitle()) + 4 * 24;
                // A caption is recorded only when its box is wide enough, so a narrow box leaves a
                // gap in the list compared at the end, and the warning tells by how much it fell
                // short.
                if (box->width() >= needed)
                    captions << box->windowTitle();
                else
                    qWarning("%s: %d px of %d", qPrintable(box->windowTitle()), box->width(),
                             needed);
                // Accepted whatever the width was: otherwise the click that opened the box would
                // not return and the test would hang instead of failing.
                box->accept();
            });
        };
        // One call deals with one box, so it is armed again before the second save.
        answerSoon();
        // Emptied by hand, because the activation of the shown window may have put in the current
        // year, and with a year chosen the first save would bring the other box.
        child<QComboBox>(window, "cboRik")->setEditText("");
        child<QAbstractButton>(window, "KnSet")->click(); // no year chosen
        child<QComboBox>(window, "cboRik")->setEditText(kYear);
        child<QComboBox>(window, "cboN")->setEditText("1");
        answerSoon();
        child<QAbstractButton>(window, "KnSet")->click();
        QCOMPARE(captions, QStringList({kApplicationTitle, QStringLiteral("Документ")}));
    }

    void tabOrderRunsAsListed()
    {
        MainWindow main;
        const QStringList expected = {"cboN",   "Text0",    "Text1", "KnSet", "Text4", "KnKill",
                                      "cboRik", "Command1", "P",     "Text2", "Text3", "Command2"};
        QStringList seen;
        QWidget* widget = main.number();
        // The focus chain is a ring, so the walk ends when it is back at the number box. It also
        // passes labels and inner parts of the controls, which are skipped by name; a name counts
        // where it is first met.
        do {
            if (expected.contains(widget->objectName()) && !seen.contains(widget->objectName()))
                seen << widget->objectName();
            widget = widget->nextInFocusChain();
        } while (widget != main.number());
        QCOMPARE(seen, expected);
    }

    // The reports menu is never offered: hidden, disabled, its twelve entries standing by.
    void hiddenMenuHoldsTheReports()
    {
        MainWindow main;
        auto* menu = child<QMenu>(main.window, "O1");
        QVERIFY(menu);
        QCOMPARE(menu->title(), QStringLiteral("ЗВІТИ"));
        QVERIFY(!menu->isEnabled());
        // Two different things: the menu action's visibility tells whether the menu is offered
        // where it is attached, the menu's own whether it is popped up at this moment. A menu that
        // is merely closed would satisfy just the second.
        QVERIFY(!menu->menuAction()->isVisible());
        QVERIFY(!menu->isVisible());
        const QList<QAction*> entries = menu->actions();
        QCOMPARE(entries.size(), 12);
        QCOMPARE(entries.at(0)->objectName(), QStringLiteral("O12"));
        QCOMPARE(entries.at(0)->text(),
                 QStringLiteral("Не повернуті (пошук по даті  надходження й  поле  \"На "
                                "виконання\"  пусте)"));
    }

    void listHasSevenColumns()
    {
        MainWindow main;
        QAbstractItemModel* model = main.list()->model();
        QCOMPARE(model->columnCount(), 7);
        // The blanks count in the comparison: column 1 has one and columns 2 to 6 have two.
        const QStringList captions = {"№ ", " ", "  ", "  ", "  ", "  ", "  "};
        for (int column = 0; column < 7; ++column) {
            QCOMPARE(model->headerData(column, Qt::Horizontal).toString(), captions.at(column));
            // The widths add up to 40 + 6 * 87 = 562 pixels, more than the list's 490, so the
            // columns do not all fit in sight at once.
            QCOMPARE(main.list()->columnWidth(column), column == 0 ? 40 : 87);
        }
    }

    void refreshFormatsEveryRow()
    {
        constexpr int kOrders = 25;
        for (int order = 1; order <= kOrders; ++order)
            putOrder(kYear, QString::number(order), orderFields(QString::number(order)));
        MainWindow main;
        main.year()->setEditText(kYear);
        main.button("Command2")->click();
        QCOMPARE(main.listedRows(), kOrders);
        // A second refresh has to replace the rows; if it added to them, the count would be 50
        // instead of 25.
        main.button("Command2")->click();
        QCOMPARE(main.listedRows(), kOrders);
        QAbstractItemModel* model = main.list()->model();
        // The first, a middle and the last row: 0, 12 and 24, which show orders 1, 13 and 25. That
        // holds only if the orders come by number; sorted as texts, 10 would follow 1.
        for (int row : {0, kOrders / 2, kOrders - 1}) {
            const auto cell = [&](int column, int role = Qt::DisplayRole) {
                return model->data(model->index(row, column), role);
            };
            QCOMPARE(cell(0).toString(), QString::number(row + 1));
            QCOMPARE(cell(0, Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
            QVERIFY(cell(0, Qt::FontRole).value<QFont>().bold());
            // Column 0 is the order's number, so column n shows field n - 1: column 3 is field 2
            // and column 5 is field 4. Column 6 has no field behind it and stays empty.
            QCOMPARE(cell(3, Qt::ForegroundRole).value<QColor>(), QColor(0, 128, 0));
            QVERIFY(cell(3, Qt::FontRole).value<QFont>().bold());
            for (int column : {1, 2, 4, 5})
                QVERIFY(!cell(column, Qt::ForegroundRole).isValid());
            QCOMPARE(cell(1).toString(), QString::number(row + 1) + " наказ");
            QCOMPARE(cell(5).toString(), QString::number(row + 1) + " стан");
            QCOMPARE(cell(6).toString(), QString());
        }
        // No order is stored under 2099, so this refresh must also take away the rows of the year
        // before it.
        main.year()->setEditText("2099");
        main.button("Command2")->click();
        QCOMPARE(main.listedRows(), 0);
    }

    // A text that ends in a line break, or holds one, shows on one line: every row keeps the
    // height of a row of plain texts, and its number stays in line with its texts.
    void rowsWithLineBreaksKeepOneLine()
    {
        putOrder("2006", "1", orderFields("1"));
        putOrder(kYear, "1", {"наказ", "відділ\r\n", "дата"});
        putOrder(kYear, "2", {"перший\r\nдругий рядок", "відділ", "дата"});
        putOrder(kYear, "3", orderFields("3"));
        MainWindow main;
        main.year()->setEditText("2006");
        main.button("Command2")->click();
        // The height to compare with is measured from a row of plain texts in the same list, so
        // the test does not depend on the font or the style in use.
        const int plainRow = main.list()->visualRect(main.list()->model()->index(0, 0)).height();
        main.year()->setEditText(kYear);
        main.button("Command2")->click();
        QAbstractItemModel* model = main.list()->model();
        QCOMPARE(model->rowCount(), 3);
        for (int row = 0; row < 3; ++row)
            for (int column : {0, 1, 2}) {
                const QRect cell = main.list()->visualRect(model->index(row, column));
                QCOMPARE(cell.height(), plainRow);
                QVERIFY(!model->data(model->index(row, column)).toString().contains(u'\n'));
            }
        // A CR LF pair shows as one blank, not two, and a break at the end of the text leaves a
        // blank there instead of being dropped.
        QCOMPARE(model->data(model->index(0, 2)).toString(), QStringLiteral("відділ "));
        QCOMPARE(model->data(model->index(1, 1)).toString(), QStringLiteral("перший другий рядок"));
        // The picked number is the order's, whatever its texts show.
        main.list()->clicked(model->index(1, 1));
        // The blank belongs to the list's display: the card loads the order from the register and
        // gets its real CR LF back.
        QCOMPARE(main.window.fieldText(0), QStringLiteral("перший\r\nдругий рядок"));
    }

    void pickingARowLoadsTheOrder_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("a click") << false;
        QTest::newRow("Enter on the current row") << true;
    }

    void pickingARowLoadsTheOrder()
    {
        QFETCH(bool, byKeyboard);
        putOrder(kYear, "3", orderFields("третій"));
        putOrder(kYear, "7", orderFields("сьомий"));
        MainWindow main;
        QVERIFY(main.showActive());
        main.year()->setEditText(kYear);
        main.button("Command2")->click();
        QTreeView* list = main.list();
        if (byKeyboard) {
            list->setFocus();
            // Row 1 is order 7, the second of the two stored, so a pick that fell back to the
            // first row would load order 3 and fail.
            list->setCurrentIndex(list->model()->index(1, 0));
            QCOMPARE(main.number()->currentText(), QString()); // moving to a row picks nothing
            QTest::keyClick(list, Qt::Key_Return);
        } else {
            // The click lands in column 2, away from the number, to show that the whole row picks
            // the order. It goes to the viewport, since that is the widget in which an item view
            // takes mouse events.
            const QRect row = list->visualRect(list->model()->index(1, 2));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        }
        QCOMPARE(main.number()->currentText(), QStringLiteral("7"));
        QCOMPARE(main.card(), orderFields("сьомий"));
        QVERIFY(main.recorder.messages.empty());
    }

    void typingLoadsEachNumber()
    {
        putOrder(kYear, "1", orderFields("перший"));
        putOrder(kYear, "12", orderFields("дванадцятий"));
        MainWindow main;
        QVERIFY(main.showActive());
        main.year()->setEditText(kYear);
        // The card is loaded after each key, so typing 123 asks for orders 1, 12 and 123 in turn.
        QTest::keyClick(main.number(), Qt::Key_1);
        QCOMPARE(main.card(), orderFields("перший"));
        QTest::keyClick(main.number(), Qt::Key_2);
        QCOMPARE(main.number()->currentText(), QStringLiteral("12"));
        QCOMPARE(main.card(), orderFields("дванадцятий"));
        QTest::keyClick(main.number(), Qt::Key_3);
        // There is no order 123. The boxes must be emptied, or the texts of order 12 would stand
        // under another number.
        QCOMPARE(main.card(), QStringList({"", "", "", "", ""}));
        QVERIFY(main.recorder.messages.empty());
    }

    void emptyYearAsksForOneOncePerChange()
    {
        // The window is not shown, so no activation puts in the current year and the year box
        // stays empty, which is the state under test.
        MainWindow main;
        main.typeInto(2, "своє");
        main.number()->setEditText("1");
        QCOMPARE(main.recorder.messages.size(), std::size_t(1));
        const test::Message& message = main.recorder.messages.front();
        QCOMPARE(message.style, kMessagePlain);
        QCOMPARE(message.caption, QStringLiteral("Реєстр наказів"));
        QCOMPARE(message.text, QStringLiteral("Виберіть рік !"));
        // The same text again is no change of the number, so it brings no second message; the key
        // typed next is one and does.
        main.number()->setEditText("1");
        QCOMPARE(main.recorder.messages.size(), std::size_t(1));
        QTest::keyClick(main.number(), Qt::Key_5);
        QCOMPARE(main.recorder.messages.size(), std::size_t(2));
        // Without a year nothing is loaded, so a text already typed into a box must survive the
        // message.
        QCOMPARE(main.window.fieldText(2), QStringLiteral("своє"));

        TestRegister::clear();
        main.button("KnSet")->click();
        QCOMPARE(main.recorder.texts().last(), QStringLiteral("Виберіть рік !"));
        QCOMPARE(main.recorder.messages.size(), std::size_t(3));
        QVERIFY(registerEmpty());
        QCOMPARE(main.listedRows(), 0);
    }

    // The card shows the order that the number names once the save has trimmed it, so a save
    // writes what the user saw and changed, and the typing stays.
    void blanksAroundTheNumberNameTheSavedOrder()
    {
        putOrder(kYear, "12", orderFields("збережений"));
        MainWindow main;
        main.year()->setEditText(kYear);
        main.number()->setEditText(" 12 ");
        QCOMPARE(main.number()->currentText(), QStringLiteral(" 12 "));
        QCOMPARE(main.card(), orderFields("збережений"));
        // A load leaves the caret at the start of the box, and typeInto() inserts at the caret, so
        // it has to be moved for the text to be added at the end.
        main.multiLine(0)->moveCursor(QTextCursor::End);
        main.typeInto(0, " змінений");
        main.singleLine(3)->setText("нова дата");
        QStringList edited = orderFields("збережений");
        edited[0] += " змінений";
        edited[3] = "нова дата";
        QCOMPARE(main.card(), edited);
        main.button("KnSet")->click();
        // The save puts the trimmed number into the box. That changes the box's text, yet the card
        // must still show the edited texts afterwards and not those stored before.
        QCOMPARE(main.number()->currentText(), QStringLiteral("12"));
        QCOMPARE(main.card(), edited);
        for (int index = 0; index < kFieldCount; ++index)
            QCOMPARE(stored(kYear, "12", index), edited.at(index));
        QCOMPARE(main.recorder.texts(), QStringList({"ЗАПИСАНО !"}));
    }

    void aSaveOverAnOrderTheCardWasNotLoadedForLoadsItFirst_data()
    {
        QTest::addColumn<bool>("yearChosenLate");
        QTest::newRow("the card loaded under another year") << false;
        QTest::newRow("the number typed before a year was chosen") << true;
    }

    // The boxes hold no reading of the order a save would write over: the save loads it into
    // the boxes the clerk has not edited, keeps the edited one, and writes nothing until the
    // clerk has seen the card and saves again.
    void aSaveOverAnOrderTheCardWasNotLoadedForLoadsItFirst()
    {
        QFETCH(bool, yearChosenLate);
        putOrder("2006", "5", orderFields("давній"));
        putOrder(kYear, "5", orderFields("збережений"));
        MainWindow main;
        // With no year chosen the number loads nothing and brings a message, so the boxes are
        // still empty when the year is set. The recorder is emptied so that the count below covers
        // the save alone.
        if (yearChosenLate) {
            main.number()->setEditText("5");
            QCOMPARE(main.recorder.texts(), QStringList({"Виберіть рік !"}));
            main.recorder.messages.clear();
        } else {
            main.year()->setEditText("2006");
            main.number()->setEditText("5");
            QCOMPARE(main.card(), orderFields("давній"));
        }
        // A change of the year does not reload the card. In the first row the boxes therefore
        // still hold the 2006 order while a save would now write to 2007, and that mismatch is
        // what the save has to notice.
        main.year()->setEditText(kYear);
        main.singleLine(2)->clear();
        main.typeInto(2, "новий відділ");
        // The capture starts just before the save, so that what was logged while the card was
        // being prepared is not counted among the lines below.
        const test::StandardErrorCapture standardError;
        main.button("KnSet")->click();

        QCOMPARE(main.recorder.messages.size(), std::size_t(1));
        const test::Message& told = main.recorder.messages.front();
        QCOMPARE(told.style, kMessageExclamation);
        QCOMPARE(told.caption, QStringLiteral("Документ"));
        QVERIFY2(told.text.startsWith("НЕ ЗАПИСАНО !\n") && told.text.contains("2007/5") &&
                     told.text.contains("Перевірте картку й запишіть ще раз"),
                 qPrintable(told.text));
        // `expected` is used in two states. As it is here it shows that the first click stored
        // nothing; with field 2 replaced it is the merged card, and after the second click also
        // what the register holds.
        QStringList expected = orderFields("збережений");
        for (int index = 0; index < kFieldCount; ++index)
            QCOMPARE(stored(kYear, "5", index), expected.at(index));
        expected[2] = "новий відділ";
        QCOMPARE(main.card(), expected);
        const QStringList logged = logLinesOf(standardError);
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.front().endsWith(": збереження наказу 2007/5: не записано: картку наказу "
                                         "спершу завантажено"),
                 qPrintable(logged.front()));

        // The same click again with nothing changed in between: the card now stands for the 2007
        // order, so this time the save goes through.
        main.button("KnSet")->click();
        QCOMPARE(main.recorder.texts().last(), QStringLiteral("ЗАПИСАНО !"));
        for (int index = 0; index < kFieldCount; ++index)
            QCOMPARE(stored(kYear, "5", index), expected.at(index));
        // The order the card was first loaded from belongs to another year and must not be touched
        // by either save.
        QCOMPARE(stored("2006", "5", 2), orderFields("давній").at(2));
    }

    // Nothing is stored under the order the save writes: there is nothing to keep, and the
    // card goes as it stands, an order of another year copied included.
    void aCardGoesAsItStandsWhereNothingIsStored()
    {
        putOrder("2006", "5", orderFields("давній"));
        MainWindow main;
        main.year()->setEditText("2006");
        main.number()->setEditText("5");
        // The boxes keep the texts of 2006 when the year changes, so the save below writes them as
        // a new order 5 of 2007.
        main.year()->setEditText(kYear);
        main.button("KnSet")->click();
        QCOMPARE(main.recorder.texts(), QStringList({"ЗАПИСАНО !"}));
        for (int index = 0; index < kFieldCount; ++index)
            QCOMPARE(stored(kYear, "5", index), orderFields("давній").at(index));
    }

    void closingWithEditsAsksFirst_data()
    {
        QTest::addColumn<QString>("edit"); // typed into field 1, "" for none
        QTest::addColumn<bool>("savedBefore");
        QTest::addColumn<int>("answer"); // to the question, 0 when none is asked
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("storedAfter"); // field 1 once the window is closed or not
        QTest::addColumn<QString>("toldAfter");   // how the save's message begins, if one came
        const QString typed = QStringLiteral("змінено");
        const QString kept = orderFields("третій").at(1);
        QTest::newRow("no edits") << QString() << false << 0 << true << kept << QString();
        // Here the test saves before it closes the window, so the typed text is already stored and
        // there is no edit left to ask about.
        QTest::newRow("edits saved before") << typed << true << 0 << true << typed << QString();
        QTest::newRow("Yes saves them")
            << typed << false << kAnswerYes << true << typed << "ЗАПИСАНО !";
        QTest::newRow("No gives them up")
            << typed << false << kAnswerNo << true << kept << QString();
        QTest::newRow("Cancel keeps the window")
            << typed << false << kAnswerCancel << false << kept << QString();
        // The "*" makes the save refuse the card, so answering Yes is not enough to close: the
        // window stays open with the text still in its box, and the stored field keeps its old
        // value.
        QTest::newRow("Yes with a save refused keeps the window")
            << "зірка *" << false << kAnswerYes << false << kept << "НЕ ЗАПИСАНО !";
    }

    void closingWithEditsAsksFirst()
    {
        QFETCH(QString, edit);
        QFETCH(bool, savedBefore);
        QFETCH(int, answer);
        QFETCH(bool, closes);
        QFETCH(QString, storedAfter);
        QFETCH(QString, toldAfter);
        putOrder(kYear, "3", orderFields("третій"));
        MainWindow main;
        QVERIFY(main.showActive());
        main.year()->setEditText(kYear);
        main.number()->setEditText("3");
        if (!edit.isEmpty()) {
            // Cleared first, so that the box holds `edit` alone and can be compared with the
            // stored field as it is.
            main.multiLine(1)->clear();
            main.typeInto(1, edit);
        }
        if (savedBefore) {
            main.button("KnSet")->click();
            // Drops the message of the save before, so that the count below covers only what
            // closing the window brings.
            main.recorder.messages.clear();
        }
        // Queued before close(), since the recorder answers while close() is still running. In the
        // rows with 0 nothing is queued, and an unexpected question would be answered with Cancel,
        // keep the window open and so fail the check of close().
        if (answer != 0)
            main.recorder.answers.push_back(answer);

        QCOMPARE(main.window.close(), closes);
        QCOMPARE(main.window.isVisible(), !closes);
        const std::size_t asked = answer != 0 ? 1 : 0;
        // A question counts one and a message from the save another: 2 for Yes whether the save
        // succeeds or is refused, 1 for No and Cancel, 0 where nothing is asked.
        QCOMPARE(main.recorder.messages.size(), asked + (toldAfter.isEmpty() ? 0 : 1));
        if (asked) {
            const test::Message& question = main.recorder.messages.front();
            QCOMPARE(question.style, kMessageYesNoCancelQuestion);
            QCOMPARE(question.caption, QStringLiteral("Документ"));
            QCOMPARE(question.text, QStringLiteral("Зберегти зміни?"));
        }
        if (!toldAfter.isEmpty())
            QVERIFY(main.recorder.messages.back().text.startsWith(toldAfter));
        QCOMPARE(stored(kYear, "3", 1), storedAfter);
        if (!closes)
            QCOMPARE(main.window.fieldText(1), edit);
    }

    void theQuestionIsARealMessageBox_data()
    {
        QTest::addColumn<int>("button"); // clicked in the box; none: Escape is pressed
        QTest::addColumn<bool>("closes");
        QTest::newRow("No") << int(QMessageBox::No) << true;
        // Escape presses the box's Cancel button, so the window has to stay open just as if Cancel
        // had been clicked.
        QTest::newRow("Escape cancels") << int(QMessageBox::NoButton) << false;
    }

    // Without a seam of the test's, the question is a modal box over the window with a
    // question mark and Yes (the default), No and Cancel.
    void theQuestionIsARealMessageBox()
    {
        QFETCH(int, button);
        QFETCH(bool, closes);
        putOrder(kYear, "3", orderFields("третій"));
        LinkHost host{TestRegister::engine()};
        FReestNAK window(host.access());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        child<QComboBox>(window, "cboRik")->setEditText(kYear);
        child<QComboBox>(window, "cboN")->setEditText("3");
        child<QLineEdit>(window, "Text2")->insert(QStringLiteral(" змінено"));
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton byDefault = QMessageBox::NoButton;
        // Armed before close(), which does not return while the question is up. The answer copies
        // what it sees of the box into the locals above, because the box itself may be gone once
        // close() returns.
        answerMessageBoxSoon(&window, [&](QMessageBox& box) {
            text = box.text();
            icon = box.icon();
            buttons = box.standardButtons();
            // defaultButton() gives the button object; standardButton() turns it back into the
            // constant that can be compared with Yes.
            byDefault = box.standardButton(box.defaultButton());
            if (button == QMessageBox::NoButton)
                QTest::keyClick(&box, Qt::Key_Escape);
            else
                box.button(QMessageBox::StandardButton(button))->click();
        });
        QCOMPARE(window.close(), closes);
        QCOMPARE(text, QStringLiteral("Зберегти зміни?"));
        QCOMPARE(icon, QMessageBox::Question);
        QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(byDefault, QMessageBox::Yes);
        // Neither No nor Escape may write the edit, so in both rows the stored text is the old
        // one.
        QCOMPARE(stored(kYear, "3", 2), orderFields("третій").at(2));
    }

    // A change of the number loads the card for the new number, edits or not: no question.
    void aNewNumberReloadsWithoutAsking()
    {
        putOrder(kYear, "3", orderFields("третій"));
        MainWindow main;
        QVERIFY(main.showActive());
        main.year()->setEditText(kYear);
        main.number()->setEditText("3");
        main.typeInto(2, " змінено");
        // No order 4 is stored, so the boxes empty. Going back to 3 then shows the stored texts:
        // the edit is not kept anywhere for a return to its number.
        main.number()->setEditText("4");
        QCOMPARE(main.card(), QStringList({"", "", "", "", ""}));
        main.number()->setEditText("3");
        QCOMPARE(main.card(), orderFields("третій"));
        // The reload made the card count as unedited, so closing asks nothing, although something
        // had been typed before it.
        QVERIFY(main.window.close());
        QVERIFY(main.recorder.messages.empty());
    }

    void numbersThatTrimToNoUsableNumberShowEmptyBoxes_data()
    {
        QTest::addColumn<QString>("number");
        QTest::newRow("blanks only") << "   ";
        // Trimming gives "1 2", with the inner blank still there. Both order 1 and order 12 are
        // stored, so a reading that stopped at the blank or left it out would load one of them and
        // fail.
        QTest::newRow("a blank inside") << " 1 2 ";
        // Trimming takes off blanks and not tabs, so the tab stays and the text names no order.
        QTest::newRow("a tab before") << "\t12";
        QTest::newRow("a sign") << " +12";
    }

    void numbersThatTrimToNoUsableNumberShowEmptyBoxes()
    {
        QFETCH(QString, number);
        putOrder(kYear, "12", orderFields("дванадцятий"));
        putOrder(kYear, "1", orderFields("перший"));
        MainWindow main;
        main.year()->setEditText(kYear);
        // A card is loaded first, so that the empty boxes below show that they were cleared and
        // not merely left empty from the start.
        main.number()->setEditText("12");
        QCOMPARE(main.card(), orderFields("дванадцятий"));
        main.number()->setEditText(number);
        QCOMPARE(main.card(), QStringList({"", "", "", "", ""}));
        QCOMPARE(main.number()->currentText(), number);
        QVERIFY(main.recorder.messages.empty());
    }

    void saveReportsSuccessOnceAndRefreshes()
    {
        MainWindow main;
        main.year()->setEditText(kYear);
        main.number()->setEditText("40");
        const QStringList typed = orderFields("сороковий");
        // There is no order 40 yet, so the boxes are empty and the inserted texts are all they
        // hold.
        for (int index = 0; index < kFieldCount; ++index)
            main.typeInto(index, typed.at(index));
        QCOMPARE(main.listedRows(), 0);
        main.button("KnSet")->click();
        QCOMPARE(main.recorder.messages.size(), std::size_t(1));
        QCOMPARE(main.recorder.messages.front().style, kMessageInformation);
        QCOMPARE(main.recorder.messages.front().caption, QStringLiteral("Документ"));
        QCOMPARE(main.recorder.messages.front().text, QStringLiteral("ЗАПИСАНО !"));
        QCOMPARE(main.error()->text(), QString());
        // The refresh button is not clicked in this test, so the row can only come from the save's
        // own refresh.
        QCOMPARE(main.listedRows(), 1);
        QCOMPARE(main.list()->model()->index(0, 0).data().toString(), QStringLiteral("40"));
        QCOMPARE(main.list()->model()->index(0, 1).data().toString(), typed.at(0));
    }

    void clearThenSaveWritesEmptyTexts()
    {
        putOrder(kYear, "8", orderFields("восьмий"));
        MainWindow main;
        main.year()->setEditText(kYear);
        main.number()->setEditText("8");
        QCOMPARE(main.card(), orderFields("восьмий"));
        // This button empties the boxes and asks nothing. The number stays, so the save that
        // follows goes to order 8 again.
        main.button("KnKill")->click();
        QCOMPARE(main.card(), QStringList({"", "", "", "", ""}));
        QCOMPARE(main.number()->currentText(), QStringLiteral("8"));
        QVERIFY(main.recorder.messages.empty());
        main.button("KnSet")->click();
        for (int index = 0; index < kFieldCount; ++index)
            QCOMPARE(stored(kYear, "8", index), QString());
        QCOMPARE(main.recorder.texts(), QStringList({"ЗАПИСАНО !"}));
    }

    void pieceDelimiterRefusesTheSave_data()
    {
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        // Each row puts the "*" in one place and leaves the rest of the card acceptable, so a
        // refusal can only come from that place.
        QTest::newRow("year") << "20*07"
                              << "5" << 0 << "текст";
        QTest::newRow("number") << kYear << "5*6" << 0 << "текст";
        QTest::newRow("field 0") << kYear << "5" << 0 << "а*б";
        QTest::newRow("field 1") << kYear << "5" << 1 << "*";
        QTest::newRow("field 4") << kYear << "5" << 4 << "кінець*";
    }

    void pieceDelimiterRefusesTheSave()
    {
        QFETCH(QString, year);
        QFETCH(QString, number);
        QFETCH(int, field);
        QFETCH(QString, text);
        MainWindow main;
        main.year()->setEditText(year);
        main.number()->setEditText(number);
        main.typeInto(field, text);
        const test::StandardErrorCapture standardError;
        main.button("KnSet")->click();
        QCOMPARE(main.recorder.messages.size(), std::size_t(1));
        QCOMPARE(main.recorder.messages.front().style, kMessageExclamation);
        QVERIFY(main.recorder.messages.front().text.startsWith("НЕ ЗАПИСАНО !"));
        QVERIFY(main.recorder.messages.front().text.contains("«*»"));
        // The save is refused as a whole: the fields without a "*" must not be stored either.
        QVERIFY(registerEmpty());
        const QStringList logged = logLinesOf(standardError);
        // One refused save gives one log line, with year and number as they were typed: the first
        // row's line names 20*07/5.
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.front().endsWith(
                     QStringLiteral(": збереження наказу %1/%2: не записано: рік, номер або "
                                    "текст поля містить «*»")
                         .arg(year, number)),
                 qPrintable(logged.front()));
    }

    // The boxes show a longer stored text cut to their limits, and hold typing to them; a save
    // writes back whole every field the clerk has not edited, and an edited one as its box
    // holds it.
    void longStoredTextsStayWholeUnlessEdited()
    {
        const QString longCyrillic(200000, u'ж');
        const QString longLatin(200000, u'x');
        // 106 characters, six more than a one-line box shows, so the word at the end is in the
        // register but not in sight.
        const QString overLimit = QString(100, u'ч') + QStringLiteral("кінець");
        putOrder(kYear, "9", {longCyrillic, "коротке", longLatin, "дата", overLimit});
        MainWindow main;
        main.year()->setEditText(kYear);
        main.number()->setEditText("9");
        // The limits are 142 characters for the multi-line boxes and 100 for the one-line ones.
        QCOMPARE(main.multiLine(0)->toPlainText(), longCyrillic.left(142));
        QCOMPARE(main.singleLine(2)->text(), longLatin.left(100));
        QCOMPARE(main.singleLine(4)->text(), overLimit.left(100));
        // The boxes are full, so the key is refused. A refused key must not mark the field as
        // edited, or the save below would store 142 or 100 characters in place of 200000.
        QTest::keyClick(main.field(0), Qt::Key_A);
        QTest::keyClick(main.field(2), Qt::Key_A);
        QCOMPARE(main.multiLine(0)->toPlainText(), longCyrillic.left(142));
        QCOMPARE(main.singleLine(2)->text(), longLatin.left(100));

        main.singleLine(3)->clear();
        main.typeInto(3, "нова дата");
        main.button("KnSet")->click();
        QCOMPARE(main.recorder.texts(), QStringList({"ЗАПИСАНО !"}));
        const QStringList saved = {longCyrillic, "коротке", longLatin, "нова дата", overLimit};
        for (int index = 0; index < kFieldCount; ++index)
            QCOMPARE(stored(kYear, "9", index), saved.at(index));
        // The card gives the whole texts for the fields left alone, although their boxes show only
        // the beginnings.
        QCOMPARE(main.card(), saved);

        // Now field 4 is really edited: the caret goes to the end without selecting, and one
        // character is removed. The box holds 99 characters, and the save stores just those, so
        // the unseen word at the end is gone as well, while field 0 stays whole.
        main.singleLine(4)->end(false);
        main.singleLine(4)->backspace();
        main.button("KnSet")->click();
        QCOMPARE(stored(kYear, "9", 4), overLimit.left(99));
        QCOMPARE(stored(kYear, "9", 0), longCyrillic);
    }

    void lineBreaksTravelAsCrLf()
    {
        const QString twoLines = QStringLiteral("перший рядок\r\nдругий рядок");
        putOrder(kYear, "4", {twoLines, "поле 1"});
        MainWindow main;
        main.year()->setEditText(kYear);
        main.number()->setEditText("4");
        // A CR LF pair is one break and makes two blocks; taken as two breaks it would put an
        // empty line in between.
        QCOMPARE(main.multiLine(0)->document()->blockCount(), 2);
        // The box gives its breaks as a bare LF, while fieldText() gives CR LF. A comparison with
        // stored texts therefore has to go through fieldText().
        QCOMPARE(main.multiLine(0)->toPlainText(), QStringLiteral("перший рядок\nдругий рядок"));
        QCOMPARE(main.window.fieldText(0), twoLines);

        main.multiLine(1)->clear();
        QTest::keyClicks(main.multiLine(1), "ab");
        QTest::keyClick(main.multiLine(1), Qt::Key_Return);
        QTest::keyClicks(main.multiLine(1), "cd");
        QCOMPARE(main.window.fieldText(1), QStringLiteral("ab\r\ncd"));
        main.button("KnSet")->click();
        QCOMPARE(stored(kYear, "4", 0), twoLines);
        QCOMPARE(stored(kYear, "4", 1), QStringLiteral("ab\r\ncd"));

        // A break counts two characters towards the limit and is never cut in half.
        main.multiLine(1)->setPlainText(QString(140, u'x'));
        main.multiLine(1)->moveCursor(QTextCursor::End);
        QTest::keyClick(main.multiLine(1), Qt::Key_Return);
        // 140 characters and a break of two make 142, exactly the limit, so the first Return still
        // fits. The second would make 144 and is refused.
        QCOMPARE(main.window.fieldText(1), QString(140, u'x') + "\r\n");
        QTest::keyClick(main.multiLine(1), Qt::Key_Return);
        QCOMPARE(main.window.fieldText(1).size(), 142);
        // 141 + 2 + 1 = 144 characters, with the limit of 142 falling between the CR and the LF.
        // The box leaves out the whole break and shows 141 characters.
        putOrder(kYear, "5", {QString(141, u'y') + "\r\nz"});
        main.number()->setEditText("5");
        QCOMPARE(main.multiLine(0)->toPlainText(), QString(141, u'y'));
        QCOMPARE(main.window.fieldText(0), QString(141, u'y') + "\r\nz"); // a save keeps it
    }

    void textsComeBackAsStoredUntilEdited_data() { addTextsWithBreaks(); }
    void editedTextsCarryCrLfThroughout_data() { addTextsWithBreaks(); }

    void textsComeBackAsStoredUntilEdited()
    {
        QFETCH(QString, text);
        // The same text goes into both multi-line boxes and a one-line one, since each kind of box
        // handles line breaks in its own way. The table's `edited` column is not used in this
        // test.
        putOrder(kYear, "6", {text, text, "", "", text});
        MainWindow main;
        main.year()->setEditText(kYear);
        main.number()->setEditText("6");
        main.button("KnSet")->click();
        QCOMPARE(main.recorder.texts(), QStringList({"ЗАПИСАНО !"}));
        QCOMPARE(stored(kYear, "6", 0), text);
        QCOMPARE(stored(kYear, "6", 1), text);
        QCOMPARE(stored(kYear, "6", 4), text); // whole, whatever its box showed of it
    }

    void editedTextsCarryCrLfThroughout()
    {
        QFETCH(QString, text);
        QFETCH(QString, edited);
        putOrder(kYear, "6", {text, text});
        MainWindow main;
        main.year()->setEditText(kYear);
        main.number()->setEditText("6");
        main.multiLine(0)->setFocus();
        main.multiLine(0)->moveCursor(QTextCursor::End);
        QTest::keyClick(main.multiLine(0), Qt::Key_Exclam, Qt::ShiftModifier);
        main.button("KnSet")->click();
        QCOMPARE(stored(kYear, "6", 0), edited);
        QVERIFY(stored(kYear, "6", 0).size() <= 142);
        // Edits are tracked box by box: field 1 held the same text but was not typed into, so it
        // keeps its own breaks although field 0 was rewritten in the same save.
        QCOMPARE(stored(kYear, "6", 1), text);

        // A fresh load makes the box unedited again.
        main.number()->setEditText("");
        // Stored while the number box is empty: setting the box to "6" when it already says "6"
        // would be no change and would load nothing.
        putOrder(kYear, "6", {text});
        main.number()->setEditText("6");
        QCOMPARE(main.window.fieldText(0), text);
    }

    void windowStateChangesAreUndone_data()
    {
        QTest::addColumn<Qt::WindowState>("state");
        QTest::newRow("minimised") << Qt::WindowMinimized;
        QTest::newRow("maximised") << Qt::WindowMaximized;
        QTest::newRow("full screen") << Qt::WindowFullScreen;
    }

    // Whatever offers it, the main window never stays minimised or maximised: it has no task
    // bar button to come back by.
    void windowStateChangesAreUndone()
    {
        QFETCH(Qt::WindowState, state);
        MainWindow main;
        QVERIFY(main.showActive());
        main.window.setWindowState(state);
        // The window undoes the change while events are handled, not necessarily inside
        // setWindowState(), so the check is repeated until it holds or times out.
        QTRY_COMPARE(main.window.windowState(), Qt::WindowNoState);
        QVERIFY(main.window.isVisible());
        QCOMPARE(main.window.size(), QSize(497, 295));
    }

    // The card still shows an order of the year it was picked under: the year stays with it.
    void closingThePickerKeepsTheYear()
    {
        putOrder("2006", "5", orderFields("п'ятий"));
        MainWindow main;
        QVERIFY(main.showActive());
        main.year()->setEditText("2006");
        main.number()->setEditText("5");
        QCOMPARE(main.card(), orderFields("п'ятий"));
        // Armed before the click, which opens the picker and does not return until it has been
        // closed.
        closeModalWindowSoon(&main.window);
        main.button("Command1")->click();
        // Coming back from another window of the program normally puts in the current year; the
        // picker has to be an exception, or the card of 2006 would stand under a different year.
        QCOMPARE(main.year()->currentText(), QStringLiteral("2006"));
        QCOMPARE(main.number()->currentText(), QStringLiteral("5"));
        QCOMPARE(main.card(), orderFields("п'ятий"));
        QVERIFY(main.recorder.messages.empty());
    }

    void activationComesBackFromAnotherWindow_data()
    {
        QTest::addColumn<bool>("messageBox");
        QTest::addColumn<bool>("resetsYear");
        QTest::newRow("a window of the program") << false << true;
        QTest::newRow("a message box") << true << false;
    }

    void activationComesBackFromAnotherWindow()
    {
        QFETCH(bool, messageBox);
        QFETCH(bool, resetsYear);
        MainWindow main;
        QVERIFY(main.showActive());
        std::unique_ptr<QWidget> other;
        if (messageBox)
            other =
                std::make_unique<QMessageBox>(QMessageBox::Information, "Документ", "ЗАПИСАНО !");
        else
            other = std::make_unique<QWidget>();
        // A modal window would keep the main window from being activated while it is open, and the
        // test needs to switch between the two.
        other->setWindowModality(Qt::NonModal);
        other->show();
        other->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(other.get()));
        // Set while the other window is active, so that whatever the box says afterwards was
        // decided by the return of the activation and not by an earlier one.
        main.year()->setEditText("2006");
        main.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main.window));
        QCOMPARE(main.year()->currentText(), resetsYear ? currentYear() : QStringLiteral("2006"));
    }

    void popupsDoNotResetTheYear_data()
    {
        QTest::addColumn<bool>("yearList");
        QTest::newRow("the year box's list") << true;
        QTest::newRow("a context menu") << false;
    }

    // A drop-down list or a menu is part of the window it opens from: closing it is no
    // return of the activation from another window.
    void popupsDoNotResetTheYear()
    {
        QFETCH(bool, yearList);
        // Gives the year box an entry, so that there is a list to drop down.
        putOrder("2006", "5", orderFields("п'ятий"));
        MainWindow main;
        QVERIFY(main.showActive());
        QMenu menu(&main.window);
        menu.addAction("Вставити");
        QWidget* popup = &menu;
        if (yearList) {
            main.year()->showPopup();
            // The list is shown in a window of the combo box's own; the view's window() is the way
            // to reach it.
            popup = main.year()->view()->window();
        } else {
            menu.popup(main.field(0)->mapToGlobal(QPoint(5, 5)));
        }
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        // The focus must really have moved to the popup. Without this wait the main window might
        // not lose it at all, and the check of the year would pass without testing anything.
        QTRY_COMPARE(QGuiApplication::focusWindow(), popup->windowHandle());
        main.year()->setEditText("2006");
        popup->hide();
        main.window.activateWindow(); // the offscreen platform may not hand it back by itself
        QTRY_COMPARE(QGuiApplication::focusWindow(), main.window.windowHandle());
        QCOMPARE(main.year()->currentText(), QStringLiteral("2006"));
    }

    void closingMessageBoxKeepsTheYear()
    {
        // One order is stored beforehand, so that the two rows at the end show that the refresh
        // after the save ran for 2006: this order and the new number 3.
        putOrder("2006", "2", orderFields("другий"));
        MainWindow main(true);
        QVERIFY(main.showActive());
        main.year()->setEditText("2006");
        main.number()->setEditText("3");
        // The real box comes up during this click and is closed by its timer, so the activation
        // has left the window and can come back as it does for a user.
        main.button("KnSet")->click();
        QCOMPARE(main.recorder.texts(), QStringList({"ЗАПИСАНО !"}));
        // The offscreen platform hands the activation back only when asked to.
        main.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main.window));
        QCOMPARE(main.year()->currentText(), QStringLiteral("2006"));
        QCOMPARE(main.listedRows(), 2);
    }
};

QTEST_MAIN(TestFReestNAK)
#include "test_freestnak.moc"
