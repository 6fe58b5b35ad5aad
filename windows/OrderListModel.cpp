/*
 * Supplies a table view with orders that stay in their records, each cell being decoded again
 * whenever the view asks for it. Sorting moves no record: it builds a permutation, `sorted_`,
 * through which `orderAt` turns a row into an order. Loading or emptying the list goes through a
 * model reset and drops the permutation, since its indexes belong to the former list. Sorting is
 * told as a layout change instead, so that the persistent indexes survive it.
 */
#include "OrderListModel.h"

#include <QCollator>
#include <QColor>
#include <algorithm>
#include <numeric>

namespace nakazy {

namespace {
const QColor kNumberColour(255, 0, 0);
const QColor kGreenColour(0, 128, 0);

QString fromUtf8(std::string_view text)
{
    // The length is passed along because a view need not end in a zero byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A cell holds one line: each line break of the text (CR LF, CR or LF) shows as a blank, so that
// every row keeps the height of one line and its cells stand in line.
QString onOneLine(QString text)
{
    // The pair goes first: "a\r\nb" becomes "a b", where replacing the single characters first
    // would give two blanks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}
} // namespace

OrderListModel::OrderListModel(int columnCount, Look look, QObject* parent)
    : QAbstractTableModel(parent), columnCount_(columnCount), look_(look)
{
    boldFont_.setBold(true);
}

void OrderListModel::clear()
{
    beginResetModel();
    orders_.clear();
    // Swapping with a temporary frees the storage; clear() on the vector would keep its capacity.
    std::vector<std::uint32_t>().swap(sorted_);
    endResetModel();
}

void OrderListModel::setOrders(OrderList orders)
{
    beginResetModel();
    orders_ = std::move(orders);
    // An old permutation would lead rows to the wrong orders, or past the end of a shorter list.
    std::vector<std::uint32_t>().swap(sorted_);
    endResetModel();
}

void OrderListModel::setListFont(const QFont& font)
{
    boldFont_ = font;
    // Set after the copy, which overwrites the bold weight set before.
    boldFont_.setBold(true);
}

// `row` must lie within the list, as nothing checks it here. With `sorted_` = {2, 0, 1}, row 0
// shows order 2.
ListedOrder OrderListModel::orderAt(int row) const
{
    const auto at = static_cast<std::size_t>(row);
    return orders_[sorted_.empty() ? at : sorted_[at]];
}

QString OrderListModel::number(int row) const
{
    return fromUtf8(orderAt(row).Number());
}

QString OrderListModel::cellText(int row, int column) const
{
    if (column == kNumberColumn)
        return number(row);
    // Column 0 is the number, so table column 1 reads the record's column 0.
    if (column <= kFieldCount)
        return fromUtf8(orderAt(row).Column(column - 1));
    return {};
}

// `column` must be the number column or one of the record's columns: unlike `cellText`, this has
// no answer for a further one.
void OrderListModel::sortByColumn(int column, const QCollator& collator)
{
    const auto rows = static_cast<std::uint32_t>(orders_.size());
    std::vector<std::uint32_t> byText(rows);
    // The start is the server's order and not the one now shown, so equal texts fall back to the
    // server's order even after a sort by another column.
    std::iota(byText.begin(), byText.end(), std::uint32_t{0});
    {
        // One key per order, at the order's own index, so each text is converted once and not at
        // every comparison. The block frees them before the view is told.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(rows);
        for (std::uint32_t order = 0; order < rows; ++order) {
            const ListedOrder listed = orders_[order];
            keys.push_back(collator.sortKey(
                fromUtf8(column == kNumberColumn ? listed.Number() : listed.Column(column - 1))));
        }
        std::stable_sort(byText.begin(), byText.end(), [&keys](std::uint32_t a, std::uint32_t b) {
            return keys[a].compare(keys[b]) < 0;
        });
    }

    // The view's current and selected rows follow their orders to their new places.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The inverse permutation: `byText` = {2, 0, 1} gives `rowOfOrder` = {1, 2, 0}, so order 2 is
    // found at row 0.
    std::vector<std::uint32_t> rowOfOrder(rows);
    for (std::uint32_t row = 0; row < rows; ++row)
        rowOfOrder[byText[row]] = row;
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    for (const QModelIndex& index : before) {
        // Needs the old `sorted_`, which is why it is replaced only after this loop.
        const std::uint32_t order =
            sorted_.empty() ? static_cast<std::uint32_t>(index.row()) : sorted_[index.row()];
        after.append(this->index(static_cast<int>(rowOfOrder[order]), index.column()));
    }
    sorted_ = std::move(byText);
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int OrderListModel::rowCount(const QModelIndex& parent) const
{
    // A table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(orders_.size());
}

int OrderListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QVariant OrderListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return onOneLine(cellText(index.row(), index.column()));
    if (look_ != Look::Marked)
        return {};
    const bool number = index.column() == kNumberColumn;
    const bool green = index.column() == kGreenColumn;
    if (role == Qt::ForegroundRole && (number || green))
        return number ? kNumberColour : kGreenColour;
    if (role == Qt::FontRole && (number || green))
        return boldFont_;
    return {};
}

QVariant OrderListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Without a text of its own, a horizontal section would show its number, Qt's default.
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
