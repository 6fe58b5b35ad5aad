#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QFrame;
class QLabel;
class QRect;
class QTreeView;
class QWidget;

// The windows' colours and fonts, given as the register's forms have always given them:
// Windows colour references and the classic Windows font names.
namespace nakazy {

// A Windows colour reference &H00BBGGRR (red in the low byte), or a system colour
// &H800000nn (nn the system colour index), as a colour of `palette`.
QColor windowsColour(quint32 value, const QPalette& palette);

// The palette role that stands in for the Windows system colour with index `index`:
//   0  scroll bar         -> Button           9  title-bar text -> HighlightedText
//   7  menu text          -> WindowText      10  active border  -> Window
//  14  selected text      -> HighlightedText 24  tooltip fill   -> ToolTipBase
// Other indexes give Window.
QPalette::ColorRole systemColourRole(int index);

// Sets a control's background (Window, Base and Button) and fills it.
void setBackColour(QWidget& widget, quint32 value);
// Sets a window's own background (Window only: its controls keep their own colours).
void setFormBackColour(QWidget& window, quint32 value);
// Sets the widget's text colour (WindowText, Text and ButtonText).
void setTextColour(QWidget& widget, quint32 value);

// "MS Sans Serif" and "Verdana" of 8.25 pt, on this platform's nearest fonts.
QFont msSansSerifFont(bool bold = false);
QFont verdanaFont(bool bold = false);

// A label of `window` that shows its text as plain text, with its object and accessible names.
QLabel* makeLabel(QWidget& window, const char* name, const QString& accessibleName);

// A line of `window`: a plain horizontal line one pixel high, at `geometry`.
QFrame* makeLine(QWidget& window, const char* name, const QRect& geometry);

// A tree view set up as a list view in report mode: flat rows of even height, a whole row
// selected at a time, one row at most, nothing edited in place.
void makeReportList(QTreeView& view);

} // namespace nakazy
