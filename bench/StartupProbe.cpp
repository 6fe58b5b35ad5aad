// Start-up of the main window, timed from outside by scripts/bench: the process ends as soon
// as the window has been painted for the first time, its years listed. The register is the
// one gtmgbldir names (scripts/bench: the benchmarks' register).
#include "FirstPaint.h"
#include "app/engine/OpenEngine.h"
#include "windows/FReestNAK.h"
#include "windows/LinkHost.h"

#include <QApplication>
#include <QComboBox>
#include <cstdio>

int main(int argc, char** argv)
{
    int years = 0;
    {
        QApplication app(argc, argv);
        nakazy::LinkHost linkHost(nakazy::openRegisterEngine());
        nakazy::FReestNAK window(linkHost.access());
        nakazy::bench::FirstPaint firstPaint;
        window.installEventFilter(&firstPaint);
        window.show();
        QApplication::exec();
        if (const auto* year = window.findChild<QComboBox*>(QStringLiteral("cboRik")))
            years = year->count();
    }
    if (years == 0) {
        std::fprintf(stderr, "nakazy-bench-startup: the window listed no years\n");
        return 1;
    }
    return 0;
}
