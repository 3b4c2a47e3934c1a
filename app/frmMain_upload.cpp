// The upload that Start runs.
#include "app/frmMain.h"

void TForm1::btnStartClick(QObject* /*Sender*/) {}
void TForm1::Timer1Timer(QObject* /*Sender*/) {}
void TForm1::ComPortRxChar(TComPort* /*Sender*/, int /*Count*/)
{
    RxFlag = true;
}
