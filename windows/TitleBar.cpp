/*
 * Writes a blank X11 title over the one Qt sets. keepTitleBarBlank attaches an event filter, owned
 * by the window; on events after which Qt may have written a title, the filter queues
 * writeBlankTitle, which replaces the title properties on the native handle. Without an X11
 * connection no filter is made.
 */
#include "TitleBar.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef NAKAZY_HAVE_XCB
#include "X11.h"

#include <QEvent>
#include <QTimer>
#include <cstring>
#endif

namespace nakazy {

#ifdef NAKAZY_HAVE_XCB
namespace {

using detail::internAtom;
using detail::x11Connection;

// Writes the blank title again, queued, whenever Qt may just have written its own.
class BlankTitleKeeper : public QObject
{
public:
    explicit BlankTitleKeeper(QWidget& window) : QObject(&window), window_(window)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::WindowTitleChange:
        case QEvent::ModifiedChange:
        case QEvent::WinIdChange:
            // The filter sees the event before the window does, so a write made here could be
            // overwritten at once; the zero timer delays it until control is back in the event
            // loop. With the keeper as context, a pending write is dropped if the window is
            // destroyed first.
            QTimer::singleShot(0, this, &BlankTitleKeeper::writeBlankTitle);
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void writeBlankTitle() const
    {
        xcb_connection_t* connection = x11Connection();
        const auto handle = static_cast<xcb_window_t>(window_.internalWinId());
        // internalWinId() is 0 while there is no native window, and unlike winId() it does not
        // create one.
        if (!connection || handle == 0)
            return;
        const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
        const auto length = static_cast<uint32_t>(std::strlen(kBlankTitle));
        for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
            if (const xcb_atom_t atom = internAtom(connection, name); atom != XCB_ATOM_NONE)
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, handle, atom, utf8, 8,
                                    length, kBlankTitle);
        // The older title properties, for window managers that do not read the _NET_WM ones.
        for (const xcb_atom_t atom :
             {xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_WM_ICON_NAME)})
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, handle, atom, XCB_ATOM_STRING, 8,
                                length, kBlankTitle);
        xcb_flush(connection);
    }

    QWidget& window_;
};

} // namespace

void keepTitleBarBlank(QWidget& window)
{
    if (x11Connection())
        new BlankTitleKeeper(window);
}
#else
void keepTitleBarBlank(QWidget&) {}
#endif

} // namespace nakazy
