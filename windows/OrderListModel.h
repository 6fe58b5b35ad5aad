#pragma once

#include "serverlink/OrderList.h"

#include <QAbstractTableModel>
#include <QFont>
#include <cstdint>
#include <vector>

class QCollator;

namespace nakazy {

// An order list of the windows: one row per listed order, the number in the first column and
// the five column texts in the next ones; any further column stays empty. The orders are kept
// as the server's records (OrderList) and a cell's text is cut and converted only when the
// view asks for it; it shows on one line, a line break as a blank. In the main window's look the
// number is red and bold and the third column text green and bold; in the plain look no cell has a
// look of its own.
class OrderListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum class Look
    {
        Marked,
        Plain
    };
    static constexpr int kNumberColumn = 0;
    static constexpr int kGreenColumn = 3;

    OrderListModel(int columnCount, Look look, QObject* parent);

    // Empties the list and gives its memory back at once.
    void clear();
    // Replaces every row, in the server's order.
    void setOrders(OrderList orders);
    // The view's font, so that the marked cells stay bold in it.
    void setListFont(const QFont& font);

    // The order number of a row.
    QString number(int row) const;

    // Orders the rows by the texts of `column` as `collator` compares them, ascending; equal
    // texts keep the order they stood in. Only that column's sort keys are made, and they go
    // once the rows are ordered.
    void sortByColumn(int column, const QCollator& collator);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    ListedOrder orderAt(int row) const;
    QString cellText(int row, int column) const;

    int columnCount_;
    Look look_;
    OrderList orders_;
    // The listed order each row shows, once the rows are sorted; empty in the server's order.
    std::vector<std::uint32_t> sorted_;
    QFont boldFont_;
};

} // namespace nakazy
