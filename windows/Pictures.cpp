/*
 * Draws the button pictures and the icon with QPainter from fixed coordinates. Each drawing
 * function paints one motif on the painter it is given; drawnImage supplies a transparent square
 * image with a painter on it, and drawn turns the result into a pixmap. The button pictures are
 * laid out for one pixel size each, while the register page is laid out on a 32-unit grid and
 * scaled to the size asked for.
 */
#include "Pictures.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace nakazy {

namespace {
// The classic 16-colour palette's entries used here.
const QColor kBlack(0, 0, 0);
const QColor kNavy(0, 0, 128);
const QColor kBlue(0, 0, 255);
const QColor kTeal(0, 128, 128);
const QColor kGreen(0, 128, 0);
const QColor kOlive(128, 128, 0);
const QColor kYellow(255, 255, 0);
const QColor kGrey(128, 128, 128);
const QColor kSilver(192, 192, 192);
const QColor kWhite(255, 255, 255);
const QColor kRed(255, 0, 0);
const QColor kMaroon(128, 0, 0);

QImage blankImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels; after this fill, whatever a drawing leaves
    // uncovered is transparent.
    image.fill(Qt::transparent);
    return image;
}

void drawTable(QPainter& painter)
{
    painter.fillRect(1, 2, 14, 12, kWhite);
    painter.fillRect(1, 2, 14, 3, kNavy);
    painter.setPen(kBlack);
    // A one-pixel outline covers one pixel more than the width and height given, so 13 x 11 frames
    // exactly the 14 x 12 fill: x 1 to 14, y 2 to 13.
    painter.drawRect(1, 2, 13, 11);
    painter.setPen(kGrey);
    // With the navy header ending at y 4 and the frame at y 13, lines at 7 and 10 leave three
    // rows, each two pixels high.
    for (int y : {7, 10})
        painter.drawLine(2, y, 13, y);
    for (int x : {5, 10})
        painter.drawLine(x, 5, x, 12);
}

void drawOpenFolder(QPainter& painter)
{
    // The back of the folder with its tab, then the front flap tilted open.
    painter.setPen(kBlack);
    painter.setBrush(kOlive);
    painter.drawPolygon(QPolygon({{1, 8}, {3, 6}, {7, 6}, {8, 8}, {15, 8}, {15, 18}, {1, 18}}));
    painter.setBrush(kYellow);
    painter.drawPolygon(QPolygon({{1, 18}, {4, 11}, {19, 11}, {15, 18}}));
}

void drawCurvedArrow(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath arc;
    arc.moveTo(9, 7);
    arc.cubicTo(9, 1, 15, 0, 16, 5);
    painter.setPen(QPen(kGreen, 2.0, Qt::SolidLine, Qt::FlatCap));
    // drawPath also fills an open path, so without this the arc would be filled with the yellow
    // brush left by the folder's flap.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arc);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kGreen);
    painter.drawPolygon(QPolygonF({{13.0, 4.5}, {19.5, 4.5}, {16.3, 9.0}}));
    // The hint stays with the painter, so it is put back for whatever is drawn on the same painter
    // next.
    painter.setRenderHint(QPainter::Antialiasing, false);
}

void drawFloppy(QPainter& painter)
{
    painter.setPen(kBlack);
    painter.setBrush(kNavy);
    painter.drawPolygon(QPolygon({{1, 1}, {17, 1}, {18, 2}, {18, 18}, {1, 18}}));
    // The metal shutter with its window, then the paper label.
    painter.fillRect(5, 2, 9, 6, kSilver);
    painter.fillRect(10, 3, 2, 4, kNavy);
    painter.fillRect(4, 11, 11, 7, kWhite);
    painter.setPen(kBlue);
    painter.drawLine(5, 13, 13, 13);
    painter.drawLine(5, 15, 13, 15);
    painter.fillRect(2, 16, 1, 1, kSilver);
}

void drawRegisterPage(QPainter& painter, int size)
{
    // At size 16 the unit is 0.5, so the page's left edge at 5 lands on 2.5.
    const qreal unit = size / 32.0;
    painter.scale(unit, unit);
    // Width 0 makes a cosmetic pen: the outline stays one pixel wide at any scale, whereas the
    // teal lines of width 2 shrink to one pixel at size 16.
    painter.setPen(QPen(kBlack, 0));
    painter.setBrush(kWhite);
    painter.drawPolygon(QPolygon({{5, 1}, {22, 1}, {27, 6}, {27, 30}, {5, 30}}));
    painter.setBrush(kSilver);
    // The folded corner shares the page's slanted edge from (22, 1) to (27, 6).
    painter.drawPolygon(QPolygon({{22, 1}, {22, 6}, {27, 6}}));
    painter.setPen(QPen(kTeal, 2));
    for (int y = 9; y <= 17; y += 4)
        painter.drawLine(9, y, 23, y);
    painter.drawLine(9, 21, 15, 21);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(kMaroon, 1));
    painter.setBrush(kRed);
    painter.drawEllipse(QPointF(21.5, 24.0), 4.5, 4.5);
}

template <typename Draw> QImage drawnImage(int size, Draw draw)
{
    QImage image = blankImage(size);
    QPainter painter(&image);
    draw(painter);
    // The painter has to let go of the image before the image is handed on.
    painter.end();
    return image;
}

template <typename Draw> QPixmap drawn(int size, Draw draw)
{
    return QPixmap::fromImage(drawnImage(size, draw));
}
} // namespace

QPixmap tablePicture()
{
    return drawn(16, drawTable);
}

QPixmap folderPicture()
{
    return drawn(20, [](QPainter& painter) {
        drawOpenFolder(painter);
        drawCurvedArrow(painter);
    });
}

QPixmap floppyPicture()
{
    return drawn(20, drawFloppy);
}

QIcon registerIcon()
{
    QIcon icon;
    // Each size is drawn anew instead of scaling one bitmap, so the small icon keeps a full
    // one-pixel outline.
    for (int size : {32, 16})
        icon.addPixmap(QPixmap::fromImage(registerPageImage(size)));
    return icon;
}

QImage registerPageImage(int size)
{
    return drawnImage(size, [size](QPainter& painter) { drawRegisterPage(painter, size); });
}

} // namespace nakazy
