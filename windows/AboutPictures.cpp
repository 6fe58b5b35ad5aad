/*
 * Paints two images at run time: sheets of paper under a ribboned seal, and a white hand with a
 * black outline that becomes a cursor. productPicture() calls its helpers from back to front, so
 * the order of the calls decides what covers what. The helpers that move or turn the painter save
 * and restore its state; the others may leave their pen and brush behind, so a new helper should
 * set its own.
 */
#include "AboutPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace nakazy {

namespace {

const QColor kInk(40, 48, 72);
const QColor kSealRed(178, 34, 34);

void drawBackdrop(QPainter& painter, const QRectF& area)
{
    QLinearGradient backdrop(area.topLeft(), area.bottomLeft());
    backdrop.setColorAt(0.0, QColor(236, 242, 250));
    backdrop.setColorAt(1.0, QColor(196, 210, 232));
    painter.fillRect(area, backdrop);
}

// One sheet of paper, turned by `degrees` about its centre.
void drawSheet(QPainter& painter, const QRectF& sheet, qreal degrees, const QColor& paper)
{
    painter.save();
    // Rotation turns about the origin, so the origin moves to the sheet's centre and the sheet is
    // drawn as a rectangle centred on zero.
    painter.translate(sheet.center());
    painter.rotate(degrees);
    const QRectF local(-sheet.width() / 2, -sheet.height() / 2, sheet.width(), sheet.height());
    // The shadow goes down before the paper, which then covers all of it but a strip along the
    // right and bottom edges.
    painter.fillRect(local.translated(1.5, 1.5), QColor(0, 0, 0, 50));
    painter.setPen(QPen(QColor(150, 150, 160), 1));
    painter.setBrush(paper);
    painter.drawRect(local);
    painter.restore();
}

// The top sheet's writing: a heading, a number line and the body's lines.
void drawWriting(QPainter& painter, const QRectF& sheet)
{
    const qreal left = sheet.left() + 8;
    const qreal right = sheet.right() - 8;
    // Flat caps end a line exactly at its end points; Qt's default square cap would lengthen it by
    // half the pen's width at each end.
    painter.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(sheet.center().x() - 14, sheet.top() + 10),
                     QPointF(sheet.center().x() + 14, sheet.top() + 10));
    painter.setPen(QPen(kInk, 1.5, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(left, sheet.top() + 18), QPointF(left + 18, sheet.top() + 18));
    painter.drawLine(QPointF(right - 14, sheet.top() + 18), QPointF(right, sheet.top() + 18));
    painter.setPen(QPen(QColor(120, 128, 150), 1, Qt::SolidLine, Qt::FlatCap));
    // Shares of the width between the margins: on a sheet 70 wide that is 54, so the last line is
    // 32.4 long.
    const qreal lineWidths[] = {1.0, 0.92, 1.0, 0.85, 1.0, 0.96, 0.6};
    qreal y = sheet.top() + 27;
    for (qreal share : lineWidths) {
        painter.drawLine(QPointF(left, y), QPointF(left + (right - left) * share, y));
        y += 6;
    }
    // The signature.
    QPainterPath signature;
    signature.moveTo(left, y + 8);
    signature.cubicTo(left + 6, y - 2, left + 10, y + 14, left + 16, y + 4);
    signature.cubicTo(left + 20, y - 1, left + 22, y + 9, left + 28, y + 6);
    painter.setPen(QPen(QColor(30, 60, 150), 1.2));
    // drawPath fills even an open path with the current brush, so the brush is cleared to leave
    // only the stroke.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(signature);
}

void drawSeal(QPainter& painter, const QPointF& centre, qreal radius)
{
    painter.save();
    painter.translate(centre);
    // The gradient's centre sits up and to the left, which puts the highlight there. At radius 15
    // it is at (-5, -5) and the gradient reaches 21, close to the 22.1 to the far rim.
    QRadialGradient wax(QPointF(-radius / 3, -radius / 3), radius * 1.4);
    wax.setColorAt(0.0, kSealRed.lighter(135));
    wax.setColorAt(1.0, kSealRed.darker(130));
    painter.setPen(QPen(kSealRed.darker(160), 1));
    painter.setBrush(wax);
    painter.drawEllipse(QPointF(0, 0), radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 220, 210, 200), 1));
    painter.drawEllipse(QPointF(0, 0), radius - 3, radius - 3);
    painter.drawEllipse(QPointF(0, 0), radius - 6.5, radius - 6.5);
    // A five-pointed star in the middle.
    QPainterPath star;
    // At radius 15 the rings have radii 12 and 8.5 and the star's points reach 7, so it stays
    // inside the inner ring. The radius must be above 8 for the star to have a size.
    const qreal outer = radius - 8;
    const qreal inner = outer * 0.45;
    for (int point = 0; point < 10; ++point) {
        const qreal r = point % 2 == 0 ? outer : inner;
        // Even corners are the points and odd ones the notches, 36 degrees apart; -90 puts the
        // first point at the top, because y grows downwards.
        const qreal angle = -90.0 + point * 36.0;
        const QPointF corner =
            QPointF(r * qCos(qDegreesToRadians(angle)), r * qSin(qDegreesToRadians(angle)));
        if (point == 0)
            star.moveTo(corner);
        else
            star.lineTo(corner);
    }
    star.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 230, 220));
    painter.drawPath(star);
    painter.restore();
}

