/*
 * Builds the order list widget as a child of the window: a tree view dressed as a report list,
 * with the caller's model attached and its columns sized from twips.
 */
#include "OrderListView.h"

#include "OrderListModel.h"
#include "Twips.h"
#include "WindowsLook.h"

#include <QHeaderView>
#include <QTreeView>

namespace nakazy {

QTreeView* makeOrderListView(QWidget& window, const QRect& geometry, OrderListModel& orders,
                             std::span<const int> columnWidthsTwips)
{
    auto* list = new QTreeView(&window);
    list->setObjectName(QStringLiteral("P"));
    list->setAccessibleName(QStringLiteral("Перелік наказів"));
    list->setFont(msSansSerifFont(true));
    list->setGeometry(geometry);
    makeReportList(*list);
    list->header()->setStretchLastSection(false);
    // The model goes in before the widths: until a model gives it columns, the header has no
    // sections to resize.
    list->setModel(&orders);
    for (std::size_t column = 0; column < columnWidthsTwips.size(); ++column)
        list->setColumnWidth(static_cast<int>(column), twips(columnWidthsTwips[column]));
    return list;
}

} // namespace nakazy
