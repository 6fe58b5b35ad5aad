#include "FReestNAK.h"

#include "FP.h"
#include "MultiLineTextBox.h"
#include "OrderListModel.h"
#include "PictureButton.h"
#include "Pictures.h"
#include "RegisterCalls.h"
#include "TaskBar.h"
#include "Twips.h"
#include "WindowsLook.h"

#include <QApplication>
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

using namespace nakazy;

namespace {
constexpr quint32 kScrollBarColour = 0x80000000u;
constexpr quint32 kTitleBarTextColour = 0x80000009u;
constexpr quint32 kActiveBorderColour = 0x8000000Au;
constexpr quint32 kSelectedTextColour = 0x8000000Eu;
constexpr quint32 kTooltipFillColour = 0x80000018u;
constexpr quint32 kMenuTextColour = 0x80000007u;
constexpr quint32 kWhite = 0x00FFFFFFu;
constexpr quint32 kBlack = 0x00000000u;
constexpr quint32 kRed = 0x000000FFu;
constexpr quint32 kPaleRed = 0x008080FFu;

constexpr int kMultiLineLimit = 142;
constexpr int kSingleLineLimit = 100;
constexpr int kHostNameBufferSize = 100;

const QString kDocumentCaption = QStringLiteral("Документ");
const QString kChooseYear = QStringLiteral("Виберіть рік !");
const QString kWritten = QStringLiteral("ЗАПИСАНО !");
const QString kNotWritten = QStringLiteral("НЕ ЗАПИСАНО !");
const QString kDelimiterRefused =
    QStringLiteral("НЕ ЗАПИСАНО !\nРік, номер і тексти полів не можуть містити знак «*»: "
                   "ним розділено частини запису, і сервер не зміг би розібрати їх.");

constexpr std::array<int, OrderListModel::kColumnCount> kColumnWidths = {600,  1300, 1300, 1300,
                                                                         1300, 1300, 1300};

struct MenuEntry
{
    const char* name;
    int leadingBlanks;
    const char* caption;
};
const MenuEntry kReportEntries[] = {
    {"O12", 0, "Не повернуті (пошук по даті  надходження й  поле  \"На виконання\"  пусте)"},
    {"O15", 0, "Контроль Не контрольні (пошук по даті  надходження)"},
    {"O13", 20, "Виконані (пошук по даті надходження)"},
    {"O11", 20, "Не виконані (пошук по даті  терміну)"},
    {"O14", 20, "Виконані з порушенням  (пошук по даті  надходження й дата термін<даті виконано)"},
    {"O17", 0, "Керівник  Виконані (пошук по даті  Виконати)"},
    {"O18", 20, "Не виконані (Дата виконати пусто)"},
    {"O19", 20, "Виконані з порушенням  (дата виконати термін<даті виконано)"},
    {"O20", 0, "Міністерство  Виконані (пошук по даті  Виконати)"},
    {"O21", 27, "Не виконані (Дата виконати пусто)"},
    {"O22", 27, "Виконані з порушенням  (дата виконати термін<даті виконано)"},
    {"O16", 0, "Про надходження документів (пошук по даті  надходження)"},
};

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
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == u' ')
        ++first;
    while (last > first && text.at(last - 1) == u' ')
        --last;
    return text.mid(first, last - first);
}

// The workstation's name as the system gives it into a buffer of blanks; the blanks stay
// when it gives none.
QString workstationName()
{
    std::array<char, kHostNameBufferSize + 1> buffer;
    buffer.fill(' ');
    buffer.back() = '\0';
    (void)gethostname(buffer.data(), kHostNameBufferSize);
    return QString::fromLocal8Bit(buffer.data());
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& accessibleName)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAccessibleName(accessibleName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame* makeLine(QWidget* parent, const char* name, QRect geometry)
{
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setAccessibleName("Лінія");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);
    line->setGeometry(geometry);
    return line;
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
    load();
}

FReestNAK::~FReestNAK() = default;

