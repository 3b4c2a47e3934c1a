#include "serial/UucpLock.h"

#include "serial/PortNames.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes "<pid, ten characters>\n" into a fresh private file in folder; its path, or empty when the folder
// takes no file from this user. Ports opened at the same time in several threads each get a file of their own.
QString writeTemporary(const QString& folder)
{
    static std::atomic<int> serial{0};
    const QString path = folder + QStringLiteral("/LTMP.%1.%2").arg(::getpid()).arg(++serial);
    const QByteArray file = QFile::encodeName(path);
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            ::unlink(file.constData()); // left by an earlier process with this number
        else if (fd < 0)
            return {};
    }
    if (fd < 0)
        return {};
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%10d\n", int(::getpid()));
    const bool written = ::fchmod(fd, 0644) == 0 && ::write(fd, text, size_t(length)) == length;
    if (::close(fd) != 0 || !written) {
        ::unlink(file.constData());
        return {};
    }
    return path;
}

} // namespace

namespace UucpLock {

QString LockName(const QString& devicePath)
{
    const QString device = TPortNames::FollowLinks(devicePath);
    return QStringLiteral("LCK..") + device.mid(device.lastIndexOf(QLatin1Char('/')) + 1);
}

TLockFile Read(const QString& file)
{
    TLockFile lock;
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A lock that is there but cannot be read is taken at its word: nobody can tell whose it is.
        lock.State = errno == ENOENT ? TState::Free : TState::Held;
        lock.Error = errno == ENOENT ? 0 : errno;
        return lock;
    }
    char buffer[64];
    ssize_t size = 0;
    do
        size = ::read(fd, buffer, sizeof buffer);
    while (size < 0 && errno == EINTR);
    const int readError = size < 0 ? errno : 0;
    ::close(fd);
    if (size < 0) {
        lock.State = TState::Held;
        lock.Error = readError;
        return lock;
    }
    const QByteArray content(buffer, size);
    qint64 pid = 0;
    bool text = true;
    for (char c : content) {
        if (!(c >= '0' && c <= '9') && c != ' ' && c != '\n' && c != '\t')
            text = false;
    }
    if (size == qsizetype(sizeof(int)) && !text) {
        // The binary form of older programs: the process number as a native int.
        int binary = 0;
        std::memcpy(&binary, buffer, sizeof binary);
        pid = binary;
    } else {
        // The process number first; some programs add their name and user after it ("      4242 minicom ann").
        bool ok = false;
        pid = content.simplified().split(' ').value(0).toLongLong(&ok);
        if (!ok)
            pid = 0;
    }
    lock.Pid = pid;
    if (pid > 0 && pid == ::getpid())
        lock.State = TState::Own;
    else if (PortHolders::ProcessAlive(pid))
        lock.State = TState::Held;
    else
        lock.State = TState::Stale;
    return lock;
}

TPortHolder HolderOf(const TSystemRoot& root, const QString& file, const TLockFile& lock)
{
    TPortHolder holder;
    holder.Pid = lock.Pid;
    holder.Program = PortHolders::ProgramName(root, lock.Pid);
    holder.LockFile = file;
    holder.LockError = lock.Error;
    return holder;
}

TPortHolder FindHolder(const TSystemRoot& root, const QString& devicePath)
{
    const QString name = LockName(devicePath);
    for (const QString& folder : root.LockFolders()) {
        const QString file = folder + QLatin1Char('/') + name;
        const TLockFile lock = Read(file);
        if (lock.State == TState::Held)
            return HolderOf(root, file, lock);
    }
    return {};
}

} // namespace UucpLock

TUucpLock::~TUucpLock()
{
    Release();
}

TUucpLock::TUucpLock(TUucpLock&& other) noexcept : m_files(std::move(other.m_files))
{
    other.m_files.clear();
}

TUucpLock& TUucpLock::operator=(TUucpLock&& other) noexcept
{
    if (this != &other) {
        Release();
        m_files = std::move(other.m_files);
        other.m_files.clear();
    }
    return *this;
}

bool TUucpLock::Acquire(const TSystemRoot& root, const QString& devicePath, TPortHolder& holder)
{
    using namespace UucpLock;
    Release();
    const QString name = LockName(devicePath);
    for (const QString& folder : root.LockFolders()) {
        const QString file = folder + QLatin1Char('/') + name;
        const QByteArray target = QFile::encodeName(file);
        // A few rounds at most: a stale lock is removed and the link tried again; another program may be quicker.
        for (int round = 0; round < 3; ++round) {
            const TLockFile lock = Read(file);
            if (lock.State == TState::Held) {
                Release();
                holder = HolderOf(root, file, lock);
                return false;
            }
            // A lock of this process belongs to another port object of it, whose device lock then decides.
            if (lock.State == TState::Own)
                break;
            if (lock.State == TState::Stale)
                ::unlink(target.constData());
            const QString temporary = writeTemporary(folder);
            if (temporary.isEmpty())
                break; // the folder takes no file from this user: go on without a lock file here
            const QByteArray source = QFile::encodeName(temporary);
            const int linked = ::link(source.constData(), target.constData());
            const int err = errno;
            ::unlink(source.constData());
            if (linked == 0) {
                m_files << file;
                break;
            }
            if (err != EEXIST)
                break;
        }
    }
    return true;
}

void TUucpLock::Release()
{
    for (const QString& file : std::as_const(m_files)) {
        if (UucpLock::Read(file).State == UucpLock::TState::Own)
            ::unlink(QFile::encodeName(file).constData());
    }
    m_files.clear();
}
