// nakazy: the register of orders on the desktop. Opens the main window on the register
// that gtmgbldir names, or on the user's own register, made on first use.
#include "FCacheServer.h"
#include "FReestNAK.h"
#include "Pictures.h"
#include "QuitOnSignal.h"
#include "ServerLink.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("nakazy");
    QApplication::setWindowIcon(nakazy::registerIcon());

    // GT.M installs its own signal handlers when it starts; ours come after them.
    const auto engine = nakazy::defaultEngine();
    QuitOnSignal quitOnSignal(&app);

    int status = 0;
    {
        FReestNAK window;
        window.show();
        status = QApplication::exec();
    }
    FCacheServer::unload();
    return status;
}
