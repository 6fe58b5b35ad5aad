// nakazy: the register of orders on the desktop. Opens the main window on the register
// that gtmgbldir names, or on the user's own register, made on first use.
#include "FReestNAK.h"
#include "LinkHost.h"
#include "OpenEngine.h"
#include "Pictures.h"
#include "QuitOnSignal.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("nakazy");
    QApplication::setWindowIcon(nakazy::registerIcon());

    // GT.M installs its own signal handlers when it starts; ours come after them.
    nakazy::LinkHost linkHost(nakazy::openRegisterEngine());
    nakazy::QuitOnSignal quitOnSignal(&app);

    nakazy::FReestNAK window(linkHost.access());
    window.show();
    return QApplication::exec();
}
