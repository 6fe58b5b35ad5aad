#pragma once

class QEvent;
class QWidget;

namespace nakazy {

// The program's windows have fixed borders and ask for no minimise and no maximise button,
// but a window manager may offer both all the same; the main window, which has no task bar
// button, would then be lost once minimised. These keep such a window in its normal state.

// Asks an X11 window manager, before `window` is first shown, for a fixed dialog with no
// minimise and no maximise: the Motif hints allow moving and closing only and ask for a
// border, a title and a window menu; the window type is a dialog (a normal window where
// dialogs are unknown). Makes the window's native handle. Elsewhere (offscreen, Wayland)
// this does nothing.
void askForFixedDialog(QWidget& window);

// For a window's changeEvent: when `event` tells that the window has been minimised,
// maximised or made full screen, the normal state comes back at once (from the event loop,
// once Qt has finished with the change). On X11 Qt maps a minimised window again and asks
// the window manager, by _NET_WM_STATE messages, to end maximised or full-screen states.
void undoMinimiseOrMaximise(QWidget& window, const QEvent& event);

} // namespace nakazy
