// The main window's controls, made, placed and named as the form has them; the window's
// handlers are in FReestNAK.cpp.
#include "ErrorLine.h"
#include "FReestNAK.h"
#include "MultiLineTextBox.h"
#include "OrderListModel.h"
#include "OrderListView.h"
#include "OutlinedLabel.h"
#include "PictureButton.h"
#include "Pictures.h"
#include "SingleLineTextBox.h"
#include "Twips.h"
#include "WindowsLook.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTreeView>

namespace nakazy {

namespace {

constexpr quint32 kTitleBarTextColour = 0x80000009u;
constexpr quint32 kActiveBorderColour = 0x8000000Au;
constexpr quint32 kSelectedTextColour = 0x8000000Eu;
constexpr quint32 kTooltipFillColour = 0x80000018u;
constexpr quint32 kMenuTextColour = 0x80000007u;
// These colours keep red in the lowest byte, as kRed shows, so a value written in the 0xRRGGBB
// order of Qt would come out with red and blue exchanged.
constexpr quint32 kWhite = 0x00FFFFFFu;
constexpr quint32 kBlack = 0x00000000u;
constexpr quint32 kRed = 0x000000FFu;
constexpr quint32 kPaleRed = 0x008080FFu;
// The most characters a field box of each kind holds. A longer stored text is cut in the box
// alone, as LoadedCard keeps it whole for the save.
constexpr int kMultiLineLimit = 142;
constexpr int kSingleLineLimit = 100;

// The count of these widths is also the list model's column count, so an entry added here adds a
// column. Together they take 600 + 6 * 1300 = 8400 twips, more than the 7350 of the list's own
// rectangle.
constexpr int kColumnWidthsTwips[] = {600, 1300, 1300, 1300, 1300, 1300, 1300};

struct MenuEntry
{
    const char* name;
    int leadingBlanks;
    const char* caption;
};

// Entries go into the menu in this order. The captions are read as UTF-8, so the file has to stay
// in that encoding.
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

} // namespace

// Defined here, where ErrorLine.h is included: the header only declares ErrorLine, and the
// unique_ptr to it can be destroyed only where the type is complete.
FReestNAK::~FReestNAK() = default;

void FReestNAK::createButtons()
{
    Command1_ = new PictureButton(kTitleBarTextColour, tablePicture(), this);
    Command1_->setObjectName("Command1");
    Command1_->setAccessibleName("Вибрати наказ");
    Command1_->setGeometry(twipsRect(45, 45, 465, 375));
    connect(Command1_, &QAbstractButton::clicked, this, &FReestNAK::openPicker);

    Command2_ = new PictureButton(kTitleBarTextColour, folderPicture(), this);
    Command2_->setObjectName("Command2");
    Command2_->setAccessibleName("Оновити перелік");
    Command2_->setGeometry(twipsRect(585, 45, 420, 375));
    connect(Command2_, &QAbstractButton::clicked, this, &FReestNAK::RefreshOrderList);

    // This button gets no picture, so the tooltip is what tells a mouse user its purpose and the
    // accessible name what tells a screen reader.
    KnKill_ = new PictureButton(kSelectedTextColour, {}, this);
    KnKill_->setObjectName("KnKill");
    KnKill_->setAccessibleName("ОЧИСТИТИ ПОЛЯ");
    KnKill_->setToolTip("ОЧИСТИТИ ПОЛЯ");
    KnKill_->setGeometry(twipsRect(1080, 45, 390, 390));
    connect(KnKill_, &QAbstractButton::clicked, this, &FReestNAK::ClearFields);

    KnSet_ = new PictureButton(kWhite, floppyPicture(), this);
    KnSet_->setObjectName("KnSet");
    KnSet_->setAccessibleName("ЗАПИСАТИ ДОКУМЕНТ");
    KnSet_->setToolTip("ЗАПИСАТИ ДОКУМЕНТ");
    KnSet_->setGeometry(twipsRect(1620, 45, 435, 390));
    // The signal drops the bool that saveOrderCard returns, so a refused save has to be told to
    // the clerk inside the handler.
    connect(KnSet_, &QAbstractButton::clicked, this, &FReestNAK::saveOrderCard);
}

void FReestNAK::createBoxes()
{
    const auto makeBox = [this](const char* name, const QString& accessibleName, QFont font,
                                QRect geometry) {
        auto* box = new QComboBox(this);
        box->setObjectName(name);
        box->setAccessibleName(accessibleName);
        // Has to come before the lines below: a combo box that is not editable has no line edit
        // (lineEdit() gives null) and takes no completer.
        box->setEditable(true);
        // Its text line is named as the box, not by the text it holds.
        box->lineEdit()->setAccessibleName(accessibleName);
        // The list keeps the order entries were added in and grows only by the program.
        box->setInsertPolicy(QComboBox::NoInsert);
        // An editable combo box comes with a completer that fills in the rest of an entry while
        // the clerk types: with 12 in the list, a typed 1 could become 12.
        box->setCompleter(nullptr);
        box->setFont(font);
        setBackColour(*box, kPaleRed);
        setTextColour(*box, kBlack);
        box->setGeometry(geometry);
        return box;
    };
    cboRik_ = makeBox("cboRik", "Рік", msSansSerifFont(true), twipsRect(2970, 90, 1155, 315));
    cboN_ = makeBox("cboN", "Номер наказу", verdanaFont(true), twipsRect(4950, 90, 1575, 315));
    nameYearBoxForScreenReaders();
    // The handler runs inside the text change and fills the boxes of Text_, so the number must not
    // be set before createFieldBoxes has made them. The year box has no such connection here: a
    // new year alone starts no load from this place.
    connect(cboN_, &QComboBox::editTextChanged, this, &FReestNAK::loadCardOfNewNumber);
}

// Screen readers on this platform name a combo box by the label it is labelled by (its buddy),
// else by its text: the year box has no caption on the window, so it gets one nobody sees.
void FReestNAK::nameYearBoxForScreenReaders()
{
    auto* caption = makeLabel(*this, "cboRikName", "Рік");
    caption->setText("Рік");
    // The buddy must exist by now, so createBoxes calls this after it has made cboRik_.
    caption->setBuddy(cboRik_);
    // Hidden explicitly, the caption stays out of sight when the window is shown with its
    // children.
    caption->hide();
}

void FReestNAK::createFieldBoxes()
{
    // Indexed as Text_: fields 0 to 2 stand in the left column, 315 twips apart, and fields 3 and
    // 4 in the right one, level with 1 and 2. A field added to kFieldCount without a place here
    // would get an empty rectangle.
    const std::array<QRect, kFieldCount> places = {
        twipsRect(90, 630, 3630, 285), twipsRect(90, 945, 3630, 285),
        twipsRect(90, 1260, 3630, 285), twipsRect(3780, 945, 3630, 285),
        twipsRect(3780, 1260, 3630, 285)};
    for (int index = 0; index < kFieldCount; ++index) {
        // A reference to the array's own slot: card_ refers to Text_ itself, so a box stored here
        // is at once the one the card reads and fills.
        FieldBox*& field = Text_[static_cast<std::size_t>(index)];
        if (index < 2)
            field = new MultiLineTextBox(kMultiLineLimit, this);
        else
            field = new SingleLineTextBox(kSingleLineLimit, this);
        QWidget* box = field->widget();
        box->setObjectName(QStringLiteral("Text%1").arg(index));
        box->setAccessibleName(QStringLiteral("Поле %1").arg(index));
        box->setFont(index == 1 ? msSansSerifFont(true) : verdanaFont(true));
        setBackColour(*box, kTooltipFillColour);
        box->setGeometry(places[static_cast<std::size_t>(index)]);
    }
    setTextColour(*Text_[0]->widget(), kRed);
}

// Runs after createBoxes, since the caption takes cboN_ as its buddy.
void FReestNAK::createLabelsAndLines()
{
    // The number box's caption: a screen reader names the box by it.
    Label15_ = makeLabel(*this, "Label15", "Номер наказу");
    Label15_->setText("№");
    Label15_->setBuddy(cboN_);
    Label15_->setFont(msSansSerifFont(true));
    setBackColour(*Label15_, kActiveBorderColour);
    Label15_->setGeometry(twipsRect(4635, 135, 255, 255));

    Error_ = makeLabel(*this, "Error", "Повідомлення сервера");
    setBackColour(*Error_, kActiveBorderColour);
    Error_->setGeometry(twipsRect(2925, 4185, 2355, 210));
    // Works on the label made above, which outlives it: the window's members are destroyed before
    // QWidget deletes its children.
    errorLine_ = std::make_unique<ErrorLine>(*Error_);

    // White on the window's grey, as drawn, outlined so that it can be read.
    LKOR_ = new OutlinedLabel(this);
    LKOR_->setObjectName("LKOR");
    LKOR_->setAccessibleName("Робоча станція");
    setBackColour(*LKOR_, kActiveBorderColour);
    setTextColour(*LKOR_, kWhite);
    LKOR_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    LKOR_->setLineWidth(1);
    LKOR_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Starts 30 twips right of the error line (2925 + 2355 = 5280) and ends level with it: 4140 +
    // 255 and 4185 + 210 both give 4395.
    LKOR_->setGeometry(twipsRect(5310, 4140, 2025, 255));

    Line2_ = makeLine(*this, "Line2", twipsHorizontalLine(0, 11925, 0));
    // Line4 runs between the buttons and the field boxes, Line3 below between the boxes and the
    // list.
    Line4_ = makeLine(*this, "Line4", twipsHorizontalLine(-180, 11880, 540));
    Line3_ = makeLine(*this, "Line3", twipsHorizontalLine(-45, 11880, 1620));
    setTextColour(*Line3_, kMenuTextColour);
}

void FReestNAK::createList()
{
    orders_ = new OrderListModel(static_cast<int>(std::size(kColumnWidthsTwips)),
                                 OrderListModel::Look::Marked, this);
    P_ = makeOrderListView(*this, twipsRect(45, 1800, 7350, 2310), *orders_, kColumnWidthsTwips);
    P_->header()->setSectionsMovable(false);
    // Taken from the finished view, so this has to follow makeOrderListView; a font given to P_
    // later would need passing on again.
    orders_->setListFont(P_->font());
    // A double click can send both clicked and activated, so pickListedOrder must bear being run
    // again for the same row.
    connect(P_, &QAbstractItemView::clicked, this, &FReestNAK::pickListedOrder);
    // Enter on a row picks it too, for those who work the list from the keyboard.
    connect(P_, &QAbstractItemView::activated, this, &FReestNAK::pickListedOrder);
}

void FReestNAK::createMenu()
{
    // The reports menu has never been offered: it stays hidden and disabled, and no entry
    // does anything.
    O1_ = new QMenu("ЗВІТИ", this);
    O1_->setObjectName("O1");
    O1_->setAccessibleName("ЗВІТИ");
    O1_->setEnabled(false);
    // The menu's action is what stands for it in a menu bar or another menu, so it is hidden and
    // disabled apart from the menu itself.
    O1_->menuAction()->setVisible(false);
    O1_->menuAction()->setEnabled(false);
    for (const MenuEntry& entry : kReportEntries) {
        // The blanks set an entry in under the one it belongs to: O13 gets 20 of them before its
        // caption, O12 none.
        QAction* action =
            O1_->addAction(QString(entry.leadingBlanks, u' ') + QString::fromUtf8(entry.caption));
        action->setObjectName(entry.name);
    }
}

// Runs after the other create functions, because it needs every control listed here to exist.
void FReestNAK::setTabOrder()
{
    QWidget* const order[] = {cboN_,
                              Text_[0]->widget(),
                              Text_[1]->widget(),
                              KnSet_,
                              Text_[4]->widget(),
                              KnKill_,
                              cboRik_,
                              Command1_,
                              P_,
                              Text_[2]->widget(),
                              Text_[3]->widget(),
                              Command2_};
    // Qualified because this class's own setTabOrder() hides the static one. Each call puts the
    // second control right after the first, so the pairs must be linked from the front: Tab goes
    // from field 1 to the save button, then to field 4.
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

} // namespace nakazy
