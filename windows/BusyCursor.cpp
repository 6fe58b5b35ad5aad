#include "BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>

#ifdef NAKAZY_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace nakazy {

namespace {

// Sends what the window system has been asked so far to the display, without turning the
// event loop (which would take the user's clicks in the middle of the runs).
void flushToDisplay()
{
#ifdef NAKAZY_HAVE_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && QGuiApplication::platformName() == QLatin1String("xcb"))
        xcb_flush(x11->connection());
#endif
}

} // namespace

BusyCursor::BusyCursor()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    flushToDisplay();
}

BusyCursor::~BusyCursor()
{
    QGuiApplication::restoreOverrideCursor();
    flushToDisplay();
}

} // namespace nakazy
