#pragma once

#include "RegisterCalls.h"

#include <QAbstractTableModel>
#include <QFont>
#include <vector>

namespace nakazy {

// The main window's order list: one row per order, the number in the first column and the
// five column texts in the next five; the seventh column stays empty. The number is red
// and bold, the third column text green and bold; the other cells keep the list's look.
class OrderListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int kColumnCount = 7;
    static constexpr int kNumberColumn = 0;
    static constexpr int kGreenColumn = 3;

    explicit OrderListModel(QObject* parent);

    // Replaces every row. The view's font is passed so that the marked cells stay bold in it.
    void setRows(std::vector<OrderRow> rows);
    void setListFont(const QFont& font);

    const OrderRow& row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QString cellText(const OrderRow& row, int column) const;

    std::vector<OrderRow> rows_;
    QFont boldFont_;
};

} // namespace nakazy
