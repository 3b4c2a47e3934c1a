// The baseline of the start-up benchmark: a minimal Qt program that shows an empty window of the same size.
#include "bench/FirstPaint.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(321, 377);
    TQuitOnFirstPaint quit(&window);
    window.show();
    return application.exec();
}
