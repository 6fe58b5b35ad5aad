// The main window, the picker and the about window under a real window manager: openbox on
// Xvfb, both started here on a free display and ended by their process ids. Whatever the
// window manager does to the windows (minimise, maximise, full screen), they come back mapped
// and in their normal state; the hints they set survive their mapping; their client areas open
// centred; and their controls have no X windows of their own.
#include "WindowTestSupport.h"
#include "tests/support/TestRegister.h"
#include "windows/FP.h"
#include "windows/FReestNAK.h"
#include "windows/LinkHost.h"
#include "windows/frmAbout.h"

#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char** environ;

using namespace nakazy;
using nakazy::test::child;
using nakazy::test::TestRegister;

namespace {

constexpr int kDeadlineMs = 60000;

// A process started from an argument list with every signal at its default, ended by its id.
class ChildProcess
{
public:
    // `passedFd` stays open in the child under its own number.
    explicit ChildProcess(const std::vector<std::string>& argv, int passedFd = -1)
    {
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        if (passedFd >= 0)
            fcntl(passedFd, F_SETFD, 0);
        const int failed = posix_spawn(&pid_, args[0], nullptr, &attributes, args.data(), environ);
        if (passedFd >= 0)
            fcntl(passedFd, F_SETFD, FD_CLOEXEC);
        posix_spawnattr_destroy(&attributes);
        if (failed != 0)
            throw std::runtime_error(argv[0] + ": " + std::strerror(failed));
    }
    ~ChildProcess()
    {
        kill(pid_, SIGTERM);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = 0;
};

int millisecondsLeft(const std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// Xvfb on a display it picks itself (-displayfd), and its display name once it serves it.
std::pair<std::unique_ptr<ChildProcess>, std::string> startXvfb()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    auto xvfb = std::make_unique<ChildProcess>(
        std::vector<std::string>{NAKAZY_XVFB, "-displayfd", std::to_string(ends[1]), "-screen", "0",
                                 "1024x768x24", "-nolisten", "tcp", "-noreset"},
        ends[1]);
    close(ends[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while (number.empty() || number.back() != '\n') {
        pollfd ready{ends[0], POLLIN, 0};
        if (poll(&ready, 1, millisecondsLeft(deadline)) <= 0)
            break;
        char c = 0;
        if (read(ends[0], &c, 1) != 1)
            break;
        number += c;
    }
    close(ends[0]);
    if (number.empty() || number.back() != '\n')
        throw std::runtime_error("Xvfb did not tell its display");
    number.pop_back();
    return {std::move(xvfb), ":" + number};
}

// A connection of the test's own to the X server, to see the windows as the window manager does.
class XServer
{
public:
    XServer() : connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_))
            throw std::runtime_error("cannot connect to the X display");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~XServer() { xcb_disconnect(connection_); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }

    xcb_atom_t atom(const char* name) const
    {
        auto* reply = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    // The 32-bit values of a property; empty when it is not set.
    std::vector<std::uint32_t> property(xcb_window_t window, const char* name) const
    {
        auto* reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
            nullptr);
        std::vector<std::uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    bool holds(const std::vector<std::uint32_t>& atoms, const char* name) const
    {
        return std::find(atoms.begin(), atoms.end(), atom(name)) != atoms.end();
    }

    bool viewable(xcb_window_t window) const
    {
        auto* reply = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    // Waits, by the root window's property changes, until a window manager says it runs.
    bool awaitWindowManager(const ChildProcess& manager) const
    {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
        while (property(root_, "_NET_SUPPORTING_WM_CHECK").empty()) {
            if (!manager.running() || millisecondsLeft(deadline) == 0)
                return false;
            pollfd ready{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&ready, 1, std::min(1000, millisecondsLeft(deadline)));
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
                std::free(event);
        }
        return true;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

struct Session
{
    std::unique_ptr<ChildProcess> xvfb;
    std::unique_ptr<ChildProcess> openbox;
    std::unique_ptr<XServer> display;
};
Session* session = nullptr;

// The window's X window. Not winId(), which would make the controls of the picker's parent
// native windows.
xcb_window_t handleOf(QWidget& window)
{
    return static_cast<xcb_window_t>(window.internalWinId());
}

// Mapped, in the normal state for the window manager (WM_STATE, _NET_WM_STATE) and for Qt.
bool mappedAndNormal(QWidget& window)
{
    const XServer& display = *session->display;
    const xcb_window_t handle = handleOf(window);
    constexpr std::uint32_t kNormalState = 1;
    const std::vector<std::uint32_t> wmState = display.property(handle, "WM_STATE");
    const std::vector<std::uint32_t> netState = display.property(handle, "_NET_WM_STATE");
    return window.windowState() == Qt::WindowNoState && display.viewable(handle) &&
           !wmState.empty() && wmState[0] == kNormalState &&
           !display.holds(netState, "_NET_WM_STATE_HIDDEN") &&
           !display.holds(netState, "_NET_WM_STATE_FULLSCREEN") &&
           !display.holds(netState, "_NET_WM_STATE_MAXIMIZED_VERT") &&
           !display.holds(netState, "_NET_WM_STATE_MAXIMIZED_HORZ");
}

// Notes whether the window ever told of a state other than the normal one.
class StateWatch : public QObject
{
public:
    explicit StateWatch(QWidget& window) : QObject(&window) { window.installEventFilter(this); }
    bool leftNormal = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowStateChange &&
            static_cast<QWidget*>(watched)->windowState() != Qt::WindowNoState)
            leftNormal = true;
        return false;
    }
};

enum class Target
{
    main,
    picker,
    about
};

// The main window on the test register, shown and managed by the window manager; and the
// picker open over it, or the about window beside it.
struct Windows
{
    explicit Windows(Target shown)
    {
        main.show();
        if (shown == Target::picker) {
            picker = std::make_unique<FP>(host.access(), child<QComboBox>(main, "cboRik"),
                                          child<QComboBox>(main, "cboN"), &main);
            picker->open();
        } else if (shown == Target::about) {
            about = std::make_unique<frmAbout>(AboutSettings{"https://example.org", "/bin/true"});
            about->show();
        }
    }
    QWidget& target()
    {
        if (picker)
            return *picker;
        return about ? static_cast<QWidget&>(*about) : main;
    }
    bool netState(QWidget& window, const char* state) const
    {
        const XServer& display = *session->display;
        return display.holds(display.property(handleOf(window), "_NET_WM_STATE"), state);
    }
    bool allMappedAndNormal()
    {
        return mappedAndNormal(main) && (!picker || mappedAndNormal(*picker)) &&
               (!about || mappedAndNormal(*about));
    }

    LinkHost host{TestRegister::engine()};
    test::MessageRecorder recorder;
    FReestNAK main{host.access(), recorder.seam()};
    std::unique_ptr<FP> picker;
    std::unique_ptr<frmAbout> about;
};

// The window's client area on the screen, as the X server has it.
QRect clientArea(QWidget& window)
{
    xcb_connection_t* connection = session->display->connection();
    const xcb_window_t handle = handleOf(window);
    auto* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, handle), nullptr);
    auto* origin = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, handle, session->display->root(), 0, 0),
        nullptr);
    QRect area;
    if (geometry && origin)
        area = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(origin);
    return area;
}

