#include "WindowState.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>

#ifdef NAKAZY_HAVE_XCB
#include "X11.h"

#include <array>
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

} // namespace

void askForFixedDialog(QWidget& window)
{
    xcb_connection_t* connection = detail::x11Connection();
    if (!connection)
        return;
    const xcb_atom_t motif = detail::internAtom(connection, "_MOTIF_WM_HINTS");
    const std::array<std::uint32_t, 5> hints = {kMotifFunctions | kMotifDecorations,
                                                kMotifMove | kMotifClose,
                                                kMotifBorder | kMotifTitle | kMotifMenu, 0, 0};
    detail::setProperty32(window, "_MOTIF_WM_HINTS", motif, hints);

    const std::array<xcb_atom_t, 2> types = {
        detail::internAtom(connection, "_NET_WM_WINDOW_TYPE_DIALOG"),
        detail::internAtom(connection, "_NET_WM_WINDOW_TYPE_NORMAL")};
    if (types[0] != XCB_ATOM_NONE && types[1] != XCB_ATOM_NONE)
        detail::setProperty32(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, types);
}
#else
void askForFixedDialog(QWidget&) {}
#endif

} // namespace nakazy
