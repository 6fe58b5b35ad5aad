#include "MessageBoxes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QSpacerItem>

namespace nakazy {

namespace {
constexpr int kButtonsOfStyle = 0x7;
constexpr int kYesNoCancel = 3;
constexpr int kQuestionIcon = 32;

// A window manager draws the caption in a title font of its own, larger than the windows'
// and bold, beside the window's icon and its buttons; a box narrower than all that has its
// caption cut ("До…нт").
int widthForCaption(const QString& caption)
{
    constexpr qreal kTitleFontScale = 1.25;
    constexpr int kTitleBarButtons = 4; // the window's menu or icon, minimise, maximise, close
    constexpr int kButtonWidth = 24;
    constexpr int kMargins = 40;
    QFont title = QApplication::font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * kTitleFontScale);
    return QFontMetrics(title).horizontalAdvance(caption) + kTitleBarButtons * kButtonWidth +
           kMargins;
}

void holdCaption(QMessageBox& box, const QString& caption)
{
    // QMessageBox sizes itself at its show; a spacer across its grid keeps it this wide.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(
            new QSpacerItem(widthForCaption(caption), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
}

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
        holdCaption(box, caption);
        box.exec();
        return answerOf(box.standardButton(box.clickedButton()));
    };
}

} // namespace nakazy
