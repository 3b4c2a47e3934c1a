#include "serial/OpenUploads.h"

#include "serial/ComPort.h"
#include "serial/Protocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Holds the lock file beside the state file while the state is read and written.
class TStateLock
{
public:
    explicit TStateLock(const QString& file)
    {
        QDir().mkpath(QFileInfo(file).path());
        m_fd = ::open(encoded(file + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~TStateLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TStateLock(const TStateLock&) = delete;
    TStateLock& operator=(const TStateLock&) = delete;

private:
    int m_fd = -1;
};

// The remembered devices; a file that is missing, a link or unreadable counts as none.
QMap<QString, int> readState(const QString& file)
{
    QMap<QString, int> state;
    const int fd = ::open(encoded(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return state;
    QFile input;
    if (input.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        while (!input.atEnd()) {
            const QString line = QString::fromUtf8(input.readLine()).trimmed();
            const int zeros = line.section(QLatin1Char(' '), 0, 0).toInt();
            const QString identity = line.section(QLatin1Char(' '), 1);
            if (zeros > 0 && zeros <= 2 && !identity.isEmpty())
                state[identity] = zeros;
        }
    } else {
        ::close(fd);
    }
    return state;
}

bool writeState(const QString& file, const QMap<QString, int>& state)
{
    QByteArray text;
    for (auto it = state.cbegin(); it != state.cend(); ++it)
        text += QByteArray::number(it.value()) + ' ' + it.key().toUtf8() + '\n';
    const QString temporary = file + QStringLiteral(".new");
    const QByteArray temporaryName = encoded(temporary);
    ::unlink(temporaryName.constData());
    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    const bool written = done == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    // rename() replaces whatever has the name, a link too, and never writes through it.
    if (!written || ::rename(temporaryName.constData(), encoded(file).constData()) != 0) {
        ::unlink(temporaryName.constData());
        return false;
    }
    return true;
}

} // namespace

TOpenUploads::TOpenUploads(QString file) : m_file(std::move(file)) {}

QString TOpenUploads::DefaultFile()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.startsWith(QLatin1Char('/')))
        state = QDir(QDir::homePath()).filePath(QStringLiteral(".local/state"));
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
    TStateLock lock(m_file);
    return readState(m_file).value(identity, 0);
}

void TOpenUploads::Remember(const QString& identity, int zeros) const
{
    if (m_file.isEmpty() || identity.isEmpty())
        return;
    TStateLock lock(m_file);
    QMap<QString, int> state = readState(m_file);
    if (state.value(identity, 0) == zeros)
        return;
    if (zeros > 0)
        state[identity] = qMin(zeros, 2);
    else
        state.remove(identity);
    if (!writeState(m_file, state))
        qWarning("Ravelon - Uploader: cannot write \"%s\" (%s): a cut-off upload may not be closed at the next start",
                 qPrintable(m_file), qPrintable(QString::fromLocal8Bit(std::strerror(errno))));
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
    if (zeros > 0)
        Remember(identity, zeros - written);
    return written;
}
