// Port enumeration when the window is shown, and device detection on Timer2.
#include "app/frmMain.h"

#include <QComboBox>

void TForm1::FormShow(QObject* /*Sender*/)
{
    cbPort->clear();
    cbPort->setEditText(QString());
}

void TForm1::Timer2Timer(QObject* /*Sender*/) {}