void FReestNAK::createButtons()
{
    command1_ = new PictureButton(kTitleBarTextColour, tablePicture(), this);
    command1_->setObjectName("Command1");
    command1_->setAccessibleName("Вибрати наказ");
    command1_->setGeometry(twipsRect(45, 45, 465, 375));
    connect(command1_, &QAbstractButton::clicked, this, &FReestNAK::openPicker);

    command2_ = new PictureButton(kTitleBarTextColour, folderPicture(), this);
    command2_->setObjectName("Command2");
    command2_->setAccessibleName("Оновити перелік");
    command2_->setGeometry(twipsRect(585, 45, 420, 375));
    connect(command2_, &QAbstractButton::clicked, this, &FReestNAK::refreshOrderList);

    knKill_ = new PictureButton(kSelectedTextColour, {}, this);
    knKill_->setObjectName("KnKill");
    knKill_->setAccessibleName("ОЧИСТИТИ ПОЛЯ");
    knKill_->setToolTip("ОЧИСТИТИ ПОЛЯ");
    knKill_->setGeometry(twipsRect(1080, 45, 390, 390));
    connect(knKill_, &QAbstractButton::clicked, this, &FReestNAK::clearFields);

    knSet_ = new PictureButton(kWhite, floppyPicture(), this);
    knSet_->setObjectName("KnSet");
    knSet_->setAccessibleName("ЗАПИСАТИ ДОКУМЕНТ");
    knSet_->setToolTip("ЗАПИСАТИ ДОКУМЕНТ");
    knSet_->setGeometry(twipsRect(1620, 45, 435, 390));
    connect(knSet_, &QAbstractButton::clicked, this, &FReestNAK::save);
}

void FReestNAK::createBoxes()
{
    const auto makeBox = [this](const char* name, const QString& accessibleName, QFont font,
                                QRect geometry) {
        auto* box = new QComboBox(this);
        box->setObjectName(name);
        box->setAccessibleName(accessibleName);
        box->setEditable(true);
        // The list keeps the order entries were added in and grows only by the program.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setCompleter(nullptr);
        box->setFont(font);
        setBackColour(*box, kPaleRed);
        setTextColour(*box, kBlack);
        box->setGeometry(geometry);
        return box;
    };
    cboRik_ = makeBox("cboRik", "Рік", msSansSerifFont(true), twipsRect(2970, 90, 1155, 315));
    cboN_ = makeBox("cboN", "Номер наказу", verdanaFont(true), twipsRect(4950, 90, 1575, 315));
    connect(cboN_, &QComboBox::editTextChanged, this, &FReestNAK::numberChanged);
}

void FReestNAK::createFieldBoxes()
{
    const std::array<QRect, kFieldCount> places = {
        twipsRect(90, 630, 3630, 285), twipsRect(90, 945, 3630, 285),
        twipsRect(90, 1260, 3630, 285), twipsRect(3780, 945, 3630, 285),
        twipsRect(3780, 1260, 3630, 285)};
    for (int index = 0; index < kFieldCount; ++index) {
        QWidget* box = nullptr;
        if (index < 2) {
            auto* multi = new MultiLineTextBox(kMultiLineLimit, this);
            multiLineFields_[static_cast<std::size_t>(index)] = multi;
            box = multi;
        } else {
            auto* single = new QLineEdit(this);
            single->setMaxLength(kSingleLineLimit);
            singleLineFields_[static_cast<std::size_t>(index - 2)] = single;
            box = single;
        }
        box->setObjectName(QStringLiteral("Text%1").arg(index));
        box->setAccessibleName(QStringLiteral("Поле %1").arg(index));
        box->setFont(index == 1 ? msSansSerifFont(true) : verdanaFont(true));
        setBackColour(*box, kTooltipFillColour);
        box->setGeometry(places[static_cast<std::size_t>(index)]);
    }
    setTextColour(*multiLineFields_[0], kRed);
}

