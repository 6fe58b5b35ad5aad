#pragma once

#include <QRect>
#include <span>

class QTreeView;
class QWidget;

namespace nakazy {

class OrderListModel;

// The order list `P` as the main window and the picker show it: a list view in report mode
// of `orders`, in the bold "MS Sans Serif", at `geometry` (in pixels) of `window`, its columns
// as wide as `columnWidthsTwips` says and the last one no wider.
QTreeView* makeOrderListView(QWidget& window, const QRect& geometry, OrderListModel& orders,
                             std::span<const int> columnWidthsTwips);

} // namespace nakazy
