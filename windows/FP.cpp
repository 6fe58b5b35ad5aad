#include "FP.h"

#include <QComboBox>

FP::FP(nakazy::LinkAccess link, QComboBox* yearBox, QComboBox* numberBox, QWidget* parent)
    : QDialog(parent)
{
    setObjectName("FP");
    Q_UNUSED(link);
    Q_UNUSED(yearBox);
    Q_UNUSED(numberBox);
}
