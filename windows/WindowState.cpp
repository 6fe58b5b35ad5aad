#include "WindowState.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>

#ifdef NAKAZY_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <array>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#endif

namespace nakazy {

namespace {

constexpr Qt::WindowStates kLostStates =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

void restoreNormalState(QWidget& window)
{
    const Qt::WindowStates state = window.windowState();
    if (!(state & kLostStates))
        return;
    window.showNormal();
    if (state & Qt::WindowMinimized) {
        window.raise();
        window.activateWindow();
    }
}

} // namespace

void undoMinimiseOrMaximise(QWidget& window, const QEvent& event)
{
    if (event.type() != QEvent::WindowStateChange || !(window.windowState() & kLostStates))
        return;
    QWidget* const target = &window;
    QMetaObject::invokeMethod(
        target, [target] { restoreNormalState(*target); }, Qt::QueuedConnection);
}

#ifdef NAKAZY_HAVE_XCB
namespace {

// The Motif window manager hints (_MOTIF_WM_HINTS), as Motif's MwmUtil.h defines them.
constexpr std::uint32_t kMotifFunctions = 1u << 0;
constexpr std::uint32_t kMotifDecorations = 1u << 1;
constexpr std::uint32_t kMotifMove = 1u << 2;
constexpr std::uint32_t kMotifClose = 1u << 5;
constexpr std::uint32_t kMotifBorder = 1u << 1;
constexpr std::uint32_t kMotifTitle = 1u << 3;
constexpr std::uint32_t kMotifMenu = 1u << 4;

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

void askForFixedDialog(QWidget& window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    xcb_connection_t* connection = x11->connection();
    const auto handle = static_cast<xcb_window_t>(window.winId());

    const xcb_atom_t motif = atomNamed(connection, "_MOTIF_WM_HINTS");
    const std::array<std::uint32_t, 5> hints = {kMotifFunctions | kMotifDecorations,
                                                kMotifMove | kMotifClose,
                                                kMotifBorder | kMotifTitle | kMotifMenu, 0, 0};
    if (motif != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, handle, motif, motif, 32,
                            static_cast<uint32_t>(hints.size()), hints.data());

    const xcb_atom_t type = atomNamed(connection, "_NET_WM_WINDOW_TYPE");
    const std::array<xcb_atom_t, 2> types = {atomNamed(connection, "_NET_WM_WINDOW_TYPE_DIALOG"),
                                             atomNamed(connection, "_NET_WM_WINDOW_TYPE_NORMAL")};
    if (type != XCB_ATOM_NONE && types[0] != XCB_ATOM_NONE && types[1] != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, handle, type, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(types.size()), types.data());
    xcb_flush(connection);
}
#else
void askForFixedDialog(QWidget&) {}
#endif

} // namespace nakazy