// How many X windows stand below `window`, at any depth.
int childWindows(xcb_window_t window)
{
    xcb_connection_t* connection = session->display->connection();
    auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!tree)
        return -1;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    int count = xcb_query_tree_children_length(tree);
    for (int child = 0, length = count; child < length; ++child)
        count += childWindows(children[child]);
    std::free(tree);
    return count;
}

bool nearlyEqual(QPoint a, QPoint b)
{
    return (a - b).manhattanLength() <= 2;
}

bool runTool(QStringList command, QWidget& window)
{
    const QString id = QString::number(handleOf(window));
    for (QString& argument : command)
        argument.replace("%1", id);
    QProcess tool;
    tool.start(command.takeFirst(), command);
    return tool.waitForFinished(kDeadlineMs) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

// Runs the tool, again every few seconds, until `seen` holds; false when the deadline passes.
bool sendUntil(const QStringList& command, QWidget& window, const std::function<bool()>& seen)
{
    constexpr int kRetryMs = 5000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!runTool(command, window))
            return false;
        if (QTest::qWaitFor(seen, kRetryMs))
            return true;
    }
    return false;
}

} // namespace

class TestWindowState : public QObject
{
    Q_OBJECT

private slots:
    void windowsComeBackToNormal_data()
    {
        QTest::addColumn<Target>("shown");
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<bool>("managerActs");
        const QStringList minimise = {NAKAZY_XDOTOOL, "windowminimize", "%1"};
        const QStringList fullScreen = {NAKAZY_WMCTRL, "-i", "-r", "%1", "-b", "add,fullscreen"};
        const QStringList maximise = {NAKAZY_WMCTRL, "-i", "-r",
                                      "%1",          "-b", "add,maximized_vert,maximized_horz"};
        for (const Target shown : {Target::main, Target::picker, Target::about}) {
            const char* window = shown == Target::main     ? "the main window"
                                 : shown == Target::picker ? "the picker"
                                                           : "the about window";
            QTest::addRow("%s minimised", window) << shown << minimise << true;
            // openbox makes no utility window (the about window) full screen either.
            QTest::addRow("%s made full screen", window)
                << shown << fullScreen << (shown != Target::about);
            // openbox maximises no window of a fixed size: it only must stay normal.
            QTest::addRow("%s maximised", window) << shown << maximise << false;
        }
    }

