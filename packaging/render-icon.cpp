// render-icon FOLDER SIZE...: writes the program's icon, drawn as the main window draws it,
// as FOLDER/SIZExSIZE/apps/nakazy.png for each SIZE (the hicolor theme's layout). A build step.
#include "windows/Pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: render-icon FOLDER SIZE...\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int k = 2; k < argc; ++k) {
        const int size = std::stoi(argv[k]);
        const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        const QString file = apps + QStringLiteral("/nakazy.png");
        if (!QDir().mkpath(apps) || !nakazy::registerPageImage(size).save(file)) {
            std::fprintf(stderr, "render-icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
