/*
 * Keeps the open-uploads state on POSIX systems: where its file lives, which name stands for a
 * device, and how the file is locked, read and replaced. A rewrite holds a TStateLock, an flock on
 * the ".lock" file beside the state file, while it reads and calls Replace, which writes a ".new"
 * file and renames it over the state file. Every open uses O_NOFOLLOW and O_NONBLOCK, so a link is
 * not followed and a named pipe is not waited on. Read and Problem judge the file through the same
 * readProblem, so what Read refuses for its kind or size is what Problem names.
 */
#include "serial/OpenUploads.h"

#include "serial/OpenUploadsFile.h"
#include "serial/PortNames.h"

#include "base/Errors.h"
#include "base/SystemPath.h"
#include "base/WorkFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Languages::Message;

QByteArray encoded(const QString& path)
{
    return SystemPath::Bytes(path);
}

// What is at path when it is not a regular file, in words; empty for a regular file or nothing.
TText oddKind(const QString& path)
{
    return TWorkFile::KindAt(path);
}

// Makes the folder and the folders above it that are missing; the system's error number for the first that cannot
// be made (EROFS for a read-only home), 0 when all are there.
int makeFolders(const QByteArray& folder)
{
    // Each prefix ending before a slash is made in turn, and the whole folder last; the search
    // starts past the first byte so the root's slash is no split. For "/a/b" it makes "/a", then
    // "/a/b", then returns 0.
    for (qsizetype slash = folder.indexOf('/', 1);; slash = folder.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? folder : folder.left(slash);
        // Another error still passes when a folder is already there; errno is kept before stat
        // overwrites it.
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

// What keeps the state file from being read, naming it; empty when nothing does (a missing file counts as none).
TText readProblem(const QString& file, const struct stat& info)
{
    // In Read the info comes from fstat of the opened file, in Problem from lstat, so Problem also
    // names a link at the path.
    if (!S_ISREG(info.st_mode))
        return TText::Of(Message::StateFileIs, {TText::Plain(file), oddKind(file)});
    if (info.st_size > TOpenUploads::MaxFileBytes)
        return TText::Of(Message::StateFileTooLarge, QStringList{file, QString::number(info.st_size)});
    return {};
}

} // namespace

namespace OpenUploadsFile {

TStateLock::TStateLock(const QString& file) : m_path(file + QStringLiteral(".lock"))
{
    const QString folder = QFileInfo(file).path();
    if (const int err = makeFolders(encoded(folder))) {
        m_problem = TText::Of(
            Message::StateFileNotWritten,
            {TText::Plain(file), TText::Of(Message::FolderNotMade, QStringList{folder, systemErrorText(err)})});
        return;
    }
    // O_NOFOLLOW refuses a link at the lock's path, O_NONBLOCK keeps open from hanging on a named
    // pipe, and O_CREAT with 0600 makes the lock file for this user only.
    const int fd = ::open(encoded(m_path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        const TText kind = oddKind(m_path);
        m_problem = kind.IsEmpty() ? TText::Of(Message::StateFileNotWritten, QStringList{m_path, systemErrorText(err)})
                                   : TText::Of(Message::StateFileIs, {TText::Plain(m_path), kind});
        return;
    }
    // Stored before the check below, so that release closes it.
    m_handle = fd;
    struct stat info = {};
    // open can succeed on a pipe or a device, so the opened file itself must be a regular one.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        m_problem = TText::Of(Message::StateFileIs, {TText::Plain(m_path), oddKind(m_path)});
        release();
        return;
    }
    QElapsedTimer waited;
    waited.start();
    // The lock is tried without blocking every 10 ms until 3000 ms pass, about 300 tries; EINTR is
    // retried like a busy lock, and any other error ends at once. The lock lasts until the
    // descriptor is closed.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() >= LockWaitMs) {
            m_problem = TText::Of(Message::StateLockBusy, QStringList{m_path});
            release();
            return;
        }
        ::usleep(LockStepMs * 1000);
    }
}

TStateLock::~TStateLock()
{
    release();
}

// The handle is put back at -1, so the destructor after a failed constructor closes nothing twice.
void TStateLock::release()
{
    if (m_handle != -1)
        ::close(int(m_handle));
    m_handle = -1;
}

QByteArray Read(const QString& file)
{
    // A missing file, a link or any open error gives an empty result.
    const int fd = ::open(encoded(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !readProblem(file, info).IsEmpty()) {
        ::close(fd);
        return {};
    }
    // The buffer is the bound itself, so no more than MaxFileBytes are read even when the file
    // grew after fstat; it is then cut to what was read. A read error ends the loop with what came
    // before.
    QByteArray content(TOpenUploads::MaxFileBytes, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < content.size()) {
        const ssize_t n = ::read(fd, content.data() + got, size_t(content.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    content.truncate(got);
    return content;
}

QString Replace(const QString& file, const QByteArray& text)
{
    // The new file is made in the state file's own folder and synced before the rename, so the
    // name only ever leads to whole content; on any failure it is removed.
    const QString temporary = file + QStringLiteral(".new");
    TWorkFile out;
    if (!out.Create(temporary, nullptr))
        return out.ErrorText();
    const bool written = out.Write(text.constData(), text.size()) && out.Sync();
    const QString writeError = out.ErrorText();
    out.Close();
    if (!written) {
        TWorkFile::Remove(temporary);
        return writeError;
    }
    // rename() replaces whatever has the name (a link, a named pipe) and never writes through it; a folder there
    // stays, and the rename fails.
    if (::rename(encoded(temporary).constData(), encoded(file).constData()) != 0) {
        const int err = errno;
        TWorkFile::Remove(temporary);
        return systemErrorText(err);
    }
    return {};
}

} // namespace OpenUploadsFile

QString TOpenUploads::DefaultFile()
{
    // XDG_STATE_HOME counts only as an absolute path; an empty or relative one falls back to the
    // home's .local/state, and no home gives an empty name.
    QString state = SystemPath::FromBytes(qgetenv("XDG_STATE_HOME"));
    if (!state.startsWith(QLatin1Char('/'))) {
        const QString home = SystemPath::Home();
        if (home.isEmpty())
            return {};
        state = QDir(home).filePath(QStringLiteral(".local/state"));
    }
    return QDir(state).filePath(QStringLiteral("ravelon-uploader/open-uploads"));
}

QString TOpenUploads::DeviceIdentity(const QString& devicePath, const TSystemRoot& root)
{
    // Each by-id entry is resolved and compared with what the port resolves to. The name returned
    // is the plain /dev/serial/by-id path, not the one under root; with no match, the resolved
    // device file is the identity.
    const QString device = TPortNames::FollowLinks(devicePath);
    const QDir byId(root.Path(QStringLiteral("/dev/serial/by-id")));
    for (const QString& name : byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (QFileInfo(byId.filePath(name)).canonicalFilePath() == device)
            return QStringLiteral("/dev/serial/by-id/") + name;
    }
    return device;
}

TText TOpenUploads::Problem() const
{
    if (m_file.isEmpty())
        return {};
    struct stat info = {};
    // lstat does not follow a link, so a link at the path is named rather than judged by its
    // target; a missing file is no problem.
    if (::lstat(encoded(m_file).constData(), &info) == 0) {
        const TText problem = readProblem(m_file, info);
        if (!problem.IsEmpty())
            return problem;
    }
    const QString lock = m_file + QStringLiteral(".lock");
    // A missing lock is no problem; only something there that is not a regular file is named.
    if (::lstat(encoded(lock).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return TText::Of(Message::StateFileIs, {TText::Plain(lock), oddKind(lock)});
    return {};
}
