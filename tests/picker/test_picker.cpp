// The picker window on the real register: what it lists, how header clicks sort, and how a
// picked order reaches the main window's number box and card.
#include "serverlink/RegisterCalls.h"
#include "serverlink/ServerLink.h"
#include "tests/support/TestRegister.h"
#include "tests/support/WatchedEngine.h"
#include "windows/FP.h"
#include "windows/FReestNAK.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <array>
#include <map>

using nakazy::FP;
using nakazy::FReestNAK;
using nakazy::test::TestRegister;

namespace {

// The part of the main window the picker works with: the year box, the number box, and a
// card whose five boxes the number box's change fills from the register.
class MainStandIn : public QWidget
{
public:
    // Only the number box is connected to loadCard. Changing the year alone leaves the card as it
    // is, so a test can set the year first without a register read.
    explicit MainStandIn(nakazy::LinkAccess link) : link_(std::move(link))
    {
        resize(497, 295);
        cboRik = new QComboBox(this);
        cboRik->setEditable(true);
        cboN = new QComboBox(this);
        cboN->setEditable(true);
        for (QLineEdit*& box : Text)
            box = new QLineEdit(this);
        // Connected after the loop above has filled Text, because loadCard writes through those
        // pointers.
        connect(cboN, &QComboBox::editTextChanged, this, &MainStandIn::loadCard);
    }

    // Reads the card's fields for the year and number as they stand in the two boxes at this
    // moment. It runs on every change of the number box's text, so a number set in two steps loads
    // the card twice.
    void loadCard()
    {
        ++cardLoads;
        for (int index = 0; index < nakazy::kFieldCount; ++index)
            Text[index]->setText(QString::fromStdU16String(
                nakazy::ReadOrderField(link_(), cboRik->currentText().toStdU16String(),
                                       cboN->currentText().toStdU16String(), index)));
    }

    QComboBox* cboRik;
    QComboBox* cboN;
    // Null until the constructor makes the boxes. The widgets are children of this window, which
    // deletes them.
    std::array<QLineEdit*, nakazy::kFieldCount> Text{};
    int cardLoads = 0;

private:
    // A callable, not a link: it is asked for the link at each field read, so what it refers to
    // must outlive this window.
    nakazy::LinkAccess link_;
};

using Row = QStringList; // number, then the five column texts

// Orders of 2030, stored in numeric order on the server: 1, 2, 9, 10. Field 2 (the fourth
// column) orders them differently again, Ukrainian letters included.
const std::map<QString, Row> kOrders2030 = {
    {"1", {"1", "наказ один", "a", "Яків", "x1", "y1"}},
    {"2", {"2", "наказ два", "b", "Борис", "x2", "y2"}},
    {"9", {"9", "наказ дев'ять", "c", "Ігор", "x9", "y9"}},
    {"10", {"10", "наказ десять", "d", "Анна", "x10", "y10"}},
};

// Writes one order. row[0] is the number and field i comes from row[i + 1], so a row needs
// kFieldCount + 1 texts. For order 9, field 2 is row[3], "Ігор".
void store(const QString& year, const Row& row)
{
    for (int index = 0; index < nakazy::kFieldCount; ++index)
        TestRegister::put(year.toStdU16String(), row[0].toStdU16String(), index,
                          row[index + 1].toStdU16String());
}

// Finds the list by its object name and gives null if there is none. windowLooksAsDrawn checks for
// that; the other helpers use the result directly.
QTreeView* listOf(FP& picker)
{
    return picker.findChild<QTreeView*>("P");
}

// Reads through the model the view itself shows, so row is the position on the screen after any
// sorting, not the server's position.
QString cellOf(FP& picker, int row, int column)
{
    const QAbstractItemModel* model = listOf(picker)->model();
    return model->index(row, column).data().toString();
}

QLabel* labelOf(FP& picker, const char* name)
{
    return picker.findChild<QLabel*>(name);
}

// Copies the texts out of the model, so a result taken before a click or a close stays as it was.
QList<Row> rowsOf(FP& picker)
{
    QList<Row> rows;
    const QAbstractItemModel* model = listOf(picker)->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        Row row;
        for (int column = 0; column < model->columnCount(); ++column)
            row.append(cellOf(picker, r, column));
        rows.append(row);
    }
    return rows;
}

