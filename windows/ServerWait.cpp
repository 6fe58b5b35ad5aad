#include "ServerWait.h"

#include "BusyCursor.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <optional>

namespace nakazy {

ServerWait& ServerWait::instance()
{
    static ServerWait wait;
    return wait;
}

void ServerWait::waitUntil(const std::function<bool()>& done, const QString& awaited)
{
    if (done())
        return;
    // A wait inside a wait would be a run inside a run: whenIdle keeps that from happening.
    const bool outermost = !underWay_;
    underWay_ = true;
    if (outermost)
        qApp->installEventFilter(this);
    std::optional<BusyCursor> busy;
    QTimer signs;
    signs.setSingleShot(true);
    connect(&signs, &QTimer::timeout, this, [this, &busy, &awaited] {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            busy.emplace(); // a program without windows has no pointer to show
        emit began(awaited);
    });
    signs.start(kSignsAfterMs);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);
    signs.stop();
    if (busy) {
        emit ended();
        busy.reset();
    }
    if (outermost) {
        qApp->removeEventFilter(this);
        underWay_ = false;
        runPending();
    }
}

void ServerWait::whenIdle(QObject* context, std::function<void()> work)
{
    if (!underWay_) {
        work();
        return;
    }
    pending_.push_back({context, std::move(work)});
}

// From the event loop: the wait's end is still inside the run that waited.
void ServerWait::runPending()
{
    std::vector<Pending> pending;
    pending.swap(pending_);
    for (Pending& each : pending)
        if (QObject* context = each.context.data())
            QMetaObject::invokeMethod(
                context,
                [this, context, work = std::move(each.work)]() mutable {
                    whenIdle(context, std::move(work));
                },
                Qt::QueuedConnection);
}

// A window closed while a run waits (its close box, a quit) is closed after the wait: its
// closing may want the link.
bool ServerWait::eventFilter(QObject* watched, QEvent* event)
{
    auto* window = qobject_cast<QWidget*>(watched);
    if (!underWay_ || event->type() != QEvent::Close || !window || !window->isWindow())
        return false;
    event->ignore();
    whenIdle(window, [window] { window->close(); });
    return true;
}

} // namespace nakazy
