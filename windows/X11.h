#pragma once

// What the windows' X11 requests share (TaskBar.cpp, TitleBar.cpp, WindowState.cpp). Built
// only where xcb is found (NAKAZY_HAVE_XCB).

#include <cstdint>
#include <span>
#include <xcb/xcb.h>

class QWidget;

namespace nakazy::detail {

// The application's connection to the X server; null unless Qt runs on X11 (offscreen,
// Wayland).
xcb_connection_t* x11Connection();

// The atom of `name`, XCB_ATOM_NONE when the server cannot give it.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name);

// Sets (or, with `append`, adds to) the 32-bit property `name` of type `type` on the window's
// native handle, made here when it does not exist yet (for the window alone: its controls
// stay without X windows of their own). Does nothing off X11 or when an atom is
// missing. Returns whether the property was written.
bool setProperty32(QWidget& window, const char* name, xcb_atom_t type,
                   std::span<const std::uint32_t> values, bool append = false);

} // namespace nakazy::detail