void FReestNAK::createLabelsAndLines()
{
    label15_ = makeLabel(this, "Label15", "№");
    label15_->setText("№");
    label15_->setFont(msSansSerifFont(true));
    setBackColour(*label15_, kActiveBorderColour);
    label15_->setGeometry(twipsRect(4635, 135, 255, 255));

    error_ = makeLabel(this, "Error", "Повідомлення сервера");
    setBackColour(*error_, kActiveBorderColour);
    error_->setGeometry(twipsRect(2925, 4185, 2355, 210));

    lkor_ = makeLabel(this, "LKOR", "Робоча станція");
    setBackColour(*lkor_, kActiveBorderColour);
    setTextColour(*lkor_, kWhite);
    lkor_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lkor_->setLineWidth(1);
    lkor_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lkor_->setGeometry(twipsRect(5310, 4140, 2025, 255));

    line2_ = makeLine(this, "Line2", twipsHorizontalLine(0, 11925, 0));
    line4_ = makeLine(this, "Line4", twipsHorizontalLine(-180, 11880, 540));
    line3_ = makeLine(this, "Line3", twipsHorizontalLine(-45, 11880, 1620));
    setTextColour(*line3_, kMenuTextColour);
}

void FReestNAK::createList()
{
    p_ = new QTreeView(this);
    p_->setObjectName("P");
    p_->setAccessibleName("Перелік наказів");
    p_->setFont(msSansSerifFont(true));
    p_->setGeometry(twipsRect(45, 1800, 7350, 2310));
    p_->setRootIsDecorated(false);
    p_->setItemsExpandable(false);
    p_->setUniformRowHeights(true);
    p_->setAllColumnsShowFocus(true);
    p_->setSelectionBehavior(QAbstractItemView::SelectRows);
    p_->setSelectionMode(QAbstractItemView::SingleSelection);
    p_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    p_->header()->setStretchLastSection(false);
    p_->header()->setSectionsMovable(false);
    orders_ = new OrderListModel(this);
    orders_->setListFont(p_->font());
    connect(p_, &QAbstractItemView::clicked, this, &FReestNAK::pickListedOrder);
    // Enter on a row picks it too, for those who work the list from the keyboard.
    connect(p_, &QAbstractItemView::activated, this, &FReestNAK::pickListedOrder);
}

void FReestNAK::createMenu()
{
    // The reports menu has never been offered: it stays hidden and disabled, and no entry
    // does anything.
    o1_ = new QMenu("ЗВІТИ", this);
    o1_->setObjectName("O1");
    o1_->setAccessibleName("ЗВІТИ");
    o1_->setEnabled(false);
    o1_->menuAction()->setVisible(false);
    o1_->menuAction()->setEnabled(false);
    for (const MenuEntry& entry : kReportEntries) {
        QAction* action =
            o1_->addAction(QString(entry.leadingBlanks, u' ') + QString::fromUtf8(entry.caption));
        action->setObjectName(entry.name);
    }
}

void FReestNAK::setTabOrder()
{
    const QWidget* const order[] = {cboN_,
                                    multiLineFields_[0],
                                    multiLineFields_[1],
                                    knSet_,
                                    singleLineFields_[2],
                                    knKill_,
                                    cboRik_,
                                    command1_,
                                    p_,
                                    singleLineFields_[0],
                                    singleLineFields_[1],
                                    command2_};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(const_cast<QWidget*>(order[i - 1]), const_cast<QWidget*>(order[i]));
}

void FReestNAK::centreOnScreen()
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect place(QPoint(0, 0), size());
    place.moveCenter(screen->availableGeometry().center());
    move(place.topLeft());
}

void FReestNAK::showEvent(QShowEvent* event)
{
    if (!shownBefore_) {
        shownBefore_ = true;
        activate();
    }
    QWidget::showEvent(event);
}

// Load: the list's columns, the error line, the year list, then the listing's report.
void FReestNAK::load()
{
    p_->setModel(orders_);
    for (int column = 0; column < OrderListModel::kColumnCount; ++column)
        p_->setColumnWidth(column, twips(kColumnWidths[static_cast<std::size_t>(column)]));
    error_->setText("");
    ServerLink& link = link_();
    for (const std::u16string& year : ListYears(link))
        cboRik_->addItem(fromU16(year));
    cboRik_->setCurrentIndex(-1);
    cboRik_->setEditText("");
    error_->setText(fromU16(link_().ErrorText()));
    keepOutOfTaskBar(*this);
    centreOnScreen();
}

