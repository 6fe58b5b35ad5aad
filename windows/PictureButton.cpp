/*
 * Paints a button by hand. The constructor resolves the face colour once, against the palette of
 * that moment; each paint then lays the bevel, the picture, the caption and the focus frame over
 * one another in that order.
 */
#include "PictureButton.h"

#include "WindowsLook.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <qdrawutil.h>

namespace nakazy {

PictureButton::PictureButton(quint32 backColour, QPixmap picture, QWidget* parent)
    : QAbstractButton(parent), face_(windowsColour(backColour, palette())),
      picture_(std::move(picture))
{
    setFocusPolicy(Qt::StrongFocus);
}

QSize PictureButton::sizeHint() const
{
    // The extra 8 pixels leave 4 on each side: a 16 x 16 picture asks for 24 x 24, the same as a
    // button without a picture.
    return picture_.isNull() ? QSize(24, 24)
                             : picture_.deviceIndependentSize().toSize() + QSize(8, 8);
}

void PictureButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool sunken = isDown() || isChecked();
    const QBrush face(face_);
    qDrawWinButton(&painter, rect(), palette(), sunken, &face);
    // The area within the 2-pixel bevel; while the button is sunken the content moves one pixel
    // right and down.
    const QRect inside = rect().adjusted(2, 2, -2, -2).translated(sunken ? 1 : 0, sunken ? 1 : 0);
    if (!picture_.isNull()) {
        const QSize size = picture_.deviceIndependentSize().toSize();
        const QRect target(QPoint(0, 0), size);
        painter.drawPixmap(target.translated(inside.center() - target.center()), picture_);
    }
    if (!text().isEmpty()) {
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(inside, Qt::AlignCenter, text());
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(4, 4, -4, -4);
        option.backgroundColor = face_;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

} // namespace nakazy
