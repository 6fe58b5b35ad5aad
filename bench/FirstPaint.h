#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace nakazy::bench {

// Ends the event loop once the watched window's first paint has been delivered: the moment
// the start-up probes count as the window shown.
class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                      Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace nakazy::bench
