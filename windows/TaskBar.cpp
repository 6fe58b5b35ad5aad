/*
 * Adds two atoms to the window's _NET_WM_STATE property, which ask for no task bar and no pager
 * entry; a build without xcb gets an empty function.
 */
#include "TaskBar.h"

#ifdef NAKAZY_HAVE_XCB
#include "X11.h"

#include <array>
#endif

namespace nakazy {

#ifdef NAKAZY_HAVE_XCB
void keepOutOfTaskBar(QWidget& window)
{
    xcb_connection_t* connection = detail::x11Connection();
    if (!connection)
        return;
    const std::array<xcb_atom_t, 2> skipped = {
        detail::internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
        detail::internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    if (skipped[0] == XCB_ATOM_NONE || skipped[1] == XCB_ATOM_NONE)
        return;
    // Appending leaves the states already in the property in place.
    detail::setProperty32(window, "_NET_WM_STATE", XCB_ATOM_ATOM, skipped, /*append=*/true);
}
#else
void keepOutOfTaskBar(QWidget&) {}
#endif

} // namespace nakazy
