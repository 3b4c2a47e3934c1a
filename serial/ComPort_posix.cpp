#include "serial/ComPort.h"

#include "base/Cancel.h"
#include "base/Delay.h"
#include "base/Errors.h"
#include "serial/LineSettings_posix.h"
#include "serial/PortHolders.h"
#include "serial/UucpLock.h"
#include "serial/WriteStall.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Languages::Message;

// "COM3 (/dev/ttyUSB0)", or the path alone when the port was named by its path.
QString portLabel(const QString& name, const QString& path)
{
    if (path.isEmpty() || path == name)
        return name;
    return QStringLiteral("%1 (%2)").arg(name, path);
}

bool isDisconnectError(int err)
{
    return err == EIO || err == ENXIO || err == ENODEV || err == EPIPE;
}

// Who holds a port, as far as the system tells: "minicom, pid 4242; lock file /run/lock/LCK..ttyUSB0", or an
// empty text.
TText holderText(const TPortHolder& holder)
{
    const TText process = holder.Describe();
    if (holder.LockFile.isEmpty())
        return process;
    if (process.IsEmpty())
        return TText::Of(Message::HolderLockFile, QStringList{holder.LockFile});
    return TText::Of(Message::HolderWithLockFile, {process, TText::Plain(holder.LockFile)});
}

[[noreturn]] void raiseOpenError(const QString& name, const QString& path, int err, const TPortHolder& holder = {})
{
    const TText port = TText::Plain(portLabel(name, path));
    switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EIO:
        throw EComPortOpen(TText::Of(Message::PortNotConnected, {port}), TPortReason::Gone, holder);
    case EACCES:
    case EPERM:
        throw EComPortOpen(TText::Of(Message::PortNoPermission, {port}), TPortReason::NoPermission, holder);
    case EBUSY:
    case EWOULDBLOCK: {
        if (holder.LockError != 0) {
            throw EComPortOpen(
                TText::Of(Message::PortLockUnreadable,
                          {port, TText::Plain(holder.LockFile), TText::Plain(systemErrorText(holder.LockError))}),
                TPortReason::Held, holder);
        }
        if (holder.StaleMark) {
            const TText keeper = holder.Describe();
            throw EComPortOpen(keeper.IsEmpty() ? TText::Of(Message::PortStaleExclusiveAlone, {port})
                                                : TText::Of(Message::PortStaleExclusive, {port, keeper}),
                               TPortReason::Held, holder);
        }
        const TText who = holderText(holder);
        throw EComPortOpen(who.IsEmpty() ? TText::Of(Message::PortHeld, {port})
                                         : TText::Of(Message::PortHeldBy, {port, who}),
                           TPortReason::Held, holder);
    }
    case EISDIR:
    case ENOTTY:
        throw EComPortOpen(TText::Of(Message::PortNotSerial, {port, TText::Plain(path)}), TPortReason::NotSerial,
                           holder);
    default:
        throw EComPortOpen(TText::Of(Message::PortOpenFailed, {port, TText::Plain(systemErrorText(err))}),
                           TPortReason::NotSerial, holder);
    }
}

// Who holds the terminal device (rdev, its file at device/inode) that refused this process: the process with a
// lock on it, else one that has it open. A pseudo-terminal that no process holds a lock on, yet refuses, carries an
// exclusive mark that a program left when it ended: the mark stays with the terminal while a bridge keeps it
// open, and the holder then names that keeper.
TPortHolder refusingHolder(const TSystemRoot& root, const struct stat& info, bool refusedAtOpen)
{
    TPortHolder holder;
    holder.Pid = PortHolders::FlockHolder(root, info.st_dev, info.st_ino);
    if (holder.Pid > 0) {
        holder.Program = PortHolders::ProgramName(root, holder.Pid);
        return holder;
    }
    holder = PortHolders::FindOpener(root, info.st_rdev);
    if (refusedAtOpen && PortHolders::IsPseudoTerminal(info.st_rdev))
        holder.StaleMark = true;
    return holder;
}

