// The about window: its look, its pointer, and which events start the browser. A stand-in
// browser (fake_browser) records each start and its arguments in a file.
#include "windows/AboutPictures.h"
#include "windows/frmAbout.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace nakazy;

namespace {

// Has no trailing slash: Label2 shows the address with one added, while the browser is expected to
// get it exactly as written here.
const QString kAddress = QStringLiteral("https://example.org/nakazy");
// Must differ from kAddress, since startsUntilMarker takes every entry equal to it out of the
// result.
const QString kMarker = QStringLiteral("https://example.org/marker");

AboutSettings fakeBrowserSettings(QString address = kAddress)
{
    return AboutSettings{std::move(address), QStringLiteral(FAKE_BROWSER)};
}

// Looks a label up by its object name. The answer is null when the window has no QLabel of that
// name, so a test that is about the labels themselves checks the pointer first.
QLabel* control(frmAbout& about, const char* name)
{
    return about.findChild<QLabel*>(name);
}

} // namespace

class TestAbout : public QObject
{
    Q_OBJECT

private slots:
    // The browser is a process of its own and learns the log's path from the environment it
    // inherits, so the variable has to be set before the first window can start one.
    void initTestCase()
    {
        QVERIFY(folder_.isValid());
        qputenv("NAKAZY_BROWSER_LOG", logPath().toLocal8Bit());
    }

    // Runs before every test and every data row, so each counts its starts from zero. The log may
    // well be missing at this point; loggedStarts reads that as no starts.
    void init() { QFile::remove(logPath()); }

    void windowLooksAsDrawn()
    {
        frmAbout about(fakeBrowserSettings());
        QCOMPARE(about.objectName(), "frmAbout");
        QCOMPARE(about.windowTitle(), " ");
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(about.minimumSize(), QSize(184, 174));
        QCOMPARE(about.maximumSize(), QSize(184, 174));
        const Qt::WindowFlags flags = about.windowFlags();
        // The mask leaves only the window type; the hint bits are tested one by one below.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        // Colours are compared with the palette in use rather than with fixed values, so the test
        // holds under whichever theme the machine has.
        const QColor selection = about.palette().color(QPalette::Highlight);
        QVERIFY(about.autoFillBackground());
        QCOMPARE(about.palette().color(QPalette::Window), selection);

        QLabel* picture = control(about, "Picture1");
        QVERIFY(picture);
        QCOMPARE(picture->geometry(), QRect(39, 6, 106, 121));
        QCOMPARE(picture->pixmap().size(), QSize(101, 117));
        QCOMPARE(productPicture().size(), QSize(101, 117));

        QLabel* name = control(about, "Label1");
        QVERIFY(name);
        QCOMPARE(name->text(), "Тарвіль - %Tarvil");
        QCOMPARE(name->geometry(), QRect(3, 132, 175, 19));
        QCOMPARE(name->alignment(), Qt::AlignCenter);
        QVERIFY(name->frameShape() != QFrame::NoFrame);
        QCOMPARE(name->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(name->palette().color(QPalette::Window), selection);
        QVERIFY(name->font().bold());
        QCOMPARE(name->font().pointSizeF(), 9.0);

        QLabel* address = control(about, "Label2");
        QVERIFY(address);
        QCOMPARE(address->text(), kAddress + "/");
        QCOMPARE(address->geometry(), QRect(6, 156, 175, 16));
        QCOMPARE(address->alignment(), Qt::AlignCenter);
        QCOMPARE(address->palette().color(QPalette::WindowText), selection);
        QCOMPARE(address->palette().color(QPalette::Window),
                 about.palette().color(QPalette::HighlightedText));
        QVERIFY(address->font().bold() && address->font().underline());
        QCOMPARE(address->font().pointSizeF(), 8.25);

        // A screen reader has only these names to go by, above all for the picture, which has no
        // text.
        for (QWidget* widget : {static_cast<QWidget*>(&about), static_cast<QWidget*>(picture),
                                static_cast<QWidget*>(name), static_cast<QWidget*>(address)})
            QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(widget->objectName()));
    }

    // The window and its three controls show the drawn hand, pointing from (12, 1).
    void pointerIsTheDrawnHand()
    {
        frmAbout about(fakeBrowserSettings());
        // A widget without a cursor of its own reports its parent's, so the comparisons below
        // would pass even if a label had none set. The attribute tells the two cases apart.
        for (const char* name : {"Picture1", "Label1", "Label2"})
            QVERIFY2(control(about, name)->testAttribute(Qt::WA_SetCursor), name);
        for (const QCursor& cursor :
             {about.cursor(), control(about, "Picture1")->cursor(),
              control(about, "Label1")->cursor(), control(about, "Label2")->cursor()}) {
            QCOMPARE(cursor.shape(), Qt::BitmapCursor);
            QCOMPARE(cursor.hotSpot(), QPoint(12, 1));
            QCOMPARE(cursor.pixmap().size(), QSize(32, 32));
        }
        const QImage hand = about.cursor().pixmap().toImage();
        // The corner is transparent and the hot spot is not: the picture has a real mask, and the
        // point that clicks lies on the hand itself.
        QCOMPARE(qAlpha(hand.pixel(0, 0)), 0);
        QVERIFY(qAlpha(hand.pixel(12, 1)) > 0);
    }

