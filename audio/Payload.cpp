#include "audio/Payload.h"

#include "base/Errors.h"
#include "base/Progress.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Payload {

namespace {

// One open file descriptor, closed when it goes out of scope.
class TDescriptor
{
public:
    explicit TDescriptor(int fd) : m_fd(fd) {}
    ~TDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    int Fd() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    // Closes now and reports whether the system took everything written (0) or not (-1, errno set).
    int Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd);
    }

private:
    int m_fd;
};

// Removes the payload file when the preparation fails after creating it, so that no short payload can be
// sent. Only a regular file is removed: a payload path that names a device is left alone.
class TPartialPayload
{
public:
    TPartialPayload(const QByteArray& path, int fd) : m_path(path)
    {
        struct stat info;
        m_removable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    }
    ~TPartialPayload()
    {
        if (m_removable)
            ::unlink(m_path.constData());
    }
    TPartialPayload(const TPartialPayload&) = delete;
    TPartialPayload& operator=(const TPartialPayload&) = delete;

    void Keep() { m_removable = false; }

private:
    QByteArray m_path;
    bool m_removable = false;
};

ssize_t readSome(int fd, char* buffer, qint64 count)
{
    ssize_t got;
    do {
        got = ::read(fd, buffer, size_t(count));
    } while (got < 0 && errno == EINTR);
    return got;
}

// Writes all of count bytes; false (errno set) when the system stores fewer.
bool writeAll(int fd, const char* data, qint64 count)
{
    while (count > 0) {
        const ssize_t written = ::write(fd, data, size_t(count));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        count -= written;
    }
    return true;
}

[[noreturn]] void throwWriteError(const QString& datPath, int errnoValue)
{
    throw EFileError(QStringLiteral("Cannot write the payload file \"%1\". %2. Free some disk space and start "
                                    "the upload again.")
                         .arg(datPath, systemErrorText(errnoValue)));
}

} // namespace

void MakePayload(const QString& wavPath, const QString& datPath, TProgressSink* progress)
{
    const QByteArray wavName = QFile::encodeName(wavPath);
    const QByteArray datName = QFile::encodeName(datPath);

    TDescriptor wav(::open(wavName.constData(), O_RDONLY | O_CLOEXEC));
    if (!wav.Valid())
        throw EFOpenError(wavPath, systemErrorText(errno));
    struct stat wavInfo;
    if (::fstat(wav.Fd(), &wavInfo) != 0)
        throw EFOpenError(wavPath, systemErrorText(errno));
    if (S_ISDIR(wavInfo.st_mode))
        throw EFOpenError(wavPath, systemErrorText(EISDIR));
    const qint64 size = wavInfo.st_size;

    TDescriptor dat(::open(datName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!dat.Valid())
        throw EFCreateError(datPath, systemErrorText(errno));
    TPartialPayload partial(datName, dat.Fd());

    if (progress)
        progress->SetMax(size);
    qint64 position = WavHeaderSize;
    if (position < size && ::lseek(wav.Fd(), position, SEEK_SET) != position) {
        throw EFileError(QStringLiteral("Cannot read \"%1\". %2. Convert the file again and start the upload again.")
                             .arg(wavPath, systemErrorText(errno)));
    }

    char buffer[ChunkSize];
    while (position < size) {
        const ssize_t got = readSome(wav.Fd(), buffer, qMin<qint64>(ChunkSize, size - position));
        if (got < 0) {
            throw EFileError(
                QStringLiteral("Cannot read \"%1\". %2. Convert the file again and start the upload again.")
                    .arg(wavPath, systemErrorText(errno)));
        }
        if (got == 0) {
            throw EFileError(QStringLiteral("Cannot read \"%1\": the file ends at byte %2, before its size of %3 "
                                            "bytes. It was changed while it was read; start the upload again.")
                                 .arg(wavPath)
                                 .arg(position)
                                 .arg(size));
        }
        ReplaceZeros(buffer, got);
        if (!writeAll(dat.Fd(), buffer, got))
            throwWriteError(datPath, errno);
        position += got;
        if (progress) {
            progress->SetPosition(position);
            progress->ProcessMessages();
        }
    }

    wav.Close(); // only read from: its close cannot lose anything
    if (dat.Close() != 0)
        throwWriteError(datPath, errno);
    partial.Keep();
}

void ReplaceZeros(char* data, qint64 size)
{
    for (qint64 i = 0; i < size; ++i) {
        if (data[i] == 0)
            data[i] = 1;
    }
}

} // namespace Payload
