/*
 * Supplies a callable that maps a style number to an icon and blocks until the user closes the
 * box.
 */
#include "MessageBoxes.h"

#include <QMessageBox>
#include <QPointer>

namespace nakazy {

namespace {
QMessageBox::Icon iconOf(int style)
{
    switch (style) {
    case kMessageExclamation:
        return QMessageBox::Warning;
    case kMessageInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}
} // namespace

MessageBox realMessageBox(QWidget* parent)
{
    // The guarded pointer turns null when the owner is destroyed, so a later call opens an
    // unparented box.
    return [owner = QPointer<QWidget>(parent)](int style, const QString& caption,
                                               const QString& text) {
        QMessageBox box(iconOf(style), caption, text, QMessageBox::Ok, owner.data());
        box.setObjectName("MessageBox");
        box.exec();
    };
}

} // namespace nakazy
