/*
 * Turns Windows colour values and font names into Qt palettes and fonts, and sets up plain labels,
 * lines and lists. The colour setters pass windowsColour the widget's own palette, so a system
 * colour takes the shade that widget has in the matching role at that moment. They change a copy
 * of the palette and set it back, which leaves the other roles as they were. The labels and lines
 * made here belong to the window passed in.
 */
#include "WindowsLook.h"

#include <QFrame>
#include <QLabel>
#include <QTreeView>
#include <QWidget>

namespace nakazy {

namespace {
constexpr quint32 kSystemColourFlag = 0x80000000u;
constexpr qreal kFontPointSize = 8.25;

QFont fontFrom(const QStringList& families, bool bold)
{
    QFont font;
    // Qt tries the families in this order; the style hint guides its choice when none of them is
    // installed.
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(kFontPointSize);
    font.setBold(bold);
    return font;
}
} // namespace

QPalette::ColorRole systemColourRole(int index)
{
    switch (index) {
    case 0:
        return QPalette::Button;
    case 7:
        return QPalette::WindowText;
    case 9:
    case 14:
        return QPalette::HighlightedText;
    case 10:
        return QPalette::Window;
    case 24:
        return QPalette::ToolTipBase;
    default:
        return QPalette::Window;
    }
}

QColor windowsColour(quint32 value, const QPalette& palette)
{
    // The top bit chooses the reading: 0x8000000A is index 10 and gives the palette's Window
    // colour, while 0x00FF8000 is read byte by byte from the low end as red 0, green 128, blue
    // 255.
    if (value & kSystemColourFlag)
        return palette.color(systemColourRole(static_cast<int>(value & 0xFFu)));
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

void setBackColour(QWidget& widget, quint32 value)
{
    QPalette palette = widget.palette();
    const QColor colour = windowsColour(value, palette);
    // Kinds of widget differ in the role they paint their background from, so all three get the
    // same colour.
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, colour);
    widget.setPalette(palette);
    // A label, for one, paints no background of its own unless this is set.
    widget.setAutoFillBackground(true);
}

void setFormBackColour(QWidget& window, quint32 value)
{
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, windowsColour(value, palette));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
}

void setTextColour(QWidget& widget, quint32 value)
{
    QPalette palette = widget.palette();
    const QColor colour = windowsColour(value, palette);
    // Labels, text boxes and buttons each take their text colour from a different one of these
    // roles.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, colour);
    widget.setPalette(palette);
}

QFont msSansSerifFont(bool bold)
{
    return fontFrom(
        {"MS Sans Serif", "Microsoft Sans Serif", "Arial", "Liberation Sans", "DejaVu Sans"}, bold);
}

QFont verdanaFont(bool bold)
{
    // DejaVu Sans grew out of Bitstream Vera, drawn by Verdana's designer: the nearest free face.
    return fontFrom({"Verdana", "DejaVu Sans", "Bitstream Vera Sans"}, bold);
}

QLabel* makeLabel(QWidget& window, const char* name, const QString& accessibleName)
{
    auto* label = new QLabel(&window);
    label->setObjectName(name);
    label->setAccessibleName(accessibleName);
    // By default a label guesses the format, and text that looks like HTML would be rendered as
    // markup instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame* makeLine(QWidget& window, const char* name, const QRect& geometry)
{
    auto* line = new QFrame(&window);
    line->setObjectName(name);
    line->setAccessibleName(QStringLiteral("Лінія"));
    line->setFrameShape(QFrame::HLine);
    // A plain frame is drawn in the WindowText colour alone, so setTextColour also colours the
    // line; a raised or sunken one would use the palette's light and dark shades.
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);
    line->setGeometry(geometry);
    return line;
}

void makeReportList(QTreeView& view)
{
    view.setRootIsDecorated(false);
    view.setItemsExpandable(false);
    // Lets the view measure one row and use its height for the whole list, which holds only while
    // the rows are equally high.
    view.setUniformRowHeights(true);
    view.setAllColumnsShowFocus(true);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
}

} // namespace nakazy