// Closes a descriptor that Open has not yet handed over to the port.
class TFdGuard
{
public:
    explicit TFdGuard(int fd) : m_fd(fd) {}
    ~TFdGuard()
    {
        if (m_fd < 0)
            return;
        if (m_restore)
            ::tcsetattr(m_fd, TCSANOW, &m_settings);
        if (m_exclusive)
            ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
    }
    TFdGuard(const TFdGuard&) = delete;
    TFdGuard& operator=(const TFdGuard&) = delete;
    void SetExclusive() { m_exclusive = true; }
    // The settings to put back if the port is not handed over.
    void SetRestore(const termios& settings)
    {
        m_settings = settings;
        m_restore = true;
    }
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
    bool m_exclusive = false;
    bool m_restore = false;
    termios m_settings = {};
};

} // namespace

struct TComPort::Impl
{
    explicit Impl(TComPort* owner, const TPortNames& portNames) : q(owner), names(portNames) {}

    TComPort* q;
    TPortNames names;
    int fd = -1;
    QString name;       // Port as it was when the port was opened
    QString devicePath; // what it resolved to
    int baud = 115200;
    bool async = true;
    bool lost = false;
    bool closing = false;
    bool exclusiveMark = false; // this port set the terminal's exclusive mode
    QByteArray input;           // received characters not yet taken (asynchronous mode)
    QSocketNotifier* reader = nullptr;
    QSocketNotifier* writer = nullptr; // while a write waits for room
    QEventLoop* writeLoop = nullptr;
    const TCancelToken* cancel = nullptr;

    // What Open found and took, given back when the port is released.
    termios savedSettings = {};
    TUucpLock uucpLock;

    QString label() const { return portLabel(name, devicePath); }

    void markLost()
    {
        lost = true;
        if (reader)
            reader->setEnabled(false);
    }

    void onReadable();
    int queuedOutput() const;
    bool waitDrained(int timeoutMs, bool processEvents);
    void release();

    enum class TWake
    {
        Writable,
        TimedOut,
        Cancelled,
        Closed
    };
    TWake waitWritable(TWriteStall& stall);
    bool hasRoom() const;
    int writeSlow(const char* data, int count, int written, int err);
};

TComPort::TComPort(QObject* owner, const TPortNames& names) : QObject(owner), d(std::make_unique<Impl>(this, names)) {}

TComPort::~TComPort()
{
    // No events are processed while the object goes away: the remaining output gets a short, bounded wait.
    if (d->fd >= 0 && !d->lost)
        d->waitDrained(qMin(3000, d->queuedOutput() * 10000 / qMax(1, d->baud) + 500), false);
    d->release();
}

