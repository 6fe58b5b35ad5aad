#include "FP.h"

#include "BusyCursor.h"
#include "OrderListModel.h"
#include "OrderListView.h"
#include "TitleBar.h"
#include "Twips.h"
#include "WindowState.h"
#include "WindowsLook.h"
#include "serverlink/RegisterCalls.h"

#include <QCollator>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>

namespace nakazy {

namespace {

// The list's six columns by their widths; their captions ("№ ", " ", then "  ") are the
// model's, the same as the main window's list.
constexpr int kColumnWidthsTwips[] = {600, 1300, 1300, 1300, 1300, 1300};

} // namespace

FP::FP(LinkAccess link, QComboBox* yearBox, QComboBox* numberBox, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      link_(std::move(link)), yearBox_(yearBox), numberBox_(numberBox)
{
    setObjectName(QStringLiteral("FP"));
    setAccessibleName(QStringLiteral("Вибір наказу"));
    setWindowTitle(QString());
    keepTitleBarBlank(*this);
    setModal(true);
    setFixedSize(twips(6705), twips(5850));

    createList();
    createLabels();
    loadOrders();
    keepWindowFixed(*this);
    if (parent)
        centreClientArea(*this, parent->window()->geometry());

    connect(P_->header(), &QHeaderView::sectionClicked, this, &FP::sortByColumn);
    connect(P_, &QAbstractItemView::clicked, this, &FP::pickOrder);
    // A double click names no window of its own to open: it picks the order as a click does.
    connect(P_, &QAbstractItemView::doubleClicked, this, &FP::pickOrder);
    // Enter on a row picks it too, for those who work the list from the keyboard.
    connect(P_, &QAbstractItemView::activated, this, &FP::pickOrder);
}

void FP::createList()
{
    orders_ = new OrderListModel(static_cast<int>(std::size(kColumnWidthsTwips)),
                                 OrderListModel::Look::Plain, this);
    P_ = makeOrderListView(*this, twipsRect(0, 450, 6660, 5355), *orders_, kColumnWidthsTwips);
    QPalette palette = P_->palette();
    palette.setColor(QPalette::Text, palette.color(QPalette::WindowText));
    P_->setPalette(palette);
    // The rows stand in server order until a header is clicked. The sorting is ours
    // (sortByColumn) and knows one order only, so the header shows no indicator that Qt
    // would turn between ascending and descending on every click.
    P_->setSortingEnabled(false);
    P_->header()->setSectionsClickable(true);
    P_->header()->setSortIndicatorShown(false);
}

void FP::createLabels()
{
    Label2_ = makeLabel(*this, "Label2", QStringLiteral("Номер"));
    Label2_->setText(QStringLiteral(" №"));
    Label2_->setGeometry(twipsRect(120, 120, 375, 255));
    Label2_->setFont(msSansSerifFont(true));

    Label1_ = makeLabel(*this, "Label1", QStringLiteral("Вибраний номер"));
    Label1_->setGeometry(twipsRect(720, 120, 735, 255));
    Label1_->setFont(msSansSerifFont(true));
}

void FP::loadOrders()
{
    const BusyCursor busy;
    orders_->clear();
    // The year goes as the box holds it: an empty or odd year simply lists what the server gives.
    orders_->setOrders(ListOrders(link_(), yearBox_->currentText().toStdU16String()));
}

void FP::sortByColumn(int column)
{
    // Texts compare as the user reads them (10 before 9), case aside; equal texts keep the
    // order they stood in.
    QCollator collator{QLocale(QLocale::Ukrainian, QLocale::Ukraine)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);
    const BusyCursor busy;
    orders_->sortByColumn(column, collator);
}

void FP::pickOrder(const QModelIndex& row)
{
    if (!row.isValid())
        return;
    Label1_->setText(orders_->number(row.row()));
    // The main window loads the order's card as soon as its number box changes.
    numberBox_->setCurrentText(Label1_->text());
}

} // namespace nakazy
