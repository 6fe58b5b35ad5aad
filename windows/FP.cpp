#include "FP.h"

#include "RegisterCalls.h"
#include "TitleBar.h"
#include "Twips.h"
#include "WindowsLook.h"

#include <QCollator>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <algorithm>

namespace nakazy {

namespace {

struct ListColumn
{
    const char16_t* caption;
    int widthTwips;
};

constexpr ListColumn kColumns[] = {
    {u"№ ", 600}, {u" ", 1300}, {u"  ", 1300}, {u"  ", 1300}, {u"  ", 1300}, {u"  ", 1300},
};

QTreeWidgetItem* rowFor(const OrderRow& order)
{
    QStringList texts{QString::fromStdU16String(order.Number)};
    for (const std::u16string& column : order.Columns)
        texts.append(QString::fromStdU16String(column));
    return new QTreeWidgetItem(texts);
}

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

    connect(P_->header(), &QHeaderView::sectionClicked, this, &FP::sortByColumn);
    connect(P_, &QTreeWidget::itemClicked, this, &FP::pickOrder);
    // A double click names no window of its own to open: it picks the order as a click does.
    connect(P_, &QTreeWidget::itemDoubleClicked, this, &FP::pickOrder);
    // Enter on a row picks it too, for those who work the list from the keyboard.
    connect(P_, &QTreeWidget::itemActivated, this, &FP::pickOrder);
}

void FP::createList()
{
    P_ = new QTreeWidget(this);
    P_->setObjectName(QStringLiteral("P"));
    P_->setAccessibleName(QStringLiteral("Перелік наказів"));
    P_->setGeometry(twipsRect(0, 450, 6660, 5355));
    P_->setFont(msSansSerifFont(true));
    QPalette palette = P_->palette();
    palette.setColor(QPalette::Text, palette.color(QPalette::WindowText));
    P_->setPalette(palette);
    P_->setRootIsDecorated(false);
    P_->setItemsExpandable(false);
    P_->setUniformRowHeights(true);
    P_->setAllColumnsShowFocus(true);
    P_->setSelectionMode(QAbstractItemView::SingleSelection);
    P_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The rows stand in server order until a header is clicked. The sorting is ours
    // (sortByColumn) and knows one order only, so the header shows no indicator that Qt
    // would turn between ascending and descending on every click.
    P_->setSortingEnabled(false);
    P_->header()->setSectionsClickable(true);
    P_->header()->setSortIndicatorShown(false);
    P_->header()->setStretchLastSection(false);
}

void FP::createLabels()
{
    Label2_ = new QLabel(QStringLiteral(" №"), this);
    Label2_->setTextFormat(Qt::PlainText);
    Label2_->setObjectName(QStringLiteral("Label2"));
    Label2_->setAccessibleName(QStringLiteral("Номер"));
    Label2_->setGeometry(twipsRect(120, 120, 375, 255));
    Label2_->setFont(msSansSerifFont(true));

    Label1_ = new QLabel(this);
    Label1_->setTextFormat(Qt::PlainText);
    Label1_->setObjectName(QStringLiteral("Label1"));
    Label1_->setAccessibleName(QStringLiteral("Вибраний номер"));
    Label1_->setGeometry(twipsRect(720, 120, 735, 255));
    Label1_->setFont(msSansSerifFont(true));
}

void FP::loadOrders()
{
    P_->setColumnCount(static_cast<int>(std::size(kColumns)));
    QStringList captions;
    for (const ListColumn& column : kColumns)
        captions.append(QString::fromUtf16(column.caption));
    P_->setHeaderLabels(captions);
    for (int index = 0; index < P_->columnCount(); ++index)
        P_->setColumnWidth(index, twips(kColumns[index].widthTwips));

    P_->clear();
    // The year goes as the box holds it: an empty or odd year simply lists what the server gives.
    const std::vector<OrderRow> orders =
        ListOrders(link_(), yearBox_->currentText().toStdU16String());
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(orders.size()));
    for (const OrderRow& order : orders)
        rows.append(rowFor(order));
    P_->addTopLevelItems(rows);
}

void FP::sortByColumn(int column)
{
    // Texts compare as the user reads them (10 before 9), case aside; equal texts keep the
    // order they stood in.
    QCollator collator{QLocale(QLocale::Ukrainian, QLocale::Ukraine)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false);

    QTreeWidgetItem* current = P_->currentItem();
    QList<QTreeWidgetItem*> rows = P_->invisibleRootItem()->takeChildren();
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const QTreeWidgetItem* left, const QTreeWidgetItem* right) {
                         return collator.compare(left->text(column), right->text(column)) < 0;
                     });
    P_->addTopLevelItems(rows);
    if (current)
        P_->setCurrentItem(current);
}

void FP::pickOrder(QTreeWidgetItem* row)
{
    if (!row)
        return;
    Label1_->setText(row->text(0));
    // The main window loads the order's card as soon as its number box changes.
    numberBox_->setCurrentText(Label1_->text());
}

} // namespace nakazy
