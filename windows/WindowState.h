#pragma once

class QRect;
class QWidget;

namespace nakazy {

// The program's windows have fixed borders and ask for no minimise and no maximise button,
// but a window manager may offer both all the same; the main window, which has no task bar
// button, would then be lost once minimised, and so would the about window.

// Keeps `window` a fixed window in its normal state. Asks an X11 window manager, before the
// window is first shown, for no minimise and no maximise: the Motif hints allow moving and
// closing only and ask for a border, a title and a window menu; the window type is a dialog
// (a normal window where dialogs are unknown), unless it is a tool window, which keeps its
// own. And whenever the window is minimised, maximised or made full screen all the same, its
// normal state comes back at once (from the event loop, once Qt has finished with the
// change: on X11 Qt maps a minimised window again and asks the window manager, by
// _NET_WM_STATE messages, to end maximised or full-screen states). Call it from the window's
// constructor; it makes the window's own native window, and none for its controls.
void keepWindowFixed(QWidget& window);

// Places `window` so that its client area, whose size its own is, stands centred on `area`
// (global coordinates); a window manager's frame goes around it.
void centreClientArea(QWidget& window, const QRect& area);

} // namespace nakazy
