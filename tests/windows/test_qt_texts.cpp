// Qt's own texts in the window are Ukrainian whatever the locale: the context menus of the
// main window's boxes, one-line and multi-line, and the standard buttons.
#include "WindowTestSupport.h"
#include "tests/support/TestRegister.h"
#include "windows/FReestNAK.h"
#include "windows/LinkHost.h"
#include "wire/QtTexts.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace nakazy;

namespace {

// Takes ownership of the menu, which is destroyed on return, so the texts are gathered as strings
// of their own. Separators are left out, and a text is cut at its first tab, where Qt puts the
// shortcut: "&Копіювати\tCtrl+C" gives "&Копіювати".
QStringList actionTexts(std::unique_ptr<QMenu> menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
    return texts;
}

} // namespace

class TestQtTexts : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests, since Qt looks its texts up as menus and buttons are made; a
    // failure here skips the tests.
    void initTestCase() { QVERIFY(useUkrainianQtTexts(*QCoreApplication::instance())); }

    void theBoxesContextMenusAreUkrainian()
    {
        LinkHost host(test::TestRegister::engine());
        test::MessageRecorder recorder;
        // Declared after the host and the recorder, so it is destroyed before them.
        FReestNAK window(host.access(), recorder.seam());
        auto* singleLine = window.findChild<QLineEdit*>(QStringLiteral("Text2"));
        auto* multiLine = window.findChild<QPlainTextEdit*>(QStringLiteral("Text0"));
        // findChild gives null for a missing name or another widget type, and both pointers are
        // dereferenced below.
        QVERIFY(singleLine && multiLine);
        for (const QStringList& texts :
             {actionTexts(std::unique_ptr<QMenu>(singleLine->createStandardContextMenu())),
              actionTexts(std::unique_ptr<QMenu>(multiLine->createStandardContextMenu()))}) {
            // The match is exact, the mnemonic's ampersand included; entries not listed here go
            // unchecked. A failure prints the whole menu.
            for (const char* expected :
                 {"&Повернути", "Ви&різати", "&Копіювати", "&Вставити", "Виділити все"})
                QVERIFY2(texts.contains(QString::fromUtf8(expected)),
                         qPrintable(texts.join(QLatin1Char('|'))));
        }
    }

    void theStandardButtonsAreUkrainian()
    {
        // button() returns null for a button not asked for here, so each one compared below must
        // be in this set.
        QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Close |
                                 QDialogButtonBox::Yes | QDialogButtonBox::No);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Скасувати"));
        QCOMPARE(buttons.button(QDialogButtonBox::Close)->text(), QStringLiteral("Закрити"));
        QCOMPARE(buttons.button(QDialogButtonBox::Yes)->text(), QStringLiteral("Т&ак"));
        QCOMPARE(buttons.button(QDialogButtonBox::No)->text(), QStringLiteral("&Ні"));
    }
};

QTEST_MAIN(TestQtTexts)
#include "test_qt_texts.moc"
