// The picker's title bar on X11: its caption is empty, and the window system must not be
// given the program's name in its place. Runs on an Xvfb server of its own, started on a
// free display before Qt connects and ended by its PID.
#include "serverlink/ServerLink.h"
#include "tests/support/TestRegister.h"
#include "windows/FP.h"
#include "windows/TitleBar.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

extern char** environ;

namespace {

// An X server for this process: started with -displayfd, which writes the display number it
// chose once it accepts connections.
class XServer
{
public:
    XServer()
    {
        int ready[2];
        if (pipe(ready) != 0)
            throw std::runtime_error("pipe failed");
        const std::string fd = std::to_string(ready[1]);
        const char* argv[] = {NAKAZY_XVFB, "-displayfd", fd.c_str(),   "-nolisten", "tcp",
                              "-screen",   "0",          "800x600x24", nullptr};
        if (posix_spawn(&pid_, NAKAZY_XVFB, nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0)
            throw std::runtime_error("cannot start Xvfb");
        close(ready[1]);
        std::string number;
        char c = 0;
        while (read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (number.empty())
            throw std::runtime_error("Xvfb named no display");
        display_ = ":" + number;
    }
    ~XServer()
    {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = 0;
    std::string display_;
};

xcb_connection_t* connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t atom(const char* name)
{
    auto cookie = xcb_intern_atom(connection(), 0, static_cast<uint16_t>(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection(), cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return found;
}

// A text property of the window as the window manager reads it.
QByteArray textProperty(const QWidget& window, xcb_atom_t name)
{
    const auto cookie = xcb_get_property(connection(), 0, static_cast<xcb_window_t>(window.winId()),
                                         name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection(), cookie, nullptr);
    QByteArray value;
    if (reply)
        value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    free(reply);
    return value;
}

QByteArray netWmName(const QWidget& window)
{
    return textProperty(window, atom("_NET_WM_NAME"));
}

} // namespace

class TestPickerTitle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        yearBox_.setEditable(true);
        numberBox_.setEditable(true);
    }

    // What the picker guards against: Qt names an untitled window after the program.
    void qtAloneNamesAnUntitledWindowAfterTheProgram()
    {
        QDialog plain;
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        QTRY_COMPARE(netWmName(plain), QByteArray("nakazy"));
    }

    void thePickersTitleBarStaysBlank()
    {
        nakazy::FP picker(link(), &yearBox_, &numberBox_, nullptr);
        QCOMPARE(picker.windowTitle(), QString());
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        const QByteArray blank(nakazy::kBlankTitle);
        QTRY_COMPARE(netWmName(picker), blank);
        QCOMPARE(textProperty(picker, XCB_ATOM_WM_NAME), blank);
        QCOMPARE(textProperty(picker, atom("_NET_WM_ICON_NAME")), blank);

        // Qt writes its own title again on each of these.
        picker.hide();
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QTRY_COMPARE(netWmName(picker), blank);
        picker.setWindowTitle(QString());
        QTRY_COMPARE(netWmName(picker), blank);
        QCoreApplication::processEvents();
        QCOMPARE(netWmName(picker), blank);
    }

private:
    static nakazy::LinkAccess link()
    {
        static nakazy::ServerLink link(nakazy::test::TestRegister::engine());
        return []() -> nakazy::ServerLink& { return link; };
    }

    QComboBox yearBox_;
    QComboBox numberBox_;
};

int main(int argc, char** argv)
{
    const XServer server;
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication application(argc, argv);
    QApplication::setApplicationName("nakazy");
    TestPickerTitle test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_picker_title.moc"
