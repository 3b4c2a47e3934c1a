#include "app/DialogState.h"

#include <QSettings>

// Qt's file dialog keeps the folders browsed, the sidebar, the view and the header of its list in the user's
// QtProject.conf (the "FileDialog" group of QSettings(QSettings::UserScope, "QtProject")): read when a dialog is
// made, written when one is destroyed. The program stores nothing between runs, so that file is looked for where
// none can ever be: in /dev/null, which is no folder. The dialog then reads no earlier state, and writing its
// state fails before any file, lock file or folder is made. This holds for the whole program, whose own code
// uses no QSettings; Qt's other dialogs keep their state in the same file.
void KeepDialogStateOffDisk()
{
    const QString nowhere = QStringLiteral("/dev/null");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
}
