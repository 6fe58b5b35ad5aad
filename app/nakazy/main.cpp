// nakazy: the register of orders on the desktop. Opens the main window on the register
// that gtmgbldir names, or on the user's own register, made on first use.
#include "Arguments.h"
#include "QuitOnSignal.h"
#include "app/engine/OpenEngine.h"
#include "app/usage/Usage.h"
#include "log/Log.h"
#include "windows/FReestNAK.h"
#include "windows/LinkHost.h"
#include "windows/Pictures.h"
#include "wire/QtTexts.h"

#include <QApplication>
#include <iostream>

namespace {
constexpr const char* kProgram = "nakazy";

int usageError(const std::string& problem)
{
    std::cerr << nakazy::usageErrorText(kProgram, problem, nakazy::kDesktopUsageLine);
    return nakazy::kExitUsage;
}
} // namespace

int main(int argc, char** argv)
{
    nakazy::setLogProgram("nakazy");
    using Request = nakazy::DesktopArguments::Request;
    const nakazy::DesktopArguments arguments = nakazy::readDesktopArguments(argc, argv);
    switch (arguments.request) {
    case Request::Help:
        std::cout << nakazy::desktopHelpText();
        return 0;
    case Request::Version:
        std::cout << nakazy::versionLine(kProgram) << '\n';
        return 0;
    case Request::UsageError:
        return usageError(arguments.problem);
    case Request::Run:
        break;
    }

    QApplication app(argc, argv);
    // Qt has taken its own options; one it did not know as its own is not ours either.
    if (const QStringList left = QApplication::arguments(); left.size() > 1)
        return usageError("Невідомий параметр «" + left.at(1).toStdString() + "».");
    // The window class (StartupWMClass of the desktop entry), whatever the file is called. No
    // display name: Qt would add it to every window title.
    QApplication::setApplicationName(kProgram);
    QApplication::setWindowIcon(nakazy::registerIcon());
    nakazy::useUkrainianQtTexts(app);

    // GT.M installs its own signal handlers when it starts; ours come after them.
    nakazy::LinkHost linkHost(nakazy::openRegisterEngine());
    nakazy::QuitOnSignal quitOnSignal(&app);

    nakazy::FReestNAK window(linkHost.access());
    window.show();
    return QApplication::exec();
}