QStringList numbersOf(FP& picker)
{
    QStringList numbers;
    for (const Row& row : rowsOf(picker))
        numbers.append(row[0]);
    return numbers;
}

// Clicks the middle of a header section, in the coordinates of the header's viewport. For section
// 3 the widths 40, 87 and 87 before it put its start at 214, and half of 87 makes the click land
// at x = 257. The picker has to be shown first.
void clickHeader(FP& picker, int section)
{
    QHeaderView* header = listOf(picker)->header();
    const QPoint middle(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
}

// Searches the first column from the top for an exact text, so "1" does not find "10". The limit
// of -1 asks for every match, which lets a number listed twice be noticed. A missing or doubled
// number gives (-1, -1), a point outside the rows. A default QPoint would not do: QTest takes a
// null point for the widget's centre and could click some other row.
QPoint rowCentre(FP& picker, const QString& number)
{
    QTreeView* list = listOf(picker);
    const QModelIndexList found = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                                                       number, -1, Qt::MatchExactly);
    return found.size() == 1 ? list->visualRect(found.front()).center() : QPoint(-1, -1);
}

// visualRect answers in viewport coordinates, so the click goes to the viewport and not to the
// tree view around it.
void clickRow(FP& picker, const QString& number)
{
    QTest::mouseClick(listOf(picker)->viewport(), Qt::LeftButton, {}, rowCentre(picker, number));
}

} // namespace

