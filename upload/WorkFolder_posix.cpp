#include "upload/WorkFolder.h"

#include "base/Errors.h"
#include "base/SystemPath.h"

#include <QDir>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray bytes(const QString& path)
{
    return SystemPath::Bytes(path);
}

// Makes the folder and the folders above it that are missing (the new ones private). The system's error number
// for the first one that cannot be made (EROFS for a read-only home, EACCES ...), 0 when all are there.
int makeFolders(const QByteArray& folder)
{
    for (qsizetype slash = folder.indexOf('/', 1);; slash = folder.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? folder : folder.left(slash);
        if (!part.isEmpty() && ::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) {
            const int err = errno;
            struct stat info = {};
            if (::stat(part.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
                return err;
        }
        if (slash < 0)
            return 0;
    }
}

// The folder at path, opened and locked for this process: a work folder of this user that nobody else may enter,
// whose lock no running copy holds, still under its name. -1 otherwise.
int lockFolder(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat held = {}, named = {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 || ::lstat(path.constData(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino || held.st_uid != ::geteuid() ||
        (held.st_mode & 077) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes what is in the locked folder (files and links themselves, never what a link leads to; an empty folder
// planted there too), then the folder's name.
void removeFolder(int fd, const QByteArray& path)
{
    const int listing = ::dup(fd);
    if (listing >= 0) {
        if (DIR* dir = ::fdopendir(listing)) {
            while (const dirent* entry = ::readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                    continue;
                if (::unlinkat(fd, entry->d_name, 0) != 0 && errno == EISDIR)
                    ::unlinkat(fd, entry->d_name, AT_REMOVEDIR);
            }
            ::closedir(dir);
        } else {
            ::close(listing);
        }
    }
    ::rmdir(path.constData());
}

// Removes the folders under root that a run left behind; how many.
int removeLeftoversIn(const QByteArray& root)
{
    int removed = 0;
    DIR* dir = ::opendir(root.constData());
    if (!dir)
        return 0;
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, "run-", 4) == 0)
            names << QByteArray(entry->d_name);
    }
    ::closedir(dir);
    for (const QByteArray& name : std::as_const(names)) {
        const QByteArray path = root + '/' + name;
        const int fd = lockFolder(path);
        if (fd < 0)
            continue; // a run holds it, or it is not a work folder of this user
        removeFolder(fd, path);
        ::close(fd);
        ++removed;
    }
    return removed;
}

QString absoluteFromEnvironment(const char* variable)
{
    const QString value = SystemPath::FromBytes(qgetenv(variable));
    return value.startsWith(QLatin1Char('/')) ? value : QString();
}

// The path with every link resolved, when it exists; else the path made absolute.
QString resolved(const QString& path)
{
    const QString absolute = SystemPath::Absolute(path);
    char buffer[PATH_MAX];
    if (::realpath(bytes(absolute).constData(), buffer))
        return SystemPath::FromBytes(QByteArray(buffer));
    return absolute;
}

// Whether the file lies in a work folder of a copy of the program, wherever that copy keeps its work folders.
bool inWorkFolderOfAnyCopy(const QString& file)
{
    static const QRegularExpression runFolder(QStringLiteral("^run-[0-9]+-[^/]+$"));
    const QStringList parts = file.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.size() >= 3 && runFolder.match(parts.at(parts.size() - 2)).hasMatch() &&
           parts.at(parts.size() - 3) == QLatin1String("ravelon-uploader");
}

} // namespace

QString TWorkFolder::DefaultRoot()
{
    const QString runtime = absoluteFromEnvironment("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        struct stat info = {};
        if (::stat(bytes(runtime).constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 077) == 0)
            return QDir(runtime).filePath(QStringLiteral("ravelon-uploader"));
    }
    QString cache = absoluteFromEnvironment("XDG_CACHE_HOME");
    if (cache.isEmpty()) {
        const QString home = SystemPath::Home();
        if (home.isEmpty())
            return {};
        cache = QDir(home).filePath(QStringLiteral(".cache"));
    }
    return QDir(cache).filePath(QStringLiteral("ravelon-uploader"));
}

TWorkFolder::TWorkFolder(const QString& root) : m_root(root.isEmpty() ? QString() : SystemPath::Absolute(root))
{
    using Languages::Message;
    if (m_root.isEmpty())
        throw Exception(Message::WorkFolderFailed, {root, systemErrorText(ENOENT)});
    const QByteArray rootName = bytes(m_root);
    if (const int err = makeFolders(bytes(QDir::cleanPath(m_root + QStringLiteral("/..")))))
        throw Exception(Message::WorkFolderFailed, {m_root, systemErrorText(err)});
    // Another run that ends removes the root when it is empty, and a folder just made may be taken by a copy that
    // clears what it takes for left behind: either is made again.
    for (int attempt = 0;; ++attempt) {
        if (::mkdir(rootName.constData(), 0700) != 0 && errno != EEXIST)
            throw Exception(Message::WorkFolderFailed, {m_root, systemErrorText(errno)});
        struct stat info = {};
        if (::lstat(rootName.constData(), &info) != 0) {
            if (errno == ENOENT && attempt < 5)
                continue;
            throw Exception(Message::WorkFolderFailed, {m_root, systemErrorText(errno)});
        }
        // The root is this user's own folder and nobody else's: not a link, not someone else's folder. A folder of
        // this user that others may enter is closed to them.
        if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
            throw Exception(Message::WorkFolderNotPrivate, {m_root});
        if ((info.st_mode & 077) != 0 && ::chmod(rootName.constData(), 0700) != 0)
            throw Exception(Message::WorkFolderNotPrivate, {m_root});

        removeLeftoversIn(rootName);

        QByteArray pattern = bytes(QStringLiteral("%1/run-%2-XXXXXX").arg(m_root).arg(::getpid()));
        if (!::mkdtemp(pattern.data())) {
            if (errno == ENOENT && attempt < 5)
                continue;
            throw Exception(Message::WorkFolderFailed, {m_root, systemErrorText(errno)});
        }
        m_lock = lockFolder(pattern);
        if (m_lock >= 0) {
            m_path = SystemPath::FromBytes(pattern) + QLatin1Char('/');
            return;
        }
        if (attempt >= 5)
            throw Exception(Message::WorkFolderFailed, {m_root, systemErrorText(EBUSY)});
    }
}

TWorkFolder::~TWorkFolder()
{
    removeFolder(m_lock, bytes(m_path.chopped(1)));
    ::close(m_lock);
    // The root goes too when no other run uses it: nothing of the program stays behind.
    ::rmdir(bytes(m_root).constData());
}

int TWorkFolder::RemoveLeftovers(const QString& root)
{
    if (root.isEmpty())
        return 0;
    const QByteArray rootName = bytes(root);
    struct stat info = {};
    if (::lstat(rootName.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return 0;
    const int removed = removeLeftoversIn(rootName);
    ::rmdir(rootName.constData());
    return removed;
}

bool TWorkFolder::Contains(const QString& root, const QString& file)
{
    const QString canonicalFile = resolved(file);
    if (inWorkFolderOfAnyCopy(canonicalFile) || inWorkFolderOfAnyCopy(SystemPath::Absolute(file)))
        return true;
    const QString canonicalRoot = resolved(root);
    return !root.isEmpty() && canonicalFile.startsWith(canonicalRoot + QLatin1Char('/'));
}
