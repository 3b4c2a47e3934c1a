#include "app/Application.h"
#include "app/MessageFilter.h"
#include "app/frmMain.h"
#include "base/Interrupt.h"

int main(int argc, char** argv)
{
    InstallMessageFilter();
    TApplication application(argc, argv);
    TApplication::Initialize();
    TInterrupt::IgnoreClosedOutput();
    // SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, a closed terminal) end the program as closing the window
    // does; a second one ends it at once.
    TInterrupt interrupt;
    TForm1 Form1(TFormEnvironment::FromApplication());
    QObject::connect(&interrupt, &TInterrupt::Interrupted, &Form1,
                     [&] { TApplication::Guarded([&] { Form1.EndOnSignal(); }); });
    Form1.show();
    return application.exec();
}
