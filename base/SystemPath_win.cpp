// Where the user's folders are and what the current folder is, on Windows. Names there are UTF-16, which Qt keeps
// exactly: there are no odd bytes to carry.
#include "base/SystemPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace SystemPath {

QString Home()
{
    // %USERPROFILE%, as the system gives it.
    return QDir::fromNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
}

QString CurrentFolder()
{
    return QDir::currentPath();
}

QString Absolute(const QString& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(QDir::fromNativeSeparators(path)));
}

bool IsFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

QString Resolve(const QString& path)
{
    return path;
}

QStringList ProgramArguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
{
    // argv holds the arguments in the ANSI code page, which loses what it cannot show; Qt reads the UTF-16 line.
    return QCoreApplication::arguments().mid(1);
}

QString LocalFile(const QUrl& url)
{
    return url.toLocalFile();
}

} // namespace SystemPath
