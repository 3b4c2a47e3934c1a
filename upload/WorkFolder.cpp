#include "upload/WorkFolder.h"

#include "serial/PortHolders.h"

#include "base/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// A folder that belongs to this user and that nobody else may enter.
bool isPrivateFolder(const QString& path)
{
    struct stat info = {};
    return ::lstat(encoded(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0;
}

// Removes a work folder: its entries (files and links themselves, never what a link points to), then the folder.
void removeFolder(const QString& folder)
{
    const QByteArray name = encoded(folder);
    if (DIR* dir = ::opendir(name.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
        ::closedir(dir);
    }
    ::rmdir(name.constData());
}

// The process that made the folder "run-<pid>-XXXXXX" has ended. A process number in use again by another
// process keeps the folder: it is removed at a later start.
bool leftBehind(const QString& name)
{
    bool ok = false;
    const pid_t pid = pid_t(name.section(QLatin1Char('-'), 1, 1).toLongLong(&ok));
    return ok && pid > 0 && !PortHolders::ProcessAlive(pid);
}

void removeLeftovers(const QString& root)
{
    const QDir dir(root);
    for (const QString& name : dir.entryList({QStringLiteral("run-*")}, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden)) {
        const QString folder = dir.filePath(name);
        if (isPrivateFolder(folder) && leftBehind(name))
            removeFolder(folder);
    }
}

QString absoluteFromEnvironment(const char* variable)
{
    const QString value = qEnvironmentVariable(variable);
    return value.startsWith(QLatin1Char('/')) ? value : QString();
}

} // namespace

QString TWorkFolder::DefaultRoot()
{
    const QString runtime = absoluteFromEnvironment("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        struct stat info = {};
        if (::stat(encoded(runtime).constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 077) == 0)
            return QDir(runtime).filePath(QStringLiteral("ravelon-uploader"));
    }
    QString cache = absoluteFromEnvironment("XDG_CACHE_HOME");
    if (cache.isEmpty())
        cache = QDir(QDir::homePath()).filePath(QStringLiteral(".cache"));
    return QDir(cache).filePath(QStringLiteral("ravelon-uploader"));
}

TWorkFolder::TWorkFolder(const QString& root) : m_root(QDir::cleanPath(QDir(root).absolutePath()))
{
    const QByteArray rootName = encoded(m_root);
    QDir().mkpath(QFileInfo(m_root).path());
    // Another run that ends removes the root when it is empty: a root that goes between its making and the
    // folder's is made again.
    for (int attempt = 0;; ++attempt) {
        if (::mkdir(rootName.constData(), 0700) != 0 && errno != EEXIST)
            throw Exception(Languages::Message::WorkFolderFailed, {m_root, systemErrorText(errno)});
        struct stat info = {};
        if (::lstat(rootName.constData(), &info) != 0) {
            if (errno == ENOENT && attempt < 3)
                continue;
            throw Exception(Languages::Message::WorkFolderFailed, {m_root, systemErrorText(errno)});
        }
        // The root is this user's own folder and nobody else's: not a link, not someone else's folder. A folder of
        // this user that others may enter is closed to them.
        if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
            throw Exception(Languages::Message::WorkFolderNotPrivate, {m_root});
        if ((info.st_mode & 077) != 0 && ::chmod(rootName.constData(), 0700) != 0)
            throw Exception(Languages::Message::WorkFolderNotPrivate, {m_root});

        removeLeftovers(m_root);

        QByteArray pattern = encoded(QStringLiteral("%1/run-%2-XXXXXX").arg(m_root).arg(::getpid()));
        if (::mkdtemp(pattern.data())) {
            m_path = QFile::decodeName(pattern) + QLatin1Char('/');
            return;
        }
        if (errno != ENOENT || attempt >= 3)
            throw Exception(Languages::Message::WorkFolderFailed, {m_root, systemErrorText(errno)});
    }
}

TWorkFolder::~TWorkFolder()
{
    removeFolder(m_path.chopped(1));
    // The root goes too when no other run uses it: nothing of the program stays behind.
    ::rmdir(encoded(m_root).constData());
}

bool TWorkFolder::Contains(const QString& root, const QString& file)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    QString canonicalFile = QFileInfo(file).canonicalFilePath();
    if (canonicalFile.isEmpty())
        canonicalFile = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    return !canonicalRoot.isEmpty() && canonicalFile.startsWith(canonicalRoot + QLatin1Char('/'));
}