void TComPort::Open()
{
    if (d->fd >= 0)
        return;
    const QString name = Port;
    if (name.isEmpty())
        throw EComPortOpen(TText::Of(Message::PortNoName), TPortReason::NoSuchPort);
    const QString path = d->names.DevicePath(name);
    if (path.isEmpty())
        throw EComPortOpen(TText::Of(Message::PortNoSuchPort, QStringList{name}), TPortReason::NoSuchPort);
    const QByteArray file = QFile::encodeName(path);

    // Only character devices are opened at all; a terminal check follows once it is open.
    struct stat info = {};
    if (::stat(file.constData(), &info) != 0)
        raiseOpenError(name, path, errno);
    if (!S_ISCHR(info.st_mode))
        raiseOpenError(name, path, ENOTTY);

    // The user's own terminal is never opened, so it is never reconfigured.
    const TSystemRoot& root = d->names.Root();
    if (PortHolders::IsOwnTerminal(root, info.st_rdev, path))
        throw EComPortOpen(TText::Of(Message::PortOwnTerminal, QStringList{portLabel(name, path)}),
                           TPortReason::OwnTerminal);

    // A program that claims the port with a UUCP lock file (cu, minicom) may hold it without any other mark: its
    // line is left untouched. Otherwise this program's own lock file is written before the device is opened.
    TUucpLock uucpLock;
    TPortHolder lockHolder;
    if (WriteLockFile ? !uucpLock.Acquire(root, path, lockHolder)
                      : !(lockHolder = UucpLock::FindHolder(root, path)).LockFile.isEmpty())
        raiseOpenError(name, path, EBUSY, lockHolder);

    const int fd = ::open(file.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A port another program has made exclusive refuses an ordinary user at the open itself.
        const int err = errno;
        raiseOpenError(name, path, err, err == EBUSY ? refusingHolder(root, info, true) : TPortHolder{});
    }
    TFdGuard guard(fd);
    if (!::isatty(fd))
        raiseOpenError(name, path, ENOTTY);

    // Exclusive access. The lock comes first, so that a port held by someone else is left exactly as it was. The
    // lock and the UUCP lock file end with the process that holds them, however it ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno == EWOULDBLOCK ? EBUSY : errno;
        raiseOpenError(name, path, err, err == EBUSY ? refusingHolder(root, info, false) : TPortHolder{});
    }
    // The terminal's exclusive mode (TIOCEXCL) keeps other users out but not root, which the lock covers. On a real
    // port it ends when the last program closes the port, so a port marked exclusive is taken. A pseudo-terminal
    // keeps its mark while anyone keeps it open (a bridge, a virtual machine, the emulator), long after the program
    // that set it was killed: there the mark is neither set nor believed, and one found (unlocked, as the lock just
    // showed) is cleared.
    const bool pseudoTerminal = PortHolders::IsPseudoTerminal(info.st_rdev);
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive) {
        if (!pseudoTerminal)
            raiseOpenError(name, path, EBUSY, PortHolders::FindOpener(root, info.st_rdev));
        ::ioctl(fd, TIOCNXCL);
    }
    if (!pseudoTerminal) {
        if (::ioctl(fd, TIOCEXCL) != 0)
            raiseOpenError(name, path, errno);
        guard.SetExclusive();
    }

    TLineSettings settings = DeviceLineSettings;
    settings.BaudRate = BaudRateValue(BaudRate);
    termios t = {};
    if (::tcgetattr(fd, &t) != 0)
        raiseOpenError(name, path, errno);
    // Given back on Close, so that the next program finds the terminal as it was.
    const termios found = t;
    guard.SetRestore(found);
    if (!ApplyLineSettings(t, settings) || ::tcsetattr(fd, TCSANOW, &t) != 0) {
        const int err = errno;
        throw EComPortOpen(
            TText::Of(Message::PortLineSettings,
                      QStringList{portLabel(name, path), QString::number(settings.BaudRate), systemErrorText(err)}),
            TPortReason::NotSerial);
    }

    // The system raises DTR and RTS when a port is opened; devices that reset on DTR would restart at every
    // probe. Set them as the settings say (inactive) once the speed is in place, since a change of speed from
    // zero raises them again. A pseudo-terminal has no modem lines.
    const int clearLines = (settings.Dtr ? 0 : TIOCM_DTR) | (settings.Rts ? 0 : TIOCM_RTS);
    const int setLines = (settings.Dtr ? TIOCM_DTR : 0) | (settings.Rts ? TIOCM_RTS : 0);
    for (const auto& [request, bits] : {std::pair{TIOCMBIC, clearLines}, std::pair{TIOCMBIS, setLines}}) {
        if (bits != 0 && ::ioctl(fd, request, &bits) != 0 && errno != ENOTTY && errno != EINVAL)
            raiseOpenError(name, path, errno);
    }

    // A real port drops what arrives while it is closed; do the same for links that keep it.
    ::tcflush(fd, TCIFLUSH);

    d->fd = guard.Release();
    d->exclusiveMark = !pseudoTerminal;
    d->savedSettings = found;
    d->uucpLock = std::move(uucpLock);
    d->name = name;
    d->devicePath = path;
    d->baud = settings.BaudRate;
    d->async = AsyncIO;
    d->lost = false;
    d->input.clear();
    if (d->async) {
        d->reader = new QSocketNotifier(d->fd, QSocketNotifier::Read, this);
        connect(d->reader, &QSocketNotifier::activated, this, [this] { d->onReadable(); });
    }
}

void TComPort::Impl::onReadable()
{
    if (fd < 0 || lost)
        return;
    const qsizetype limit = DeviceLineSettings.InputBufferBytes;
    char chunk[4096];
    qsizetype got = 0;
    bool hangUp = false;
    // Bounded per wake-up: a device that never stops sending cannot hold the event loop here.
    while (got < limit) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            input.append(chunk, n);
            got += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            hangUp = true;
        break;
    }
    if (input.size() > limit)
        input.remove(0, input.size() - limit);
    if (got == 0 && !hangUp) {
        // Woken with nothing to read: the line has hung up (the device vanished), or it was a stray wake-up.
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            hangUp = true;
    }
    if (hangUp)
        markLost();
    if (got > 0 && q->OnRxChar) {
        const auto handler = q->OnRxChar;
        handler(q, int(input.size()));
    }
}

