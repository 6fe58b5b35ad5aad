#include "OrderListModel.h"

#include <QColor>

namespace nakazy {

namespace {
const QColor kNumberColour(255, 0, 0);
const QColor kGreenColour(0, 128, 0);

QString fromU16(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
} // namespace

OrderListModel::OrderListModel(QObject* parent) : QAbstractTableModel(parent)
{
    boldFont_.setBold(true);
}

void OrderListModel::setRows(std::vector<OrderRow> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void OrderListModel::setListFont(const QFont& font)
{
    boldFont_ = font;
    boldFont_.setBold(true);
}

int OrderListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int OrderListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QString OrderListModel::cellText(const OrderRow& orderRow, int column) const
{
    if (column == kNumberColumn)
        return fromU16(orderRow.Number);
    if (column <= static_cast<int>(orderRow.Columns.size()))
        return fromU16(orderRow.Columns[static_cast<std::size_t>(column - 1)]);
    return {};
}

QVariant OrderListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const bool marked = index.column() == kNumberColumn || index.column() == kGreenColumn;
    switch (role) {
    case Qt::DisplayRole:
        return cellText(row(index.row()), index.column());
    case Qt::ForegroundRole:
        if (index.column() == kNumberColumn)
            return kNumberColour;
        if (index.column() == kGreenColumn)
            return kGreenColour;
        return {};
    case Qt::FontRole:
        return marked ? QVariant(boldFont_) : QVariant();
    default:
        return {};
    }
}

QVariant OrderListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == 0)
        return QStringLiteral("№ ");
    return section == 1 ? QStringLiteral(" ") : QStringLiteral("  ");
}

Qt::ItemFlags OrderListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace nakazy
