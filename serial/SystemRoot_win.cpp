#include "serial/SystemRoot.h"

// Windows programs claim a COM port by opening it (the system lets one program in at a time); there are no UUCP
// lock files to honour.
const QStringList& TSystemRoot::LockFolders() const
{
    if (!m_lockFolders)
        m_lockFolders = QStringList();
    return *m_lockFolders;
}
