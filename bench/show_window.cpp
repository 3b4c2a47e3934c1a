// The program's own start (app/main.cpp) that ends at the window's first paint, for the start-up benchmark.
#include "app/Application.h"
#include "app/frmMain.h"
#include "bench/FirstPaint.h"

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    TApplication::Initialize();
    TForm1 Form1(TFormEnvironment::FromApplication());
    TQuitOnFirstPaint quit(&Form1);
    Form1.show();
    return application.exec();
}
