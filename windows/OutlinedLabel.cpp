#include "OutlinedLabel.h"

#include <QPainter>

namespace nakazy {

namespace {
const QColor kOutline(0, 0, 0, 170);
} // namespace

OutlinedLabel::OutlinedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

// The frame as a label draws it; the text where a label puts it (inside the frame, indented
// by half an "x" from the side it is aligned to), first in the outline's colour around it.
void OutlinedLabel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const int indent = this->indent() >= 0
                           ? this->indent()
                           : (frameWidth() > 0 ? fontMetrics().horizontalAdvance(u'x') / 2 : 0);
    QRect place = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    if (alignment() & Qt::AlignRight)
        place.setRight(place.right() - indent);
    else if (alignment() & Qt::AlignLeft)
        place.setLeft(place.left() + indent);
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, place.width());
    painter.setPen(kOutline);
    for (const QPoint step : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
        painter.drawText(place.translated(step), static_cast<int>(alignment()), shown);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(place, static_cast<int>(alignment()), shown);
}

} // namespace nakazy