    // Showing opens the page once; every label click once more; the picture and the window
    // start nothing, and neither does showing the window again.
    void clicksThatOpenThePage_data()
    {
        // `starts` counts the start made by showing the window too: three label clicks give 1 + 3
        // = 4.
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<int>("starts");
        QTest::newRow("showing only") << QStringList{} << 1;
        QTest::newRow("Label1") << QStringList{"Label1"} << 2;
        QTest::newRow("Label2") << QStringList{"Label2"} << 2;
        QTest::newRow("Label1, Label2, Label1") << QStringList{"Label1", "Label2", "Label1"} << 4;
        QTest::newRow("Picture1") << QStringList{"Picture1"} << 1;
        QTest::newRow("the window itself") << QStringList{"frmAbout"} << 1;
        QTest::newRow("hidden and shown again") << QStringList{"show again"} << 1;
    }

    void clicksThatOpenThePage()
    {
        QFETCH(QStringList, clicks);
        QFETCH(int, starts);
        frmAbout about(fakeBrowserSettings());
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // Waits for the start that showing makes before any click, so a window that opens nothing
        // when shown fails here and not in the count at the end.
        QTRY_COMPARE(loggedStarts(), QStringList{kAddress});
        for (const QString& click : clicks) {
            if (click == "show again") {
                about.hide();
                about.show();
            } else if (click == "frmAbout") {
                // (2, 2) lies left of and above the picture at (39, 6) and far above both labels,
                // so the click reaches the window and none of its controls.
                QTest::mouseClick(&about, Qt::LeftButton, {}, QPoint(2, 2));
            } else {
                // With no position given, the click lands in the middle of the control.
                QTest::mouseClick(control(about, qPrintable(click)), Qt::LeftButton);
            }
        }
        // The parentheses matter: they build a list of `starts` copies of the address, so 2
        // expects exactly two entries.
        QCOMPARE(startsUntilMarker(), QStringList(starts, kAddress));
    }

    // The address reaches the browser as one argument, blanks and shell signs as they stand.
    void addressGoesAsOneArgument()
    {
        const QString address = QStringLiteral("https://example.org/a b;touch x'$HOME\"");
        frmAbout about(fakeBrowserSettings(address));
        // The window is not shown here, so this call makes the only start in the log. Had the
        // address been split, the entry would hold tabs where its blanks were.
        about.OpenWebPage();
        QTRY_COMPARE(loggedStarts(), QStringList{address});
    }

    void browserThatCannotStart_data()
    {
        QTest::addColumn<QString>("browserPath");
        QTest::newRow("nothing at the path") << folder_.filePath("no-such-browser");
        QTest::newRow("empty path") << QString();
        QTest::newRow("a folder") << folder_.path();
        // The path is only named here; the test body creates the file, because init removes the
        // log before each row.
        QTest::newRow("a file that cannot run") << logPath();
    }

    void browserThatCannotStart()
    {
        QFETCH(QString, browserPath);
        // Creates the log empty and without the right to execute, which the last row needs as its
        // browser. In the other rows it just reads as no starts.
        QFile(logPath()).open(QIODevice::WriteOnly);
        frmAbout about(AboutSettings{kAddress, browserPath});
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // Showing has already tried to start the browser once; the two clicks try again, and the
        // window has to outlive all three failures.
        QTest::mouseClick(control(about, "Label1"), Qt::LeftButton);
        QTest::mouseClick(control(about, "Label2"), Qt::LeftButton);
        QVERIFY(about.isVisible());
        QCOMPARE(startsUntilMarker(), QStringList{});
        QVERIFY(about.close());
        QVERIFY(!about.isVisible());
    }

private:
    QString logPath() const { return folder_.filePath("browser-starts.log"); }

    // One entry per start. Skipping empty parts drops the piece after the last newline, and a
    // start with several arguments stays one entry with tabs inside.
    QStringList loggedStarts() const
    {
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // The starts so far. A start that should not have happened was begun before the marker's
    // and shows up ahead of it.
    QStringList startsUntilMarker() const
    {
        // A second window with its own settings, left unshown so that it adds the marker's start
        // and no other.
        frmAbout marker(fakeBrowserSettings(kMarker));
        marker.OpenWebPage();
        QStringList starts;
        // Each poll reads the log afresh into `starts`, so once the marker is seen the list
        // already holds everything logged ahead of it.
        const auto markerArrived = [&] {
            starts = loggedStarts();
            return starts.contains(kMarker);
        };
        // On a timeout the message itself becomes the list, so the caller's comparison fails and
        // prints the reason.
        if (!QTest::qWaitFor(markerArrived))
            return {"the marker's start never arrived"};
        starts.removeAll(kMarker);
        return starts;
    }

    // Made with the test object, so its path is there for the data rows; the folder and the log go
    // when the object does.
    QTemporaryDir folder_;
};

// Supplies the QApplication that widgets, pixmaps and cursors cannot do without.
QTEST_MAIN(TestAbout)
#include "test_about.moc"
