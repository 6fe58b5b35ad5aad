#pragma once

#include "serverlink/ServerLink.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QModelIndex;
class QTreeView;

namespace nakazy {

class OrderListModel;

// The picker window: lists the orders of the main window's year, sorts them by a clicked
// column and hands a clicked order's number to the main window's number box.
//
// The list is loaded once, in the constructor; the main window makes a new picker for every
// opening, so each one starts from the server's rows in server order with nothing picked.
class FP : public QDialog
{
    Q_OBJECT

public:
    // yearBox and numberBox are the main window's cboRik and cboN.
    FP(LinkAccess link, QComboBox* yearBox, QComboBox* numberBox, QWidget* parent);

private:
    void createList();
    void createLabels();
    void loadOrders();

    // Re-sorts the rows by the texts of `column`, always ascending.
    void sortByColumn(int column);
    // Shows the order's number and puts it into the main window's number box.
    void pickOrder(const QModelIndex& row);

    LinkAccess link_;
    QComboBox* yearBox_;
    QComboBox* numberBox_;
    QTreeView* P_ = nullptr;
    OrderListModel* orders_ = nullptr;
    QLabel* Label2_ = nullptr;
    QLabel* Label1_ = nullptr;
};

} // namespace nakazy
