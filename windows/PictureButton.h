#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace nakazy {

// A graphical button as the classic forms draw it: its back colour and its picture (or
// caption) in place of the style's button face, inside a raised Windows bevel that sinks
// while pressed. It takes the focus by click and by Tab.
class PictureButton : public QAbstractButton
{
    Q_OBJECT

public:
    // backColour is a Windows colour reference (see windowsColour).
    PictureButton(quint32 backColour, QPixmap picture, QWidget* parent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor face_;
    QPixmap picture_;
};

} // namespace nakazy
