#include "app/DialogState.h"

#include <QSettings>

// Qt's file dialog keeps its state in QSettings(QSettings::UserScope, "QtProject"), which on Windows is the registry
// (HKEY_CURRENT_USER\Software\QtProject): the registry cannot be moved elsewhere, so the dialog's folders browsed are
// kept there, as every Qt program on Windows keeps them. The files of the ini format are sent where none can be
// made (below the NUL device), so that no other QSettings leaves a file.
void KeepDialogStateOffDisk()
{
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("NUL/none"));
}
