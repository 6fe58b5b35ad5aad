#pragma once

class QWidget;

namespace nakazy {

// Keeps the title bar of `window`, whose caption is empty, blank. Qt puts the application's
// name in place of an empty title on X11, so there the title is written to the window system
// directly, after every time Qt has written its own (showing, a title or window change).
// Elsewhere (offscreen, Wayland) this does nothing.
void keepTitleBarBlank(QWidget& window);

// What a blank title bar carries: a single space. Many window managers show a placeholder
// ("Unnamed Window") for a window whose name is empty; a space shows nothing in all of them.
inline constexpr const char* kBlankTitle = " ";

} // namespace nakazy
