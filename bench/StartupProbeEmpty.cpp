// The yardstick for the main window's start-up: an empty Qt window of the main window's size,
// timed from outside by scripts/bench, the process ending at the window's first paint.
#include "FirstPaint.h"
#include "windows/Twips.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(nakazy::twips(7455), nakazy::twips(4425)); // FReestNAK's size
    nakazy::bench::FirstPaint firstPaint;
    window.installEventFilter(&firstPaint);
    window.show();
    return QApplication::exec();
}