// Two ribbon tails hanging from under the seal.
void drawRibbon(QPainter& painter, const QPointF& centre, qreal radius)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 70, 150));
    for (int side : {-1, 1}) {
        QPainterPath tail;
        const qreal x = centre.x() + side * radius * 0.35;
        tail.moveTo(x - 4, centre.y());
        tail.lineTo(x + 4, centre.y());
        tail.lineTo(x + 4 + side * 4, centre.y() + radius + 9);
        // The middle of the lower edge lies 4 higher than its corners, which cuts the notch into
        // the ribbon's end.
        tail.lineTo(x + side * 4, centre.y() + radius + 5);
        tail.lineTo(x - 4 + side * 4, centre.y() + radius + 9);
        tail.closeSubpath();
        painter.drawPath(tail);
    }
}

QPainterPath handOutline()
{
    QPainterPath hand;
    // With odd-even filling, the parts of the fingers that overlap the palm would become holes.
    hand.setFillRule(Qt::WindingFill);
    // The index finger, its tip at the hot spot.
    hand.addRoundedRect(QRectF(9.5, 1, 5, 18), 2.5, 2.5);
    // Three folded fingers, each a knuckle.
    hand.addRoundedRect(QRectF(14.5, 10, 4.5, 10), 2.2, 2.2);
    hand.addRoundedRect(QRectF(19, 11, 4.5, 9), 2.2, 2.2);
    hand.addRoundedRect(QRectF(23.5, 12.5, 4.5, 8), 2.2, 2.2);
    // The palm and the wrist.
    hand.addRoundedRect(QRectF(9.5, 15, 18.5, 11), 3, 3);
    hand.addRect(QRectF(11.5, 24, 14.5, 6.5));
    // The thumb, reaching in from the left.
    QPainterPath thumb;
    thumb.moveTo(10, 17);
    thumb.lineTo(6, 13.5);
    thumb.cubicTo(3.5, 11.5, 1.5, 14.5, 3.5, 16.5);
    thumb.lineTo(10, 24);
    thumb.closeSubpath();
    hand.addPath(thumb);
    // Merging the pieces leaves one outline to stroke, without the edges inside the hand; the
    // caller draws the creases it wants back.
    return hand.simplified();
}

} // namespace

QPixmap productPicture()
{
    QPixmap picture(kProductPictureSize);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    drawBackdrop(painter, QRectF(picture.rect()));

    const QRectF sheet(14, 12, 70, 90);
    drawSheet(painter, sheet.translated(5, 2), 7, QColor(232, 228, 214));
    drawSheet(painter, sheet.translated(2, 1), 3.5, QColor(242, 239, 228));
    drawSheet(painter, sheet, -1.5, QColor(253, 252, 246));
    painter.save();
    // Turns about the sheet's centre as drawSheet does, then moves the origin back so that
    // drawWriting can use the sheet's own coordinates. The angle must equal the top sheet's, or
    // the writing would slant against the paper.
    painter.translate(sheet.center());
    painter.rotate(-1.5);
    painter.translate(-sheet.center());
    drawWriting(painter, sheet);
    painter.restore();

    const QPointF sealCentre(72, 90);
    const qreal sealRadius = 15;
    // The tails start at the height of the seal's centre, so the seal is drawn after them to hide
    // their upper ends.
    drawRibbon(painter, sealCentre, sealRadius);
    drawSeal(painter, sealCentre, sealRadius);
    return picture;
}

QCursor pointingHandCursor()
{
    QPixmap pixmap(kHandCursorSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    painter.drawPath(handOutline());
    // Creases between the folded fingers.
    painter.setPen(QPen(Qt::black, 1));
    for (qreal x : {19.5, 23.5})
        painter.drawLine(QPointF(x, 13.5), QPointF(x, 18));
    painter.end();
    return QCursor(pixmap, kHandHotSpot.x(), kHandHotSpot.y());
}

} // namespace nakazy