int TComPort::Impl::queuedOutput() const
{
    int queued = 0;
    if (fd < 0 || ::ioctl(fd, TIOCOUTQ, &queued) != 0)
        return -1;
    return queued;
}

bool TComPort::Impl::waitDrained(int timeoutMs, bool processEvents)
{
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    QPointer<TComPort> self(q);
    const int startFd = fd;
    for (;;) {
        const int queued = queuedOutput();
        if (queued == 0)
            return true;
        if (queued < 0 || deadline.hasExpired())
            return false;
        // Look again after about the time the queue needs, but at least every 20 ms.
        const int step =
            int(qBound<qint64>(1, qMin<qint64>(qint64(queued) * 10000 / qMax(1, baud), 20), deadline.remainingTime()));
        if (processEvents) {
            Delay(step);
            if (!self || fd != startFd)
                return false;
        } else {
            QThread::msleep(ulong(step));
        }
    }
}

void TComPort::Impl::release()
{
    if (writeLoop) {
        writer->setEnabled(false);
        writeLoop->quit();
    }
    if (reader) {
        // Possibly inside the notifier's own signal (a handler that closes the port): delete it later.
        reader->setEnabled(false);
        reader->deleteLater();
        reader = nullptr;
    }
    if (fd >= 0) {
        ::tcsetattr(fd, TCSANOW, &savedSettings);
        if (exclusiveMark)
            ::ioctl(fd, TIOCNXCL);
        exclusiveMark = false;
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
    // The lock file goes once the port is free.
    uucpLock.Release();
    fd = -1;
    devicePath.clear();
    input.clear();
    lost = false;
}

void TComPort::Close()
{
    if (d->fd < 0 || d->closing)
        return;
    d->closing = true;
    QPointer<TComPort> self(this);
    // A completed write only means the system holds the byte: let the queue leave the computer first, bounded by
    // the time the queued bytes need on the line plus a margin. Nothing is flushed.
    if (!d->lost) {
        const int queued = d->queuedOutput();
        if (queued > 0)
            d->waitDrained(qMin(5000, queued * 10000 / qMax(1, d->baud) + 1000), true);
    }
    if (!self)
        return;
    d->release();
    d->closing = false;
}

bool TComPort::Connected() const
{
    return d->fd >= 0;
}

bool TComPort::Lost() const
{
    return d->fd >= 0 && d->lost;
}

const TPortNames& TComPort::Names() const
{
    return d->names;
}

QString TComPort::DevicePath() const
{
    return d->devicePath;
}

QStringList TComPort::LockFiles() const
{
    return d->fd >= 0 ? d->uucpLock.Files() : QStringList();
}

void TComPort::SetCancelToken(const TCancelToken* token)
{
    d->cancel = token;
}

int TComPort::WriteBytes(const void* buffer, int count)
{
    if (count <= 0)
        return 0;
    // The upload writes one byte per call, millions of times: one system call and nothing else when it goes in.
    if (d->fd >= 0 && !d->lost) {
        const ssize_t n = ::write(d->fd, buffer, size_t(count));
        if (n == count)
            return count;
        return d->writeSlow(static_cast<const char*>(buffer), count, n > 0 ? int(n) : 0, n < 0 ? errno : 0);
    }
    if (!d->async)
        return 0;
    if (d->fd < 0)
        throw EComPortExt(TText::Of(Message::PortWriteNotOpen, QStringList{Port}));
    throw EComPortExt(TText::Of(Message::PortWriteDisconnected, QStringList{d->label()}));
}

int TComPort::Impl::writeSlow(const char* data, int count, int written, int err)
{
    TWriteStall stall(queuedOutput());
    const QString port = label();
    const bool raise = async;
    for (;;) {
        if (err == 0 || err == EINTR || err == EAGAIN) {
            if (written >= count)
                return written;
            if (err == EAGAIN) {
                // The system's queue is full: wait in the event loop until there is room, so that the window
                // stays live while a slow line catches up.
                const TWake wake = stall.Expired() ? TWake::TimedOut : waitWritable(stall);
                if (wake == TWake::Closed)
                    break;
                if (wake == TWake::TimedOut) {
                    if (!raise)
                        return written;
                    throw EComPortExt(TText::Of(Message::PortWriteTimedOut, QStringList{port}));
                }
                if (wake == TWake::Cancelled) {
                    if (!raise)
                        return written;
                    throw EComPortExt(TText::Of(Message::PortWriteCancelled, QStringList{port}));
                }
            }
            const ssize_t n = ::write(fd, data + written, size_t(count - written));
            err = n < 0 ? errno : (n == 0 ? EAGAIN : 0);
            if (n > 0) {
                written += int(n);
                stall.Progress(queuedOutput());
            } else if (err == EAGAIN) {
                // Woken, yet the system took nothing: that was a look at the line too.
                stall.Look(queuedOutput());
            }
            continue;
        }
        if (isDisconnectError(err))
            markLost();
        if (!raise)
            return written;
        if (isDisconnectError(err))
            throw EComPortExt(TText::Of(Message::PortWriteDisconnected, QStringList{port}));
        throw EComPortExt(TText::Of(Message::PortWriteFailed, QStringList{port, systemErrorText(err)}));
    }
    // The port was closed or released while the write waited.
    if (!raise)
        return written;
    throw EComPortExt(TText::Of(Message::PortWriteClosed, QStringList{port}));
}

// Whether a write would take something now, or fail at once (the line hung up): either way it is worth trying.
bool TComPort::Impl::hasRoom() const
{
    pollfd p = {fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL));
}

