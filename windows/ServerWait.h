#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

namespace nakazy {

// The program's waits on the register server, as its windows live them. A run the server
// does not answer at once is waited for here, on the GUI thread: the windows go on being
// painted and can be moved, but take no input until the run is over (it waits, as it would
// behind a run that held the event loop) and no close (done once the wait is over).
// After a moment the busy pointer shows and the windows are told what the program waits for
// (began), and then that the wait is over (ended).
//
// Code that answers something other than the user's input and would use the link (the main
// window's activation) goes through whenIdle, so that no run begins while another waits.
class ServerWait : public QObject
{
    Q_OBJECT

public:
    static ServerWait& instance();

    // How long a wait goes on before the busy pointer shows and `began` is told.
    static constexpr int kSignsAfterMs = 250;

    // Whether a wait is under way.
    bool underWay() const { return underWay_; }

    // Waits as above until `done` is true; whoever makes it so wakes this thread's event loop
    // (QAbstractEventDispatcher::wakeUp). `awaited` says for whom, for the windows.
    void waitUntil(const std::function<bool()>& done, const QString& awaited);

    // Runs `work` at once when no wait is under way; else once the wait is over, from the
    // event loop, unless `context` has gone by then.
    void whenIdle(QObject* context, std::function<void()> work);

signals:
    void began(const QString& awaited);
    void ended();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ServerWait() = default;
    void runPending();

    struct Pending
    {
        QPointer<QObject> context;
        std::function<void()> work;
    };
    bool underWay_ = false;
    std::vector<Pending> pending_;
};

} // namespace nakazy
