#include "app/Application.h"
#include "app/MessageFilter.h"
#include "app/frmMain.h"

int main(int argc, char** argv)
{
    InstallMessageFilter();
    TApplication application(argc, argv);
    TApplication::Initialize();
    TForm1 Form1(TFormEnvironment::FromApplication());
    Form1.show();
    return application.exec();
}
