#include "MessageBoxes.h"

#include <QMessageBox>
#include <QPointer>

namespace nakazy {

namespace {
constexpr int kButtonsOfStyle = 0x7;
constexpr int kYesNoCancel = 3;
constexpr int kQuestionIcon = 32;

QMessageBox::Icon iconOf(int style)
{
    switch (style & ~kButtonsOfStyle) {
    case kMessageExclamation:
        return QMessageBox::Warning;
    case kMessageInformation:
        return QMessageBox::Information;
    case kQuestionIcon:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

int answerOf(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Yes:
        return kAnswerYes;
    case QMessageBox::No:
        return kAnswerNo;
    case QMessageBox::Cancel:
        return kAnswerCancel;
    default:
        return kAnswerOk;
    }
}
} // namespace

MessageBox realMessageBox(QWidget* parent)
{
    return [owner = QPointer<QWidget>(parent)](int style, const QString& caption,
                                               const QString& text) {
        const bool question = (style & kButtonsOfStyle) == kYesNoCancel;
        QMessageBox box(iconOf(style), caption, text,
                        question ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
                                 : QMessageBox::Ok,
                        owner.data());
        box.setObjectName("MessageBox");
        if (question) {
            box.setDefaultButton(QMessageBox::Yes);
            box.setEscapeButton(QMessageBox::Cancel);
        }
        box.exec();
        return answerOf(box.standardButton(box.clickedButton()));
    };
}

} // namespace nakazy