    void windowsComeBackToNormal()
    {
        QFETCH(Target, shown);
        QFETCH(QStringList, command);
        QFETCH(bool, managerActs);
        Windows windows(shown);
        QTRY_VERIFY_WITH_TIMEOUT(windows.allMappedAndNormal(), kDeadlineMs);
        const auto* watch = new StateWatch(windows.target());
        const auto* mainWatch = new StateWatch(windows.main);

        if (managerActs) {
            // The window manager's change reaches the program before it is undone. A request
            // that comes while openbox is still settling the new window may be dropped (seen on
            // a loaded machine): it goes again until the change is seen.
            QVERIFY(sendUntil(command, windows.target(),
                              [&] { return watch->leftNormal || mainWatch->leftNormal; }));
        } else {
            QVERIFY(runTool(command, windows.target()));
            // The window manager handles requests in order: once it has put the window above
            // the others, it has dealt with the request before.
            QVERIFY(
                runTool({NAKAZY_WMCTRL, "-i", "-r", "%1", "-b", "add,above"}, windows.target()));
            QTRY_VERIFY_WITH_TIMEOUT(windows.netState(windows.target(), "_NET_WM_STATE_ABOVE"),
                                     kDeadlineMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(windows.allMappedAndNormal(), kDeadlineMs);
        QCOMPARE(windows.main.size(), QSize(497, 295));
        if (windows.picker)
            QCOMPARE(windows.picker->size(), QSize(447, 390));
        if (windows.about)
            QCOMPARE(windows.about->size(), QSize(184, 174));
    }

    void hintsSurviveTheMapping_data()
    {
        QTest::addColumn<Target>("shown");
        QTest::newRow("the picker over the main window") << Target::picker;
        QTest::newRow("the about window") << Target::about;
    }

    void hintsSurviveTheMapping()
    {
        QFETCH(Target, shown);
        Windows windows(shown);
        QTRY_VERIFY_WITH_TIMEOUT(windows.allMappedAndNormal(), kDeadlineMs);
        const XServer& display = *session->display;
        for (QWidget* window : {static_cast<QWidget*>(&windows.main), &windows.target()}) {
            const xcb_window_t handle = handleOf(*window);
            // Functions: move and close; decorations: border, title and window menu.
            QCOMPARE(display.property(handle, "_MOTIF_WM_HINTS"),
                     (std::vector<std::uint32_t>{0x3, 0x24, 0x1a, 0, 0}));
            const std::vector<std::uint32_t> types =
                display.property(handle, "_NET_WM_WINDOW_TYPE");
            QVERIFY(!types.empty());
            // The about window is a tool window, which Qt names a utility window.
            QCOMPARE(types.front(),
                     display.atom(window == windows.about.get() ? "_NET_WM_WINDOW_TYPE_UTILITY"
                                                                : "_NET_WM_WINDOW_TYPE_DIALOG"));
            const std::vector<std::uint32_t> allowed =
                display.property(handle, "_NET_WM_ALLOWED_ACTIONS");
            QVERIFY(display.holds(allowed, "_NET_WM_ACTION_CLOSE"));
            for (const char* action : {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                       "_NET_WM_ACTION_MAXIMIZE_VERT"})
                QVERIFY2(!display.holds(allowed, action), action);
        }
        const std::vector<std::uint32_t> state =
            display.property(handleOf(windows.main), "_NET_WM_STATE");
        QVERIFY(display.holds(state, "_NET_WM_STATE_SKIP_TASKBAR"));
        QVERIFY(display.holds(state, "_NET_WM_STATE_SKIP_PAGER"));
    }

    // The controls are drawn into their window's X window: none has one of its own, also
    // once the picker, whose parent the main window is, has asked for its hints.
    void controlsHaveNoWindowsOfTheirOwn()
    {
        Windows windows(Target::picker);
        QTRY_VERIFY_WITH_TIMEOUT(windows.allMappedAndNormal(), kDeadlineMs);
        QCOMPARE(childWindows(handleOf(windows.main)), 0);
        QCOMPARE(childWindows(handleOf(*windows.picker)), 0);
        for (const QWidget* control : windows.main.findChildren<QWidget*>())
            QVERIFY2(!control->testAttribute(Qt::WA_NativeWindow),
                     qPrintable(control->objectName()));
        windows.picker->close();
        windows.picker.reset();
        QCOMPARE(childWindows(handleOf(windows.main)), 0);
    }

    // Client areas centred (their sizes are the client areas'), the window manager's frame
    // around them: the main window and the about window on the screen, the picker over the
    // main window.
    void clientAreasOpenCentred()
    {
        Windows windows(Target::picker);
        QTRY_VERIFY_WITH_TIMEOUT(windows.allMappedAndNormal(), kDeadlineMs);
        const std::vector<std::uint32_t> frame =
            session->display->property(handleOf(*windows.picker), "_NET_FRAME_EXTENTS");
        QVERIFY2(frame.size() == 4 && frame[2] > 0, "openbox puts a title bar above the picker");
        const QPoint screenCentre = QRect(0, 0, 1024, 768).center();
        QTRY_VERIFY_WITH_TIMEOUT(
            nearlyEqual(clientArea(*windows.picker).center(), clientArea(windows.main).center()),
            kDeadlineMs);
        QVERIFY2(nearlyEqual(clientArea(windows.main).center(), screenCentre),
                 qPrintable(QStringLiteral("main window at %1,%2")
                                .arg(clientArea(windows.main).x())
                                .arg(clientArea(windows.main).y())));

        frmAbout about(AboutSettings{"https://example.org", "/bin/true"});
        about.show();
        QTRY_VERIFY_WITH_TIMEOUT(mappedAndNormal(about), kDeadlineMs);
        QTRY_VERIFY_WITH_TIMEOUT(nearlyEqual(clientArea(about).center(), screenCentre),
                                 kDeadlineMs);
    }
};

int main(int argc, char** argv)
{
    TestRegister::start();
    Session running;
    try {
        std::string displayName;
        std::tie(running.xvfb, displayName) = startXvfb();
        setenv("DISPLAY", displayName.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        running.display = std::make_unique<XServer>();
        running.openbox = std::make_unique<ChildProcess>(
            std::vector<std::string>{NAKAZY_OPENBOX, "--sm-disable"});
        if (!running.display->awaitWindowManager(*running.openbox))
            throw std::runtime_error("openbox did not start");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "FAIL: %s\n", failure.what());
        return 1;
    }
    session = &running;
    int status = 0;
    {
        QApplication app(argc, argv);
        TestWindowState test;
        status = QTest::qExec(&test, argc, argv);
    }
    session = nullptr;
    return status;
}

#include "test_window_state.moc"