// QtTest calls init and cleanup around each test function and each of its data rows. Every test
// therefore gets the four orders of 2030, a new main window with an empty number box, and makes
// its own picker on that window's boxes.
class TestPicker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestRegister::start(); }

    void init()
    {
        // Cleared first because some tests store orders under other years, and those must not
        // reach the next test.
        TestRegister::clear();
        for (const auto& [number, row] : kOrders2030)
            store("2030", row);
        main_ = std::make_unique<MainStandIn>(link_);
        main_->cboRik->setCurrentText("2030");
        // Leaves room for the picker, which is taller than this window. Centred on 497 by 295 at
        // (150, 150), a picker of 447 by 390 begins near (175, 102), still clear of the screen's
        // top left corner.
        main_->move(150, 150);
        main_->show();
        QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    }

    // QtTest runs this after a failed test as well. The pickers live on the stack of the test
    // functions, so they are gone before their parent is deleted here.
    void cleanup() { main_.reset(); }

    // Size, frame, names and the list's columns as the window is drawn.
    void windowLooksAsDrawn()
    {
        // The picker has a parent but is a local object. It is destroyed on leaving the function,
        // which takes it off the parent's list of children, so the parent does not delete it
        // again.
        FP picker(link_, main_->cboRik, main_->cboN, main_.get());
        QCOMPARE(picker.objectName(), "FP");
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(picker.minimumSize(), QSize(447, 390));
        QCOMPARE(picker.maximumSize(), QSize(447, 390));
        QVERIFY(picker.isModal());
        QCOMPARE(picker.windowTitle(), "");
        const Qt::WindowFlags flags = picker.windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));

        QTreeView* list = listOf(picker);
        QVERIFY(list);
        // The list starts below the two labels and ends at x = 444 and y = 30 + 357 = 387, three
        // pixels inside the window on both sides.
        QCOMPARE(list->geometry(), QRect(0, 30, 444, 357));
        QCOMPARE(list->accessibleName(), "Перелік наказів");
        QVERIFY(list->font().bold());
        QCOMPARE(list->font().pointSizeF(), 8.25);
        QVERIFY(!list->rootIsDecorated());
        QCOMPARE(list->model()->columnCount(), 6);
        // The captions differ in their number of blanks: one for the second column, two for those
        // after it. The comparison is exact, so a trimmed caption fails.
        const QStringList captions{"№ ", " ", "  ", "  ", "  ", "  "};
        // The widths add up to 40 + 5 × 87 = 475, more than the list's 444, so the last column
        // runs past the right edge.
        const int widths[] = {40, 87, 87, 87, 87, 87};
        for (int column = 0; column < 6; ++column) {
            QCOMPARE(list->model()->headerData(column, Qt::Horizontal).toString(),
                     captions[column]);
            QCOMPARE(list->columnWidth(column), widths[column]);
        }

        QLabel* caption = labelOf(picker, "Label2");
        QLabel* picked = labelOf(picker, "Label1");
        // Checked before the lines below use the pointers; a failing QVERIFY leaves the function.
        QVERIFY(caption && picked);
        QCOMPARE(caption->text(), " №");
        QCOMPARE(caption->geometry(), QRect(8, 8, 25, 17));
        QCOMPARE(picked->geometry(), QRect(48, 8, 49, 17));
        QCOMPARE(caption->accessibleName(), "Номер");
        QCOMPARE(picked->accessibleName(), "Вибраний номер");
        QVERIFY(caption->font().bold() && picked->font().bold());
    }

    void windowStateChangesAreUndone_data()
    {
        QTest::addColumn<Qt::WindowState>("state");
        QTest::newRow("minimised") << Qt::WindowMinimized;
        QTest::newRow("maximised") << Qt::WindowMaximized;
        QTest::newRow("full screen") << Qt::WindowFullScreen;
    }

    // A minimised picker would leave the main window blocked behind nothing to be seen.
    void windowStateChangesAreUndone()
    {
        QFETCH(Qt::WindowState, state);
        FP picker(link_, main_->cboRik, main_->cboN, main_.get());
        // open() shows the dialog as modal and returns at once. exec() would not return until the
        // dialog closed, and the state could not be changed from here.
        picker.open();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        picker.setWindowState(state);
        // Retried while events are handled, because the window may return to its normal state only
        // after setWindowState has returned.
        QTRY_COMPARE(picker.windowState(), Qt::WindowNoState);
        QVERIFY(picker.isVisible());
        QCOMPARE(picker.size(), QSize(447, 390));
    }

    // The list holds the server's rows in server order, untouched, for the year box's text.
    void listsTheYearAsTheServerGivesIt()
    {
        // The rows are in the list as soon as the constructor returns, so this test never shows
        // the window.
        FP picker(link_, main_->cboRik, main_->cboN, main_.get());
        // Written out by hand because the map's own order is by text: 1, 10, 2, 9.
        QCOMPARE(rowsOf(picker), (QList<Row>{kOrders2030.at("1"), kOrders2030.at("2"),
                                             kOrders2030.at("9"), kOrders2030.at("10")}));
        const QAbstractItemModel* model = listOf(picker)->model();
        for (int column = 0; column < 6; ++column) {
            // An invalid variant means the model sets no colour or font of its own for the cell,
            // so the list's own font and colours apply.
            QVERIFY(!model->data(model->index(0, column), Qt::ForegroundRole).isValid());
            QVERIFY(!model->data(model->index(0, column), Qt::FontRole).isValid());
        }
    }

    void yearWithoutOrders_data()
    {
        QTest::addColumn<QString>("year");
        QTest::newRow("empty year box") << "";
        QTest::newRow("year without orders") << "2099";
        QTest::newRow("year with a blank is not trimmed") << " 2030";
    }

    void yearWithoutOrders()
    {
        QFETCH(QString, year);
        // Set before the picker is made, because the picker reads the year box while it is being
        // constructed.
        main_->cboRik->setCurrentText(year);
        FP picker(link_, main_->cboRik, main_->cboN, main_.get());
        QCOMPARE(listOf(picker)->model()->rowCount(), 0);
        QCOMPARE(labelOf(picker, "Label1")->text(), "");
    }

    void headerClicksSortAscendingByText_data()
    {
        QTest::addColumn<QList<int>>("sections");
        QTest::addColumn<QStringList>("numbers");
        const QStringList serverOrder{"1", "2", "9", "10"};
        // Compared as text, "10" comes before "2" because its first character is smaller. Sorting
        // by value would give the server's order again and the click would seem to do nothing.
        const QStringList byNumberText{"1", "10", "2", "9"};
        // The letter І has a smaller code (U+0406) than А (U+0410). Comparing plain character
        // codes would put Ігор first and give 9, 10, 2, 1; the expected order needs comparison by
        // the Ukrainian alphabet.
        const QStringList byFourthColumn{"10", "2", "9", "1"}; // Анна Борис Ігор Яків
        QTest::newRow("no click: server order") << QList<int>{} << serverOrder;
        QTest::newRow("first header") << QList<int>{0} << byNumberText;
        QTest::newRow("fourth header") << QList<int>{3} << byFourthColumn;
        QTest::newRow("first, fourth, first") << QList<int>{0, 3, 0} << byNumberText;
        // A second click on the same header must not turn the order round, as Qt's built-in header
        // sorting would.
        QTest::newRow("first header twice") << QList<int>{0, 0} << byNumberText;
        QTest::newRow("fourth header three times") << QList<int>{3, 3, 3} << byFourthColumn;
    }

    void headerClicksSortAscendingByText()
    {
        QFETCH(QList<int>, sections);
        QFETCH(QStringList, numbers);
        FP picker(link_, main_->cboRik, main_->cboN, main_.get());
        picker.show();
        // The clicks need a window that is laid out and on the screen, since their positions come
        // from the header's geometry.
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        for (int section : sections)
            clickHeader(picker, section);

        QCOMPARE(numbersOf(picker), numbers);
        // Every row keeps its own texts.
        for (const Row& row : rowsOf(picker))
            QCOMPARE(row, kOrders2030.at(row[0]));
        // One order only: nothing on the header claims another.
        QVERIFY(!listOf(picker)->header()->isSortIndicatorShown());
    }

    // The row the user stands on stays on its order when the rows are sorted; sorting picks
    // nothing.
    void theCurrentRowKeepsItsOrderWhenSorted()
    {
        FP picker(link_, main_->cboRik, main_->cboN, main_.get());
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QTreeView* list = listOf(picker);
        list->setCurrentIndex(list->model()->index(2, 0)); // order 9
        clickHeader(picker, 0);                            // 1 10 2 9
        // For the current index to follow its order, the sort has to carry the model's persistent
        // indexes along. A plain model reset would leave no current row at all.
        QCOMPARE(list->currentIndex().row(), 3);
        clickHeader(picker, 3); // 10 2 9 1
        QCOMPARE(list->currentIndex().row(), 2);
        QCOMPARE(cellOf(picker, list->currentIndex().row(), 0), "9");
        // Neither making a row current nor sorting has touched the number box; only a click on a
        // row picks.
        QCOMPARE(main_->cboN->currentText(), "");
        QCOMPARE(labelOf(picker, "Label1")->text(), "");
    }

    // The picker lists under the busy pointer, into a list that holds nothing yet.
    void listsUnderTheBusyPointer()
    {
        // Shared so that the test can still set the hook after the link has been given the engine.
        auto watched = std::make_shared<nakazy::test::WatchedEngine>(TestRegister::engine());
        nakazy::ServerLink link(watched);
        int runs = 0;
        int rowsSeen = 0;
        // Starts true and can only turn false, so a single run without the wait cursor is
        // remembered to the end. The count of runs below shows that the hook was called at all.
        bool busy = true;
        watched->beforeRun = [&](std::string_view) {
            ++runs;
            const QCursor* cursor = QGuiApplication::overrideCursor();
            busy = busy && cursor && cursor->shape() == Qt::WaitCursor;
            // The picker joins the main window's children early in its construction, so its list
            // can be found while the constructor is still running. Before the list or its model
            // exists, nothing is added to the count.
            if (auto* list = main_->findChild<QTreeView*>("P"))
                rowsSeen += list->model() ? list->model()->rowCount() : 0;
        };
        // The lambda refers to the local link, which is declared before the picker and so outlives
        // it.
        FP picker([&link]() -> nakazy::ServerLink& { return link; }, main_->cboRik, main_->cboN,
                  main_.get());
        QCOMPARE(runs, 5); // four orders and the end of the list
        QVERIFY(busy);
        // The sum over all runs is zero only if no row was in the list before the last answer had
        // come.
        QCOMPARE(rowsSeen, 0);
        QCOMPARE(listOf(picker)->model()->rowCount(), 4);
        // The pointer is already back to normal when the constructor returns.
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // Each row click picks its order: Label1, the number box and the card follow the last one.
    void rowClicksPickTheOrder()
    {
        FP picker(link_, main_->cboRik, main_->cboN, main_.get());
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        // Sorting first makes view rows and server rows differ. Order 2 now stands in row 2, where
        // the server's order has 9, so a picker that looked up the clicked position in the
        // server's order would pick the wrong one.
        clickHeader(picker, 0);
        QSignalSpy numberChanges(main_->cboN, &QComboBox::editTextChanged);

        clickRow(picker, "2");
        QCOMPARE(labelOf(picker, "Label1")->text(), "2");
        QCOMPARE(main_->Text[2]->text(), "Борис");
        clickRow(picker, "10");

        QCOMPARE(labelOf(picker, "Label1")->text(), "10");
        QCOMPARE(main_->cboN->currentText(), "10");
        // One change for each pick, from "" to "2" and then to "10". Clearing the box in between
        // would add another change and one more loading of the card.
        QCOMPARE(numberChanges.count(), 2);
        for (int index = 0; index < nakazy::kFieldCount; ++index)
            QCOMPARE(main_->Text[index]->text(), kOrders2030.at("10")[index + 1]);
        QVERIFY(picker.isVisible());
    }

    // A double click picks the order as a click does and opens no window.
    void doubleClickPicksAndOpensNothing()
    {
        FP picker(link_, main_->cboRik, main_->cboN, main_.get());
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        // Taken once the picker is shown, so the picker is in it and any difference afterwards is
        // a window the double click opened or removed.
        const QWidgetList windowsBefore = QApplication::topLevelWidgets();

        // Through the window system, so the press, release and double click come as a user's.
        const QPoint nine = listOf(picker)->viewport()->mapTo(&picker, rowCentre(picker, "9"));
        // The event goes to the native window, so the point is mapped from the list's viewport to
        // the picker first.
        QTest::mouseDClick(picker.windowHandle(), Qt::LeftButton, {}, nine);
        QCOMPARE(labelOf(picker, "Label1")->text(), "9");
        QCOMPARE(main_->cboN->currentText(), "9");
        QCOMPARE(QApplication::topLevelWidgets(), windowsBefore);
        QVERIFY(picker.isVisible());
    }

    // Opened as the main window opens it: modal, centred over it, discarded on close; the
    // next opening starts from a fresh list for the year box's current text.
    void reopeningLoadsAfresh()
    {
        store("2031", {"7", "сім", "", "", "", ""});
        store("2031", {"12", "дванадцять", "", "", "", ""});

        // What was seen while the picker was open, copied out because the picker no longer exists
        // when the caller looks at it.
        struct Opening
        {
            bool modal = false;
            QPoint centreOffset;
            QString pickedBefore;
            QStringList numbers;
        };
        // Opens a picker, lets work act on it and returns what was seen. The timer has to be set
        // before exec(), which blocks; it fires in exec()'s own event loop, and the close() at its
        // end is what lets exec() return.
        const auto open = [this](const std::function<void(FP&)>& work) {
            Opening seen;
            FP picker(link_, main_->cboRik, main_->cboN, main_.get());
            QTimer::singleShot(0, &picker, [&] {
                seen.modal = QApplication::activeModalWidget() == &picker;
                // Frame geometry is compared, so the title bars count for both windows.
                seen.centreOffset =
                    picker.frameGeometry().center() - main_->frameGeometry().center();
                seen.pickedBefore = labelOf(picker, "Label1")->text();
                seen.numbers = numbersOf(picker);
                work(picker);
                picker.close();
            });
            picker.exec();
            return seen;
        };

        const Opening first = open([](FP& picker) {
            clickHeader(picker, 0);
            clickRow(picker, "10");
        });
        QVERIFY(first.modal);
        // Allows for halves lost in rounding, up to two pixels for both directions together.
        QVERIFY2(first.centreOffset.manhattanLength() <= 2, "centred over the main window");
        QCOMPARE(first.numbers, (QStringList{"1", "2", "9", "10"}));
        QCOMPARE(main_->cboN->currentText(), "10");

        main_->cboRik->setCurrentText("2031");
        const Opening second = open([](FP&) {});
        QCOMPARE(second.pickedBefore, "");
        // Server order: the former opening's sorting by number text (12 before 7) is gone.
        QCOMPARE(second.numbers, (QStringList{"7", "12"}));
        // An opening without a pick leaves the number from the opening before.
        QCOMPARE(main_->cboN->currentText(), "10");
        QVERIFY(!main_->findChild<FP*>());
    }

    // The real main window: its picker button opens the picker modally; a row click there
    // loads the main window's card from the register while the picker stays open; once the
    // picker is closed the year box keeps the year the order was picked under, and a save
    // writes the order the card shows, not that of the server's current year.
    void pickingOnTheMainWindow()
    {
        // The year is asked of the server, so it is the same year the server would take as
        // current. $P cuts the third part between slashes out of the date.
        const QString currentYear =
            QString::fromStdU16String(TestRegister::eval(u"$P($ZD($H),\"/\",3)"));
        // Has the number of the order picked below, so a save under the wrong year would overwrite
        // these texts and be noticed.
        const Row ofCurrentYear = {"9", "поточний", "рік", "не", "той", "наказ"};
        store(currentYear, ofCurrentYear);
        QStringList messages;
        // Answers each message at once and keeps its text, so no message box waits for a user.
        FReestNAK window(link_, [&](int, const QString&, const QString& text) {
            messages.append(text);
            return nakazy::kAnswerOk;
        });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* year = window.findChild<QComboBox*>("cboRik");
        auto* number = window.findChild<QComboBox*>("cboN");
        auto* command1 = window.findChild<QAbstractButton*>("Command1");
        QVERIFY(year && number && command1);
        year->setCurrentText("2030");

        // The values are only collected while the picker is open and compared afterwards. A
        // failing QCOMPARE inside the lambda would leave just the lambda, with the picker still
        // open and the click below never returning.
        QStringList cardWhileOpen;
        QString numberWhileOpen;
        bool pickerWasModal = false;
        QTimer::singleShot(0, &window, [&] {
            auto* picker = qobject_cast<FP*>(QApplication::activeModalWidget());
            // The test does not fail here: pickerWasModal stays false and is checked after the
            // click.
            if (!picker)
                return;
            pickerWasModal = true;
            clickRow(*picker, "9");
            numberWhileOpen = number->currentText();
            for (int index = 0; index < nakazy::kFieldCount; ++index)
                cardWhileOpen.append(window.fieldText(index));
            picker->close();
        });
        // Does not return until the picker is closed, which is why the timer is set before it.
        QTest::mouseClick(command1, Qt::LeftButton);

        QVERIFY(pickerWasModal);
        QCOMPARE(numberWhileOpen, "9");
        // mid(1) drops the number, leaving the five field texts.
        QCOMPARE(cardWhileOpen, kOrders2030.at("9").mid(1));
        QCOMPARE(year->currentText(), "2030");
        QCOMPARE(number->currentText(), "9");
        for (int index = 0; index < nakazy::kFieldCount; ++index)
            QCOMPARE(window.fieldText(index), kOrders2030.at("9")[index + 1]);
        QVERIFY(!window.findChild<FP*>());
        QCOMPARE(messages, QStringList{});

        auto* field2 = window.findChild<QLineEdit*>("Text2");
        field2->setText("змінене");
        window.findChild<QAbstractButton*>("KnSet")->click();
        QCOMPARE(messages, QStringList{"ЗАПИСАНО !"});
        Row saved = kOrders2030.at("9");
        // Text2 shows field 2, which is at position 3 in a row because the number comes first.
        saved[3] = "змінене";
        for (int index = 0; index < nakazy::kFieldCount; ++index) {
            // Makes a one-character subscript, so it holds for fields 0 to 9. For index 2 the
            // expression below is $G(^NAKAZY("2030",9,2)); $G gives an empty string for a missing
            // node.
            const std::u16string field(1, char16_t(u'0' + index));
            QCOMPARE(TestRegister::eval(u"$G(^NAKAZY(\"2030\",9," + field + u"))"),
                     saved[index + 1].toStdU16String());
            // Order 9 of the current year must still hold its own texts after the save.
            QCOMPARE(TestRegister::eval(u"$G(^NAKAZY(\"" + currentYear.toStdU16String() + u"\",9," +
                                        field + u"))"),
                     ofCurrentYear[index + 1].toStdU16String());
        }
    }

private:
    // Made together with the test object, so engine() is called before initTestCase has called
    // start(). Declared before link_ and main_, it is destroyed after them, and both reach it
    // until then.
    nakazy::ServerLink linkOfTest_{TestRegister::engine()};
    const nakazy::LinkAccess link_ = [this]() -> nakazy::ServerLink& { return linkOfTest_; };
    std::unique_ptr<MainStandIn> main_;
};

// The macro makes the QApplication before the test object, as widgets need.
QTEST_MAIN(TestPicker)
#include "test_picker.moc"
