#pragma once

#include "ServerLink.h"

#include <QDialog>

class QComboBox;

// The picker window: lists the orders of the main window's year, sorts them by a clicked
// column and hands a clicked order's number to the main window's number box.
class FP : public QDialog
{
    Q_OBJECT

public:
    // yearBox and numberBox are the main window's cboRik and cboN.
    FP(nakazy::LinkAccess link, QComboBox* yearBox, QComboBox* numberBox, QWidget* parent);
};
