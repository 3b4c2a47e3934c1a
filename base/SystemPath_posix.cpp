// Where the user's folders are and what the current folder is, on POSIX systems.
#include "base/SystemPath.h"

#include <QDir>
#include <QUrl>

#include <cerrno>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace SystemPath {

QString Home()
{
    const QByteArray home = qgetenv("HOME");
    if (home.startsWith('/'))
        return FromBytes(home);
    // The password database's word for this user (a service started without HOME, su without -l).
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry = {};
    passwd* found = nullptr;
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < 1 << 20)
        buffer.resize(buffer.size() * 2);
    if (found && found->pw_dir && found->pw_dir[0] == '/')
        return FromBytes(QByteArray(found->pw_dir));
    return {};
}

QString CurrentFolder()
{
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return FromBytes(QByteArray(buffer.data()));
        if (errno != ERANGE || buffer.size() >= 1 << 20)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

QString Absolute(const QString& path)
{
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    const QString current = CurrentFolder();
    return QDir::cleanPath(current + QLatin1Char('/') + path);
}

bool IsFile(const QString& path)
{
    struct stat info = {};
    return ::stat(Bytes(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

QString Resolve(const QString& path)
{
    struct stat info = {};
    if (!path.startsWith(QLatin1Char('/')) || ::lstat(Bytes(path).constData(), &info) == 0)
        return path;
    QString found;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QString next = found + QLatin1Char('/') + part;
        if (::lstat(Bytes(next).constData(), &info) != 0) {
            // The entries of the folder, as Qt shows names (invalid bytes as U+FFFD), against the part.
            DIR* dir = ::opendir(found.isEmpty() ? "/" : Bytes(found).constData());
            if (!dir)
                return path;
            QString match;
            int matches = 0;
            while (const dirent* entry = ::readdir(dir)) {
                const QByteArray name(entry->d_name);
                if (QString::fromUtf8(name) == part) {
                    match = FromBytes(name);
                    ++matches;
                }
            }
            ::closedir(dir);
            if (matches != 1)
                return path;
            next = found + QLatin1Char('/') + match;
        }
        found = next;
    }
    return found;
}

QStringList ProgramArguments(int argc, char** argv)
{
    // A file name that is not UTF-8 keeps every byte (Qt's own list would turn them into U+FFFD).
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << FromBytes(QByteArray(argv[i]));
    return arguments;
}

QString LocalFile(const QUrl& url)
{
    // A file manager gives a file's name as the percent-encoded bytes it has: they are taken as bytes, so that a
    // name that is not UTF-8 stays the file it names.
    return FromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

} // namespace SystemPath
