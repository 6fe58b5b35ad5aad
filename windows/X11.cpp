#include "X11.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>

namespace nakazy::detail {

xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    return x11->connection();
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

bool setProperty32(QWidget& window, const char* name, xcb_atom_t type,
                   std::span<const std::uint32_t> values, bool append)
{
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return false;
    const xcb_atom_t property = internAtom(connection, name);
    if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE)
        return false;
    // winId() would mark the window native, and a native window with a parent widget (the
    // picker's is the main window) makes every control of that parent a native X window too.
    // createWinId() makes the top-level window's own alone (create() is protected).
    window.createWinId();
    const auto handle = static_cast<xcb_window_t>(window.internalWinId());
    xcb_change_property(connection, append ? XCB_PROP_MODE_APPEND : XCB_PROP_MODE_REPLACE, handle,
                        property, type, 32, static_cast<uint32_t>(values.size()), values.data());
    xcb_flush(connection);
    return true;
}

} // namespace nakazy::detail