TComPort::Impl::TWake TComPort::Impl::waitWritable(TWriteStall& stall)
{
    if (cancel && cancel->Requested())
        return TWake::Cancelled;

    // Woken by the system's notice of room, or by a look at the line every check interval: a pseudo-terminal
    // announces room only in bursts, but shows it to a look long before. The wait ends on the first of these, and
    // then nothing here fires again until this loop runs again: a question the window asks meanwhile (a nested
    // modal loop that keeps this one from returning) must not make the notifier fire without end.
    QPointer<TComPort> self(q);
    const int startFd = fd;
    QEventLoop loop;
    QSocketNotifier room(fd, QSocketNotifier::Write);
    QTimer look;
    look.setInterval(DeviceLineSettings.WriteCheckIntervalMs);
    bool woke = false;
    TWake wake = TWake::TimedOut;
    const auto end = [&](TWake why) {
        room.setEnabled(false);
        look.stop();
        // A cancel is the user's word and overrides; otherwise the first reason stands.
        if (!woke || why == TWake::Cancelled)
            wake = why;
        woke = true;
        loop.quit();
    };
    QObject::connect(&room, &QSocketNotifier::activated, &loop, [&] { end(TWake::Writable); });
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (!self || fd != startFd) {
            end(TWake::Closed); // released by a handler that runs while the loop cannot return
            return;
        }
        if (hasRoom()) {
            end(TWake::Writable);
            return;
        }
        stall.Look(queuedOutput());
        if (stall.Expired())
            end(TWake::TimedOut);
    });
    if (cancel)
        QObject::connect(cancel, &TCancelToken::Cancelled, &loop, [&] { end(TWake::Cancelled); });
    look.start();

    writer = &room;
    writeLoop = &loop;
    const int rc = loop.exec();
    if (!self)
        return TWake::Closed; // released meanwhile: nothing of the port may be touched any more
    writer = nullptr;
    writeLoop = nullptr;
    if (fd != startFd || fd < 0)
        return TWake::Closed;
    if (!woke) {
        // The application is quitting and nested loops return at once: sleep a little instead of spinning, and
        // let the caller try the write, which is a look at the line.
        if (rc != 0)
            QThread::msleep(5);
        return TWake::Writable;
    }
    return wake;
}

int TComPort::ReadAvailable(QByteArray& str, int count)
{
    str.clear();
    if (count <= 0 || d->fd < 0)
        return 0;
    const qsizetype fromBuffer = qMin<qsizetype>(count, d->input.size());
    str = d->input.left(fromBuffer);
    d->input.remove(0, fromBuffer);
    char chunk[4096];
    while (str.size() < count && !d->lost) {
        const ssize_t n = ::read(d->fd, chunk, size_t(qMin<qsizetype>(qsizetype(sizeof chunk), count - str.size())));
        if (n > 0) {
            str.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && d->async)
            d->markLost();
        break;
    }
    return int(str.size());
}

bool TComPort::WaitDrained(int timeoutMs)
{
    if (d->fd < 0)
        return true;
    if (d->lost)
        return false;
    return d->waitDrained(timeoutMs, true);
}
