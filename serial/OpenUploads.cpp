#include "serial/OpenUploads.h"

#include "serial/ComPort.h"
#include "serial/Protocol.h"

#include "base/Errors.h"
#include "base/SystemPath.h"
#include "base/WorkFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>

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

// How long a rewrite waits for another copy of the program to let go of the lock.
constexpr int LockWaitMs = 3000;
constexpr int LockStepMs = 10;

// What is at path when it is not a regular file, in words; empty for a regular file or nothing.
TText oddKind(const QString& path)
{
    return TWorkFile::KindAt(path);
}

// Makes the folder and the folders above it that are missing; the system's error number for the first that cannot
// be made (EROFS for a read-only home), 0 when all are there.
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

// Holds the lock file beside the state file while the state is read and rewritten. The lock file is opened only
// as a regular file (never through a link, never waiting on a pipe), and its lock is awaited a few seconds at most.
class TStateLock
{
public:
    explicit TStateLock(const QString& file) : m_path(file + QStringLiteral(".lock"))
    {
        const QString folder = QFileInfo(file).path();
        if (const int err = makeFolders(encoded(folder))) {
            m_problem = TText::Of(
                Message::StateFileNotWritten,
                {TText::Plain(file), TText::Of(Message::FolderNotMade, QStringList{folder, systemErrorText(err)})});
            return;
        }
        m_fd = ::open(encoded(m_path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            const int err = errno;
            const TText kind = oddKind(m_path);
            m_problem = kind.IsEmpty()
                            ? TText::Of(Message::StateFileNotWritten, QStringList{m_path, systemErrorText(err)})
                            : TText::Of(Message::StateFileIs, {TText::Plain(m_path), kind});
            return;
        }
        struct stat info = {};
        if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            m_problem = TText::Of(Message::StateFileIs, {TText::Plain(m_path), oddKind(m_path)});
            release();
            return;
        }
        QElapsedTimer waited;
        waited.start();
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() >= LockWaitMs) {
                m_problem = TText::Of(Message::StateLockBusy, QStringList{m_path});
                release();
                return;
            }
            ::usleep(LockStepMs * 1000);
        }
    }
    ~TStateLock() { release(); }
    TStateLock(const TStateLock&) = delete;
    TStateLock& operator=(const TStateLock&) = delete;

    bool Held() const { return m_fd >= 0; }
    const TText& Problem() const { return m_problem; }

private:
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    QString m_path;
    int m_fd = -1;
    TText m_problem;
};

// What keeps the state file from being read, naming it; empty when nothing does (a missing file counts as none).
TText readProblem(const QString& file, const struct stat& info)
{
    if (!S_ISREG(info.st_mode))
        return TText::Of(Message::StateFileIs, {TText::Plain(file), oddKind(file)});
    if (info.st_size > TOpenUploads::MaxFileBytes)
        return TText::Of(Message::StateFileTooLarge, QStringList{file, QString::number(info.st_size)});
    return {};
}

// The remembered devices. A file that is missing, or not read (see readProblem), counts as none. It is opened
// without waiting, and no more than its bound is read.
QMap<QString, int> readState(const QString& file)
{
    QMap<QString, int> state;
    const int fd = ::open(encoded(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return state;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !readProblem(file, info).IsEmpty()) {
        ::close(fd);
        return state;
    }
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
    for (const QByteArray& raw : content.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const int zeros = line.section(QLatin1Char(' '), 0, 0).toInt();
        const QString identity = line.section(QLatin1Char(' '), 1);
        if (zeros > 0 && zeros <= 2 && !identity.isEmpty())
            state[identity] = zeros;
    }
    return state;
}

// Writes the state to a new file that then takes the file's name; the system's error number, 0 when it is written.
int writeState(const QString& file, const QMap<QString, int>& state)
{
    QByteArray text;
    for (auto it = state.cbegin(); it != state.cend(); ++it)
        text += QByteArray::number(it.value()) + ' ' + it.key().toUtf8() + '\n';
    const QString temporary = file + QStringLiteral(".new");
    TWorkFile out;
    if (!out.Create(temporary, nullptr))
        return out.ErrorNumber();
    const bool written = out.Write(text.constData(), text.size()) && out.Sync();
    const int err = out.ErrorNumber();
    out.Close();
    // rename() replaces whatever has the name (a link, a named pipe) and never writes through it; a folder there
    // stays, and the rename fails.
    if (!written || ::rename(encoded(temporary).constData(), encoded(file).constData()) != 0) {
        const int renameErr = written ? errno : err;
        TWorkFile::Remove(temporary);
        return renameErr;
    }
    return 0;
}

} // namespace

TOpenUploads::TOpenUploads(QString file) : m_file(std::move(file)) {}

QString TOpenUploads::DefaultFile()
{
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
    const QString device = TPortNames::FollowLinks(devicePath);
    const QDir byId(root.Path(QStringLiteral("/dev/serial/by-id")));
    for (const QString& name : byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (QFileInfo(byId.filePath(name)).canonicalFilePath() == device)
            return QStringLiteral("/dev/serial/by-id/") + name;
    }
    return device;
}

int TOpenUploads::ZerosFor(const QString& identity) const
{
    if (m_file.isEmpty() || identity.isEmpty())
        return 0;
    return readState(m_file).value(identity, 0);
}

TText TOpenUploads::Remember(const QString& identity, int zeros) const
{
    if (m_file.isEmpty() || identity.isEmpty())
        return {};
    TStateLock lock(m_file);
    if (!lock.Held())
        return lock.Problem();
    // A file that is not read is replaced by the rewrite (a folder in its place stays, and is told).
    QMap<QString, int> state = readState(m_file);
    if (state.value(identity, 0) == zeros)
        return {};
    if (zeros > 0)
        state[identity] = qMin(zeros, 2);
    else
        state.remove(identity);
    if (const int err = writeState(m_file, state)) {
        const TText kind = oddKind(m_file);
        if (!kind.IsEmpty())
            return TText::Of(Message::StateFileIs, {TText::Plain(m_file), kind});
        return TText::Of(Message::StateFileNotWritten, QStringList{m_file, systemErrorText(err)});
    }
    return {};
}

TText TOpenUploads::Problem() const
{
    if (m_file.isEmpty())
        return {};
    struct stat info = {};
    if (::lstat(encoded(m_file).constData(), &info) == 0) {
        const TText problem = readProblem(m_file, info);
        if (!problem.IsEmpty())
            return problem;
    }
    const QString lock = m_file + QStringLiteral(".lock");
    if (::lstat(encoded(lock).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return TText::Of(Message::StateFileIs, {TText::Plain(lock), oddKind(lock)});
    return {};
}

int TOpenUploads::CloseOn(TComPort& port) const
{
    if (m_file.isEmpty() || !port.Connected())
        return 0;
    const QString identity = DeviceIdentity(port.DevicePath(), port.Names().Root());
    const int zeros = ZerosFor(identity);
    int written = 0;
    const char zero = Protocol::ZeroByte;
    while (written < zeros && port.WriteBytes(&zero, 1) == 1)
        ++written;
    if (zeros > 0) {
        const TText problem = Remember(identity, zeros - written);
        if (!problem.IsEmpty())
            qWarning("Ravelon - Uploader: %s", qPrintable(problem.In(Languages::English)));
    }
    return written;
}
