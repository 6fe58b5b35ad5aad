#pragma once

#include <QObject>

class QSocketNotifier;

namespace nakazy {

// Ends the event loop cleanly on SIGTERM, SIGINT and SIGHUP, so that the windows go and the M
// engine shuts down in order; no window is asked whether it may close. The handlers replace those
// GT.M installs when it starts, so this is made after the engine has started. One per process.
class QuitOnSignal : public QObject
{
    Q_OBJECT

public:
    explicit QuitOnSignal(QObject* parent);
    ~QuitOnSignal() override;

    // "" when the handlers are in place, else why not.
    const QString& failure() const { return failure_; }

private:
    void quitOnSignal();

    QSocketNotifier* notifier_ = nullptr;
    QString failure_;
};

} // namespace nakazy
