/*
 * Finds the root's UUCP lock folders on the first call and caches them in m_lockFolders, so later
 * calls reuse the list.
 */
#include "serial/SystemRoot.h"

#include <QFile>

#include <algorithm>
#include <sys/stat.h>
#include <utility>
#include <vector>

const QStringList& TSystemRoot::LockFolders() const
{
    if (m_lockFolders)
        return *m_lockFolders;
    QStringList result;
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (const char* folder : {"/run/lock", "/var/lock"}) {
        const QString path = Path(QLatin1String(folder));
        struct stat info = {};
        // stat follows links, so a missing path or one that is not a folder is skipped.
        if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        // Telling folders apart by device and inode lists /var/lock once, as /run/lock, when it
        // links there.
        const std::pair<dev_t, ino_t> id{info.st_dev, info.st_ino};
        if (std::find(seen.begin(), seen.end(), id) != seen.end())
            continue;
        seen.push_back(id);
        result << path;
    }
    m_lockFolders = result;
    return *m_lockFolders;
}
