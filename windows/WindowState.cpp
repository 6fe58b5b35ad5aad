/*
 * Holds a window in its fixed, normal state and centres windows on an area. keepWindowFixed first
 * writes hints for the window manager, then attaches an event filter owned by the window. When the
 * window is minimised, maximised or made full screen all the same, the filter queues
 * restoreNormalState, which brings it back.
 */
#include "WindowState.h"

#include <QEvent>
#include <QMetaObject>
#include <QRect>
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
    // This runs from the event queue, so the state is read afresh: the window may have become
    // normal since the call was queued.
    if (!(state & kLostStates))
        return;
    window.showNormal();
    // Tests the state saved before showNormal(), which has since cleared the minimised flag on the
    // window itself.
    if (state & Qt::WindowMinimized) {
        window.raise();
        window.activateWindow();
    }
}

// Undoes a minimise, maximise or full screen of the window it watches.
class NormalStateKeeper : public QObject
{
public:
    explicit NormalStateKeeper(QWidget& window) : QObject(&window), window_(window)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // showNormal() changes the state again, but then none of the lost states is set, so the
        // restoring does not set itself off anew.
        if (event->type() == QEvent::WindowStateChange && (window_.windowState() & kLostStates))
            QMetaObject::invokeMethod(
                this, [this] { restoreNormalState(window_); }, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& window_;
};

#ifdef NAKAZY_HAVE_XCB
// The Motif window manager hints (_MOTIF_WM_HINTS), as Motif's MwmUtil.h defines them.
constexpr std::uint32_t kMotifFunctions = 1u << 0;
// Equal bits occur here because they go into different words: the first two constants into the
// flags, move and close into the functions, and border, title and menu into the decorations.
constexpr std::uint32_t kMotifDecorations = 1u << 1;
constexpr std::uint32_t kMotifMove = 1u << 2;
constexpr std::uint32_t kMotifClose = 1u << 5;
constexpr std::uint32_t kMotifBorder = 1u << 1;
constexpr std::uint32_t kMotifTitle = 1u << 3;
constexpr std::uint32_t kMotifMenu = 1u << 4;

void askForFixedWindow(QWidget& window)
{
    xcb_connection_t* connection = detail::x11Connection();
    if (!connection)
        return;
    const xcb_atom_t motif = detail::internAtom(connection, "_MOTIF_WM_HINTS");
    // The five words are flags, functions, decorations, input mode and status, here 3, 36, 26, 0
    // and 0. The flags declare only functions and decorations as filled in, so the last two words
    // carry nothing.
    const std::array<std::uint32_t, 5> hints = {kMotifFunctions | kMotifDecorations,
                                                kMotifMove | kMotifClose,
                                                kMotifBorder | kMotifTitle | kMotifMenu, 0, 0};
    detail::setProperty32(window, "_MOTIF_WM_HINTS", motif, hints);
    if (window.windowType() == Qt::Tool)
        return; // Qt has named it a utility window

    // The order is the preference: a window manager takes the first type it knows.
    const std::array<xcb_atom_t, 2> types = {
        detail::internAtom(connection, "_NET_WM_WINDOW_TYPE_DIALOG"),
        detail::internAtom(connection, "_NET_WM_WINDOW_TYPE_NORMAL")};
    if (types[0] != XCB_ATOM_NONE && types[1] != XCB_ATOM_NONE)
        detail::setProperty32(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, types);
}
#else
void askForFixedWindow(QWidget&) {}
#endif

} // namespace

void keepWindowFixed(QWidget& window)
{
    askForFixedWindow(window);
    new NormalStateKeeper(window);
}

void centreClientArea(QWidget& window, const QRect& area)
{
    // Only the position changes, the size is kept: a 200 x 100 window on an 800 x 600 area at (0,
    // 0) lands at (300, 250).
    QRect place(QPoint(0, 0), window.size());
    place.moveCenter(area.center());
    // A top-level window's geometry is its client area: Qt tells the window manager to keep
    // it there, the frame around it (static gravity).
    window.setGeometry(place);
}

} // namespace nakazy