// Activate: the workstation's name and the server's current year.
void FReestNAK::activate()
{
    lkor_->setText(blankTrimmed(workstationName()));
    cboRik_->setEditText(fromU16(CurrentYear(link_())));
}

void FReestNAK::openPicker()
{
    FP picker(link_, cboRik_, cboN_, this);
    picker_ = &picker;
    picker.exec();
    picker_.clear();
    activate();
}

void FReestNAK::noteFocusWindow(QWindow* now)
{
    QWindow* before = lastFocusWindow_.data();
    lastFocusWindow_ = now;
    if (now && now == windowHandle() && before && before != now && returnsActivation(before))
        activate();
}

// Whether the main window's taking the activation over from `window` counts as its getting
// it back: `window` is another window of the program, not a message box, not the picker
// (whose closing runs the activation by itself), and not a drop-down list or menu, which
// belong to the window they open from.
bool FReestNAK::returnsActivation(QWindow* window) const
{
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

void FReestNAK::numberChanged()
{
    if (!cardLoadBlocked_)
        loadOrderCard();
}

void FReestNAK::askForYear()
{
    messageBox_(kMessagePlain, kApplicationTitle, kChooseYear);
}

QString FReestNAK::fieldText(int index) const
{
    if (index < 2)
        return multiLineFields_[static_cast<std::size_t>(index)]->text();
    return singleLineFields_[static_cast<std::size_t>(index - 2)]->text();
}

void FReestNAK::setFieldText(int index, const QString& text)
{
    if (index < 2)
        multiLineFields_[static_cast<std::size_t>(index)]->setText(text);
    else
        singleLineFields_[static_cast<std::size_t>(index - 2)]->setText(text);
}

void FReestNAK::clearFields()
{
    for (int index = 0; index < kFieldCount; ++index)
        setFieldText(index, "");
}

void FReestNAK::loadOrderCard()
{
    const std::u16string year = toU16(cboRik_->currentText());
    if (year.empty()) {
        askForYear();
        return;
    }
    const std::u16string number = toU16(cboN_->currentText());
    clearFields();
    if (OrderExists(link_(), year, number) == 0)
        clearFields();
    for (int index = 0; index < kFieldCount; ++index)
        setFieldText(index, fromU16(ReadOrderField(link_(), year, number, index)));
}

// The save trims the number in the box; that is no change of order, so the card is not
// reloaded and the boxes keep what the user typed.
void FReestNAK::putTrimmedNumber()
{
    const QString trimmed = blankTrimmed(cboN_->currentText());
    if (trimmed == cboN_->currentText())
        return;
    cardLoadBlocked_ = true;
    cboN_->setEditText(trimmed);
    cardLoadBlocked_ = false;
}

std::array<std::u16string, FReestNAK::kFieldCount> FReestNAK::fieldTexts() const
{
    std::array<std::u16string, kFieldCount> texts;
    for (int index = 0; index < kFieldCount; ++index)
        texts[static_cast<std::size_t>(index)] = toU16(fieldText(index));
    return texts;
}

void FReestNAK::save()
{
    const std::u16string year = toU16(cboRik_->currentText());
    if (year.empty()) {
        askForYear();
        return;
    }
    putTrimmedNumber();
    const std::u16string number = toU16(cboN_->currentText());
    const std::array<std::u16string, kFieldCount> texts = fieldTexts();
    if (CardHoldsPieceDelimiter(year, number, texts)) {
        messageBox_(kMessageExclamation, kDocumentCaption, kDelimiterRefused);
        return;
    }
    const SaveOutcome outcome = WriteOrderCard(link_(), year, number, texts);
    error_->setText(fromU16(link_().ErrorText()));
    if (outcome.verdict == SaveVerdict::Refused)
        messageBox_(kMessageExclamation, kDocumentCaption, kNotWritten);
    else if (outcome.verdict == SaveVerdict::Written)
        messageBox_(kMessageInformation, kDocumentCaption, kWritten);
    refreshOrderList();
}

void FReestNAK::refreshOrderList()
{
    orders_->setRows(ListOrders(link_(), toU16(cboRik_->currentText())));
}

void FReestNAK::pickListedOrder(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    cboN_->setEditText(fromU16(orders_->row(index.row()).Number));
}
