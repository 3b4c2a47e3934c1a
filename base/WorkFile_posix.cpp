/*
 * Implements TWorkFile with POSIX descriptors. Create and OpenForReading resolve the name once and
 * keep the descriptor, so later reads, writes, seeks, resizes and size queries all reach that same
 * file, whatever later happens to the name. A failing call records errno in m_error, which
 * ErrorNumber, ErrorText and IsDiskFull interpret, and the opening calls also fill an optional
 * TText. Both opening calls first close any descriptor already held. KindAt and Remove work on
 * names alone and act on a link itself, not its target.
 */
#include "base/WorkFile.h"

#include "base/Errors.h"
#include "base/SystemPath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Languages::Message;

// Checks the mode bits for each non-regular kind; a regular file, or a mode that matches none of
// them, yields an empty text.
TText kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return TText::Of(Message::KindFolder);
    if (S_ISFIFO(mode))
        return TText::Of(Message::KindPipe);
    if (S_ISLNK(mode))
        return TText::Of(Message::KindLink);
    if (S_ISSOCK(mode))
        return TText::Of(Message::KindSocket);
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return TText::Of(Message::KindDevice);
    return {};
}

void tell(TText* why, const TText& text)
{
    if (why)
        *why = text;
}

} // namespace

TWorkFile::~TWorkFile()
{
    Close();
}

// Taking the descriptor and setting the other's to -1 means that only this object closes it.
TWorkFile::TWorkFile(TWorkFile&& other) noexcept : m_fd(other.m_fd), m_error(other.m_error)
{
    other.m_fd = -1;
}

TWorkFile& TWorkFile::operator=(TWorkFile&& other) noexcept
{
    // Self-assignment is skipped, because otherwise Close would shut the descriptor that is about
    // to be kept.
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_error = other.m_error;
        other.m_fd = -1;
    }
    return *this;
}

void TWorkFile::Close()
{
    // m_fd is reset even when nothing was open; m_error keeps the last failure.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool TWorkFile::Create(const QString& path, TText* why)
{
    Close();
    const QByteArray name = SystemPath::Bytes(path);
    // A few rounds: what has the name is removed (the entry itself, never what a link leads to) and the name tried
    // again; something else may take it meanwhile.
    for (int round = 0; round < 3; ++round) {
        // O_EXCL with O_NOFOLLOW fails on any existing entry, a link included, instead of opening
        // it; 0600 keeps the file to its owner.
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            m_error = 0;
            return true;
        }
        m_error = errno;
        if (m_error != EEXIST)
            break;
        struct stat info = {};
        // lstat looks at the entry itself, so a link to a folder is unlinked like any other link;
        // only a real folder stops the loop.
        if (::lstat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
            m_error = EISDIR;
            break;
        }
        // ENOENT means the entry vanished after the failed open, and the next round simply tries
        // again.
        if (::unlink(name.constData()) != 0 && errno != ENOENT) {
            m_error = errno;
            break;
        }
    }
    // After three rounds lost to EEXIST, m_error is still EEXIST, and that is what gets reported.
    tell(why, TText::Plain(systemErrorText(m_error)));
    return false;
}

bool TWorkFile::OpenForReading(const QString& path, TText* why, const TFileIdentity& expected)
{
    Close();
    const QByteArray name = SystemPath::Bytes(path);
    // O_NONBLOCK lets a named pipe with no writer open at once instead of hanging, so that the
    // fstat below can refuse it.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_error = errno;
        // O_NOFOLLOW makes a link at the last component fail with ELOOP, which is reported as the
        // file being a link.
        if (m_error == ELOOP)
            tell(why, TText::Of(Message::WorkFileIsNot, {TText::Of(Message::KindLink)}));
        else
            tell(why, TText::Plain(systemErrorText(m_error)));
        return false;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        m_error = errno;
        ::close(fd);
        tell(why, TText::Plain(systemErrorText(m_error)));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        m_error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        tell(why, S_ISDIR(info.st_mode) ? TText::Plain(systemErrorText(EISDIR))
                                        : TText::Of(Message::WorkFileIsNot, {kindOf(info.st_mode)}));
        return false;
    }
    const TFileIdentity found{quint64(info.st_dev), quint64(info.st_ino)};
    // A different device or inode means the name now leads to another file.
    if (expected.IsKnown() && found != expected) {
        ::close(fd);
        m_error = ESTALE;
        tell(why, TText::Of(Message::WorkFileReplaced));
        return false;
    }
    // A regular file never waits; later reads may block as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    m_error = 0;
    return true;
}

qint64 TWorkFile::Read(char* data, qint64 count)
{
    for (;;) {
        // The call is retried only on EINTR; a short count is returned as it is.
        const ssize_t n = ::read(m_fd, data, size_t(count));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            m_error = errno;
            return -1;
        }
    }
}

bool TWorkFile::Write(const char* data, qint64 count)
{
    while (count > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(count));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that stores nothing without an error is a full disk as far as anyone can tell.
            m_error = n < 0 ? errno : ENOSPC;
            return false;
        }
        // Advances past a partial write so that the loop stores the rest.
        data += n;
        count -= n;
    }
    return true;
}

qint64 TWorkFile::ReadAt(qint64 offset, char* data, qint64 count)
{
    for (;;) {
        // pread leaves the file position untouched; as with Read, fewer bytes than asked for may
        // come back.
        const ssize_t n = ::pread(m_fd, data, size_t(count), off_t(offset));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            m_error = errno;
            return -1;
        }
    }
}

bool TWorkFile::WriteAt(qint64 offset, const char* data, qint64 count)
{
    while (count > 0) {
        const ssize_t n = ::pwrite(m_fd, data, size_t(count), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = n < 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        offset += n;
        count -= n;
    }
    return true;
}

bool TWorkFile::Seek(qint64 position)
{
    if (::lseek(m_fd, off_t(position), SEEK_SET) < 0) {
        m_error = errno;
        return false;
    }
    return true;
}

bool TWorkFile::Resize(qint64 size)
{
    if (::ftruncate(m_fd, off_t(size)) != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

bool TWorkFile::Sync()
{
    // Some file systems (a pipe, /dev/null) cannot be synced: there is nothing to keep.
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
        m_error = errno;
        return false;
    }
    return true;
}

qint64 TWorkFile::Size() const
{
    struct stat info = {};
    // Also returns -1 when no file is open.
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
        return -1;
    return qint64(info.st_size);
}

TFileIdentity TWorkFile::Identity() const
{
    struct stat info = {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
        return {};
    return {quint64(info.st_dev), quint64(info.st_ino)};
}

QString TWorkFile::ErrorText() const
{
    return systemErrorText(m_error);
}

bool TWorkFile::IsDiskFull(int errorNumber)
{
    // EDQUOT also counts as full: the user's quota is used up.
    return errorNumber == ENOSPC || errorNumber == EDQUOT;
}

TText TWorkFile::KindAt(const QString& path)
{
    struct stat info = {};
    // lstat describes a link itself; a missing name gives an empty text, the same as a regular
    // file.
    if (::lstat(SystemPath::Bytes(path).constData(), &info) != 0)
        return {};
    return kindOf(info.st_mode);
}

bool TWorkFile::Remove(const QString& path)
{
    // A name that is already absent counts as removed.
    return ::unlink(SystemPath::Bytes(path).constData()) == 0 || errno == ENOENT;
}
