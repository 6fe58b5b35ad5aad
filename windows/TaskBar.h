#pragma once

class QWidget;

namespace nakazy {

// Asks the window manager to keep `window` out of the task bar (and the pager). Qt has no
// flag for it on X11 short of making the window a tool window, which would no longer end the
// program when closed; so on X11 the window's native handle is made before it is first
// shown and carries _NET_WM_STATE_SKIP_TASKBAR, which Qt keeps when it maps the window.
// Elsewhere (offscreen, Wayland) this does nothing.
void keepOutOfTaskBar(QWidget& window);

} // namespace nakazy
