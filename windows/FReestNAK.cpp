#include "FReestNAK.h"

#include "BusyCursor.h"
#include "ErrorLine.h"
#include "FP.h"
#include "FailureLog.h"
#include "MultiLineTextBox.h"
#include "OrderListModel.h"
#include "OrderListView.h"
#include "OutlinedLabel.h"
#include "PictureButton.h"
#include "Pictures.h"
#include "ServerWait.h"
#include "SingleLineTextBox.h"
#include "TaskBar.h"
#include "Twips.h"
#include "WindowState.h"
#include "WindowsLook.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTreeView>
#include <QWindow>
#include <unistd.h>

namespace nakazy {

namespace {
constexpr quint32 kScrollBarColour = 0x80000000u;

constexpr int kHostNameBufferSize = 100;

const QString kDocumentCaption = QStringLiteral("Документ");
const QString kChooseYear = QStringLiteral("Виберіть рік !");
const QString kWritten = QStringLiteral("ЗАПИСАНО !");
const QString kNotWritten = QStringLiteral("НЕ ЗАПИСАНО !");
const QString kSaveChanges = QStringLiteral("Зберегти зміни?");
const QString kCardNotLoaded =
    QStringLiteral("НЕ ЗАПИСАНО !\nКартку наказу %1/%2 не вдалося завантажити з сервера, тож "
                   "запис міг би стерти поля, яких ви не бачили. Набране вами лишилося в "
                   "полях: запишіть ще раз, коли зв'язок із сервером відновиться.");
const QString kCardNotLoadedReason = QStringLiteral("картку наказу не вдалося завантажити");
const QString kCardLoadedFirst =
    QStringLiteral("НЕ ЗАПИСАНО !\nКартку наказу %1/%2 не було завантажено з сервера. Тепер її "
                   "завантажено: поля, яких ви не змінювали, показано такими, як їх записано, а "
                   "змінені вами лишилися. Перевірте картку й запишіть ще раз.");
const QString kDelimiterRefused =
    QStringLiteral("НЕ ЗАПИСАНО !\nРік, номер і тексти полів не можуть містити знак «*»: "
                   "ним розділено частини запису, і сервер не зміг би розібрати їх.");

QString fromU16(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

std::u16string toU16(const QString& text)
{
    return text.toStdU16String();
}

// Leading and trailing blanks removed; other white space stays.
QString blankTrimmed(const QString& text)
{
    // The text kept is the half-open range from first to last. For "  12 " the loops stop at 2 and
    // 4, which leaves "12"; for a text of blanks alone first meets last and the result is empty.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == u' ')
        ++first;
    while (last > first && text.at(last - 1) == u' ')
        --last;
    return text.mid(first, last - first);
}

// Logs a failure of the link the clerk was told of: its sentence and the engine's report.
void logLinkFailure(const QString& what, const ServerLink::LinkFailureRecord& failure)
{
    const std::u16string_view sentence = linkFailureSentence(failure.kind);
    logFailure(what, QString::fromUtf16(sentence.data(), static_cast<qsizetype>(sentence.size())),
               fromU16(failure.report));
}

// The workstation's name as the system gives it into a buffer of blanks; the blanks stay
// when it gives none.
QString workstationName()
{
    // One byte longer than the size passed to gethostname, so the zero in the last byte is never
    // overwritten and ends the text even when a long name is cut off without a terminator.
    std::array<char, kHostNameBufferSize + 1> buffer;
    buffer.fill(' ');
    buffer.back() = '\0';
    (void)gethostname(buffer.data(), kHostNameBufferSize);
    return QString::fromLocal8Bit(buffer.data());
}

} // namespace

FReestNAK::FReestNAK(LinkAccess link, MessageBox messageBox, QWidget* parent)
    : QWidget(parent), link_(std::move(link)),
      messageBox_(messageBox ? std::move(messageBox) : realMessageBox(this))
{
    setObjectName("FReestNAK");
    setWindowTitle(" Маленький примерчик");
    setWindowIcon(registerIcon());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(twips(7455), twips(4425));
    setFont(msSansSerifFont());
    setFormBackColour(*this, kScrollBarColour);

    createButtons();
    createBoxes();
    createFieldBoxes();
    createLabelsAndLines();
    createList();
    createMenu();
    setTabOrder();
    cboN_->setFocus();

    connect(qApp, &QGuiApplication::focusWindowChanged, this, &FReestNAK::noteFocusWindow);
    watchServerWaits();
    placeOnScreen();
    // A server may keep the start-up waiting: the window shows first, and says what it waits for.
    startsAfterShow_ = link_().waitsOnServer();
    if (!startsAfterShow_)
        listYears();
}

void FReestNAK::showEvent(QShowEvent* event)
{
    if (!shownBefore_) {
        shownBefore_ = true;
        if (startsAfterShow_)
            QMetaObject::invokeMethod(this, &FReestNAK::startUpAfterShow, Qt::QueuedConnection);
        else
            showWorkstationAndCurrentYear();
    }
    QWidget::showEvent(event);
}

// The start-up through a server, from the event loop once the window is shown: the load's
// year list, then the first activation's current year, as they run before and at the show.
void FReestNAK::startUpAfterShow()
{
    listYears();
    showWorkstationAndCurrentYear();
}

// While a run waits on the server, the error line says so; then it shows what it showed.
void FReestNAK::watchServerWaits()
{
    ServerWait& waits = ServerWait::instance();
    connect(&waits, &ServerWait::began, this,
            [this](const QString& awaited) { errorLine_->showWaiting(awaited); });
    connect(&waits, &ServerWait::ended, this, [this] { errorLine_->endWaiting(); });
}

void FReestNAK::placeOnScreen()
{
    keepOutOfTaskBar(*this);
    keepWindowFixed(*this);
    // No owner: centred on the screen.
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        centreClientArea(*this, screen->availableGeometry());
}

// The start-up's load (the list's columns are made with the list): the error line, the year
// list, then the listing's report, or else the engine's start notice.
void FReestNAK::listYears()
{
    errorLine_->clear();
    for (const std::u16string& year : ListYears(link_()))
        cboRik_->addItem(fromU16(year));
    cboRik_->setCurrentIndex(-1);
    cboRik_->setEditText("");
    if (!errorLine_->tellLinkFailure(link_(), QStringLiteral("запуск"))) {
        // A listing that reported nothing leaves the line to what the engine's start found.
        const std::u16string& report = link_().ErrorText();
        if (report.empty())
            errorLine_->showStartNotice(link_().startNotice());
        else
            errorLine_->showServerReport(report);
    }
}

// Each time the window is activated: the workstation's name and the server's current year.
void FReestNAK::showWorkstationAndCurrentYear()
{
    showWorkstation();
    cboRik_->setEditText(fromU16(CurrentYear(link_())));
    errorLine_->tellLinkFailure(link_(), QStringLiteral("читання поточного року"),
                                ErrorLine::Calls::leaveTheRegister);
}

void FReestNAK::showWorkstation()
{
    LKOR_->setText(blankTrimmed(workstationName()));
}

// The activation the picker's close hands back keeps the year: the card shows the order
// picked under it, and a save must write that order.
void FReestNAK::openPicker()
{
    FP picker(link_, cboRik_, cboN_, this);
    picker_ = &picker;
    picker.exec();
    picker_.clear();
    errorLine_->tellLinkFailure(link_(), QStringLiteral("вибір наказу"));
    showWorkstation();
}

void FReestNAK::noteFocusWindow(QWindow* now)
{
    QWindow* before = lastFocusWindow_.data();
    lastFocusWindow_ = now;
    if (now && now == windowHandle() && before && before != now && returnsActivation(before))
        ServerWait::instance().whenIdle(this, [this] { showWorkstationAndCurrentYear(); });
}

// Whether the main window's taking the activation over from `window` counts as its getting
// it back: `window` is another window of the program, not a message box, not the picker
// (whose closing runs the activation by itself), and not a drop-down list or menu, which
// belong to the window they open from.
bool FReestNAK::returnsActivation(QWindow* window) const
{
    // Qt reports the focus as a QWindow, while the tests below need the widget, so the top-level
    // widget that owns the window is looked up. A window without such a widget does not count.
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto owner = std::find_if(windows.begin(), windows.end(), [window](QWidget* widget) {
        return widget->windowHandle() == window;
    });
    if (owner == windows.end())
        return false;
    const Qt::WindowType type = (*owner)->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip)
        return false;
    return !qobject_cast<QMessageBox*>(*owner) && *owner != picker_.data();
}

void FReestNAK::loadCardOfNewNumber()
{
    // putTrimmedNumber() sets the flag while it rewrites the number box during a save.
    if (!cardLoadBlocked_)
        LoadOrderCard();
}

void FReestNAK::askForYear()
{
    messageBox_(kMessagePlain, kApplicationTitle, kChooseYear);
}

QString FReestNAK::fieldText(int index) const
{
    return card_.textToWrite(index);
}

void FReestNAK::ClearFields()
{
    for (FieldBox* field : Text_)
        field->setText("");
}

void FReestNAK::LoadOrderCard()
{
    const std::u16string year = toU16(cboRik_->currentText());
    if (year.empty()) {
        askForYear();
        return;
    }
    // The order the save would write: the number without the blanks the save trims off.
    loadCard(year, toU16(blankTrimmed(cboN_->currentText())));
}

// Whether the load came through; a failure of the link leaves the boxes empty.
bool FReestNAK::loadCard(const std::u16string& year, const std::u16string& number)
{
    card_.begin(year, number);
    card_.empty();
    paintFields(); // the runs hold the event loop, and may wait long on a server
    ServerLink& link = link_();
    const std::uint64_t failuresBefore = link.lastLinkFailure().count;
    const auto linkFailed = [&link, failuresBefore] {
        return link.lastLinkFailure().count != failuresBefore;
    };
    if (OrderExists(link, year, number) == 0)
        card_.empty();
    // A failure of the link ends the load at once: every run after it would wait as long.
    for (int index = 0; index < kFieldCount && !linkFailed(); ++index)
        card_.put(index, fromU16(ReadOrderField(link, year, number, index)));
    const bool whole = !linkFailed();
    if (!whole)
        card_.empty(); // no part of an order beside the failure
    card_.finish(whole);
    errorLine_->tellLinkFailure(
        link, QStringLiteral("завантаження наказу %1/%2").arg(fromU16(year), fromU16(number)));
    return whole;
}

void FReestNAK::paintFields()
{
    // repaint() draws at once, whereas update() would wait for the event loop, which the server
    // calls are about to hold.
    for (FieldBox* field : Text_)
        field->widget()->repaint();
}

// The save trims the number in the box; the card already shows the order of the trimmed
// number, so nothing is reloaded and the boxes keep what the user typed.
void FReestNAK::putTrimmedNumber()
{
    const QString trimmed = blankTrimmed(cboN_->currentText());
    if (trimmed == cboN_->currentText())
        return;
    // setEditText() emits the change signal before it returns, so the flag need cover only this
    // call. Without it the card would be loaded again, and the server's texts would replace the
    // user's edits just before they are saved.
    cardLoadBlocked_ = true;
    cboN_->setEditText(trimmed);
    cardLoadBlocked_ = false;
}

bool FReestNAK::saveOrderCard()
{
    const std::u16string year = toU16(cboRik_->currentText());
    if (year.empty()) {
        askForYear();
        return false;
    }
    putTrimmedNumber();
    const std::u16string number = toU16(cboN_->currentText());
    const QString operation =
        QStringLiteral("збереження наказу %1/%2").arg(fromU16(year), fromU16(number));
    const QString notWritten = operation + QStringLiteral(": не записано");
    if (!cardMayBeWritten(year, number, notWritten))
        return false;
    const CardTexts texts = card_.textsToWrite();
    if (cardHoldsPieceDelimiter(year, number, texts)) {
        logFailure(notWritten, QStringLiteral("рік, номер або текст поля містить «*»"));
        messageBox_(kMessageExclamation, kDocumentCaption, kDelimiterRefused);
        return false;
    }
    SaveOutcome outcome;
    {
        const BusyCursor busy; // gone before a message box asks for a click
        outcome = writeOrderCard(link_(), year, number, texts);
    }
    const bool refused = outcome.verdict == SaveVerdict::Refused;
    if (!refused)
        card_.written(texts);
    if (const ServerLink::LinkFailureRecord* failure = errorLine_->showNewLinkFailure(link_())) {
        logLinkFailure(refused ? notWritten : operation, *failure);
    } else {
        errorLine_->showServerReport(link_().ErrorText());
        if (refused)
            logFailure(notWritten,
                       QStringLiteral("сервер відповів «%1» на запис поля %2")
                           .arg(fromU16(outcome.lastAnswer))
                           .arg(outcome.lastIndex),
                       fromU16(link_().ErrorText()));
    }
    if (refused)
        messageBox_(kMessageExclamation, kDocumentCaption, kNotWritten);
    else if (outcome.verdict == SaveVerdict::Written)
        messageBox_(kMessageInformation, kDocumentCaption, kWritten);
    RefreshOrderList();
    return !refused;
}

// A save writes the boxes over an order only when they were loaded whole for it: a card whose
// load failed, or one loaded for another order, would blank or replace fields the clerk never
// saw. Such a card is looked up first: when the register holds nothing under the order, the
// boxes are written as they stand; when it holds the order, its fields are loaded into the
// boxes the clerk has not edited, and nothing is written until the clerk saves again.
bool FReestNAK::cardMayBeWritten(const std::u16string& year, const std::u16string& number,
                                 const QString& notWritten)
{
    if (card_.holds(year, number))
        return true;
    ServerLink& link = link_();
    const std::uint64_t failuresBefore = link.lastLinkFailure().count;
    long stored = 0;
    {
        const BusyCursor busy;
        stored = OrderExists(link, year, number);
    }
    if (link.lastLinkFailure().count != failuresBefore) {
        if (const ServerLink::LinkFailureRecord* failure = errorLine_->showNewLinkFailure(link))
            logLinkFailure(notWritten, *failure);
        else
            logFailure(notWritten, kCardNotLoadedReason);
        messageBox_(kMessageExclamation, kDocumentCaption,
                    kCardNotLoaded.arg(fromU16(year), fromU16(number)));
        return false;
    }
    if (stored == 0) {
        card_.takeOver(year, number);
        return true;
    }
    const LoadedCard::Edits edits = card_.edits();
    bool loaded = false;
    {
        const BusyCursor busy;
        loaded = loadCard(year, number);
    }
    card_.putBack(edits);
    logFailure(notWritten,
               loaded ? QStringLiteral("картку наказу спершу завантажено") : kCardNotLoadedReason);
    messageBox_(kMessageExclamation, kDocumentCaption,
                (loaded ? kCardLoadedFirst : kCardNotLoaded).arg(fromU16(year), fromU16(number)));
    return false;
}

void FReestNAK::closeEvent(QCloseEvent* event)
{
    if (!mayClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// Edits not saved are not lost without asking: Yes saves as the save button does, and the
// window closes once the save has written; Cancel, or a box closed unanswered, keeps it open.
bool FReestNAK::mayClose()
{
    if (!card_.edited())
        return true;
    switch (messageBox_(kMessageYesNoCancelQuestion, kDocumentCaption, kSaveChanges)) {
    case kAnswerYes:
        return saveOrderCard();
    case kAnswerNo:
        return true;
    default:
        return false;
    }
}

void FReestNAK::RefreshOrderList()
{
    const BusyCursor busy;
    // The old rows go before the server is asked, so that two lists never live at once.
    orders_->clear();
    // The year goes to the server as the box holds it, even when it is empty; only loading and
    // saving a card ask for one.
    orders_->setOrders(ListOrders(link_(), toU16(cboRik_->currentText())));
    errorLine_->tellLinkFailure(
        link_(), QStringLiteral("оновлення переліку наказів року %1").arg(cboRik_->currentText()));
}

void FReestNAK::pickListedOrder(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    // Setting the number loads the card through the box's change signal. When one action on a row
    // raises both clicked and activated, the second finds the same text in the box and loads
    // nothing.
    cboN_->setEditText(orders_->number(index.row()));
}

} // namespace nakazy
