#include "serial/ComPort.h"

#include "base/Cancel.h"
#include "base/Delay.h"
#include "base/Errors.h"
#include "base/WinError.h"
#include "serial/LineSettings.h"
#include "serial/WriteStall.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWinEventNotifier>

#include <climits>
#include <windows.h>

namespace {

using Languages::Message;

// "COM3", or "COM3 (\\.\COM3)" when the port was named otherwise than by its device.
QString portLabel(const QString& name, const QString& path)
{
    if (path.isEmpty() || path == name || path == QStringLiteral("\\\\.\\") + name)
        return name;
    return QStringLiteral("%1 (%2)").arg(name, path);
}

// The codes with which a port's driver says that its device has gone (a USB adapter pulled out; wine says "not
// ready" once the far end of its pseudo-terminal has closed).
bool isDisconnectError(DWORD err)
{
    switch (err) {
    case ERROR_NOT_READY:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_GEN_FAILURE:
    case ERROR_BAD_COMMAND:
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_INVALID_HANDLE:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void raiseOpenError(const QString& name, const QString& path, DWORD err, bool listedBySystem)
{
    const TText port = TText::Plain(portLabel(name, path));
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        // A COM port the system lists whose device is missing has gone; an unlisted name was never there.
        if (listedBySystem)
            throw EComPortOpen(TText::Of(Message::PortNotConnected, {port}), TPortReason::Gone);
        throw EComPortOpen(TText::Of(Message::PortNoSuchPort, QStringList{name}), TPortReason::NoSuchPort);
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        throw EComPortOpen(TText::Of(Message::PortNoSuchPort, QStringList{name}), TPortReason::NoSuchPort);
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_GEN_FAILURE:
        throw EComPortOpen(TText::Of(Message::PortNotConnected, {port}), TPortReason::Gone);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        // A COM port is opened by one program at a time; Windows refuses the next one with "access denied" and
        // does not tell which program holds it.
        throw EComPortOpen(TText::Of(Message::PortHeld, {port}), TPortReason::Held);
    default:
        throw EComPortOpen(TText::Of(Message::PortOpenFailed, {port, TText::Plain(windowsErrorText(err))}),
                           TPortReason::NotSerial);
    }
}

// Closes a handle that Open has not yet handed over to the port, putting back the line state it found.
class THandleGuard
{
public:
    explicit THandleGuard(HANDLE handle) : m_handle(handle) {}
    ~THandleGuard()
    {
        if (m_handle == INVALID_HANDLE_VALUE)
            return;
        if (m_restore)
            ::SetCommState(m_handle, &m_state);
        ::CloseHandle(m_handle);
    }
    THandleGuard(const THandleGuard&) = delete;
    THandleGuard& operator=(const THandleGuard&) = delete;
    void SetRestore(const DCB& state)
    {
        m_state = state;
        m_restore = true;
    }
    HANDLE Release()
    {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle;
    }

private:
    HANDLE m_handle;
    bool m_restore = false;
    DCB m_state = {};
};

// The device's line: 8N1 at the given speed, no flow control of any kind, DTR and RTS off, every byte passed on.
void applyLineSettings(DCB& dcb, const TLineSettings& settings)
{
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = DWORD(settings.BaudRate);
    dcb.ByteSize = BYTE(settings.DataBits);
    dcb.Parity = settings.Parity == TLineSettings::TParity::Odd    ? ODDPARITY
                 : settings.Parity == TLineSettings::TParity::Even ? EVENPARITY
                                                                   : NOPARITY;
    dcb.StopBits = settings.StopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = settings.Parity != TLineSettings::TParity::None;
    dcb.fOutxCtsFlow = settings.HardwareFlowControl;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = settings.Dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = settings.SoftwareFlowControl;
    dcb.fInX = settings.SoftwareFlowControl;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE; // the zero byte is data
    dcb.fRtsControl = settings.HardwareFlowControl ? RTS_CONTROL_HANDSHAKE
                      : settings.Rts               ? RTS_CONTROL_ENABLE
                                                   : RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE; // a line error must not stop every later read and write
}

} // namespace

struct TComPort::Impl
{
    explicit Impl(TComPort* owner, const TPortNames& portNames) : q(owner), names(portNames) {}

    TComPort* q;
    TPortNames names;
    HANDLE handle = INVALID_HANDLE_VALUE;
    quint64 opening = 0; // counts the opens: a wait that outlives its port sees the number change
    QString name;        // Port as it was when the port was opened
    QString devicePath;  // what it resolved to
    int baud = 115200;
    bool async = true;
    bool lost = false;
    bool closing = false;
    QByteArray input; // received characters not yet taken (asynchronous mode)
    const TCancelToken* cancel = nullptr;
    DCB savedState = {}; // the line state Open found, given back when the port is released

    // Each kind of overlapped operation has its own record and event; at most one of each is under way.
    OVERLAPPED readOv = {};
    OVERLAPPED writeOv = {};
    OVERLAPPED waitOv = {};
    DWORD waitMask = 0;
    bool writePending = false;
    bool waitPending = false;
    QWinEventNotifier* waiter = nullptr; // the received-character watch (asynchronous mode)
    QWinEventNotifier* writer = nullptr; // while a write waits for its completion
    QEventLoop* writeLoop = nullptr;

    QString label() const { return portLabel(name, devicePath); }
    bool isOpen() const { return handle != INVALID_HANDLE_VALUE; }

    void markLost()
    {
        lost = true;
        if (waiter)
            waiter->setEnabled(false);
    }

    void armWait();
    void onWaitDone();
    void takeInput();
    qint64 readNow(char* buffer, DWORD size, bool noticeLoss);
    int queuedOutput() const;
    int queuedInput() const;
    bool waitDrained(int timeoutMs, bool processEvents);
    void finishWrite(DWORD* written);
    void release();

    enum class TWake
    {
        Completed,
        Pending, // not woken (the application is quitting): look again
        TimedOut,
        Cancelled,
        Closed
    };
    TWake waitWrite(TWriteStall& stall);
    int writeSlow(const char* data, int count, int written, DWORD err);
};

TComPort::TComPort(QObject* owner, const TPortNames& names) : QObject(owner), d(std::make_unique<Impl>(this, names)) {}

TComPort::~TComPort()
{
    // No events are processed while the object goes away: the remaining output gets a short, bounded wait.
    if (d->isOpen() && !d->lost)
        d->waitDrained(qMin(3000, d->queuedOutput() * 10000 / qMax(1, d->baud) + 500), false);
    d->release();
}

void TComPort::Open()
{
    if (d->isOpen())
        return;
    const QString name = Port;
    if (name.isEmpty())
        throw EComPortOpen(TText::Of(Message::PortNoName), TPortReason::NoSuchPort);
    const QString path = d->names.DevicePath(name);
    if (path.isEmpty())
        throw EComPortOpen(TText::Of(Message::PortNoSuchPort, QStringList{name}), TPortReason::NoSuchPort);
    const bool listed = d->names.SystemDevices().contains(name, Qt::CaseInsensitive);

    // No sharing: a COM port is exclusive by nature, and a second opener is refused.
    const HANDLE h = ::CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        raiseOpenError(name, path, ::GetLastError(), listed);
    THandleGuard guard(h);
    if (::GetFileType(h) != FILE_TYPE_CHAR)
        throw EComPortOpen(TText::Of(Message::PortNotSerial, {TText::Plain(portLabel(name, path)), TText::Plain(path)}),
                           TPortReason::NotSerial);

    TLineSettings settings = DeviceLineSettings;
    settings.BaudRate = BaudRateValue(BaudRate);
    DCB found = {};
    found.DCBlength = sizeof found;
    if (!::GetCommState(h, &found))
        throw EComPortOpen(TText::Of(Message::PortNotSerial, {TText::Plain(portLabel(name, path)), TText::Plain(path)}),
                           TPortReason::NotSerial);
    DCB dcb = found;
    applyLineSettings(dcb, settings);
    if (!::SetCommState(h, &dcb)) {
        const DWORD err = ::GetLastError();
        if (isDisconnectError(err) && err != ERROR_ACCESS_DENIED)
            raiseOpenError(name, path, err, listed);
        throw EComPortOpen(
            TText::Of(Message::PortLineSettings,
                      QStringList{portLabel(name, path), QString::number(settings.BaudRate), windowsErrorText(err)}),
            TPortReason::NotSerial);
    }
    // Given back on Close, so that the next program finds the port as it was.
    guard.SetRestore(found);

    // A read returns at once with what has arrived; a write has no limit of the driver's own: the port layer ends a
    // write that makes no progress for the stall limit, counted while the program runs.
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (!::SetCommTimeouts(h, &timeouts))
        raiseOpenError(name, path, ::GetLastError(), listed);

    // Some drivers raise DTR and RTS when a port is opened, whatever the line state says; devices that reset on DTR
    // would restart at every probe. Drivers without modem lines refuse, which is no fault.
    ::EscapeCommFunction(h, settings.Dtr ? SETDTR : CLRDTR);
    ::EscapeCommFunction(h, settings.Rts ? SETRTS : CLRRTS);

    // A real port drops what arrives while it is closed; do the same for drivers that keep it.
    ::PurgeComm(h, PURGE_RXCLEAR);

    if (AsyncIO && !::SetCommMask(h, EV_RXCHAR))
        raiseOpenError(name, path, ::GetLastError(), listed);

    for (OVERLAPPED* ov : {&d->readOv, &d->writeOv, &d->waitOv}) {
        *ov = {};
        ov->hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!ov->hEvent) {
            const DWORD err = ::GetLastError();
            for (OVERLAPPED* made : {&d->readOv, &d->writeOv, &d->waitOv}) {
                if (made->hEvent)
                    ::CloseHandle(made->hEvent);
                made->hEvent = nullptr;
            }
            raiseOpenError(name, path, err, listed);
        }
    }

    d->handle = guard.Release();
    ++d->opening;
    d->savedState = found;
    d->name = name;
    d->devicePath = path;
    d->baud = settings.BaudRate;
    d->async = AsyncIO;
    d->lost = false;
    d->input.clear();
    if (d->async) {
        d->waiter = new QWinEventNotifier(d->waitOv.hEvent, this);
        connect(d->waiter, &QWinEventNotifier::activated, this, [this] { d->onWaitDone(); });
        d->armWait();
    }
}

// Starts the wait for received characters. The driver keeps the events that came while no wait was under way, so
// a character that arrived after the last read ends the new wait at once.
void TComPort::Impl::armWait()
{
    if (!isOpen() || lost || waitPending)
        return;
    ::ResetEvent(waitOv.hEvent);
    waitMask = 0;
    if (::WaitCommEvent(handle, &waitMask, &waitOv)) {
        waitPending = true;
        ::SetEvent(waitOv.hEvent); // done at once: handled on the next pass of the event loop
        return;
    }
    const DWORD err = ::GetLastError();
    if (err == ERROR_IO_PENDING) {
        waitPending = true;
        // Characters that were already waiting raise no new event on every driver.
        if (queuedInput() > 0)
            ::SetEvent(waitOv.hEvent);
        return;
    }
    markLost();
}

void TComPort::Impl::onWaitDone()
{
    if (!isOpen() || lost)
        return;
    if (waitPending) {
        DWORD unused = 0;
        if (!::GetOverlappedResult(handle, &waitOv, &unused, FALSE)) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_IO_INCOMPLETE) {
                // Woken for characters that were waiting already; the wait itself goes on. It may have ended just
                // now: then its event is raised again, so that its end is not missed.
                ::ResetEvent(waitOv.hEvent);
                if (HasOverlappedIoCompleted(&waitOv))
                    ::SetEvent(waitOv.hEvent);
                takeInput();
                return;
            }
            waitPending = false;
            if (err != ERROR_OPERATION_ABORTED) {
                markLost();
                return;
            }
        } else {
            waitPending = false;
        }
    }
    takeInput();
    armWait();
}

// Moves what has arrived into the port object's input and tells the owner.
void TComPort::Impl::takeInput()
{
    const qsizetype limit = DeviceLineSettings.InputBufferBytes;
    char chunk[4096];
    qsizetype got = 0;
    // Bounded per wake-up: a device that never stops sending cannot hold the event loop here.
    while (got < limit && !lost) {
        const qint64 n = readNow(chunk, sizeof chunk, true);
        if (n <= 0)
            break;
        input.append(chunk, n);
        got += n;
    }
    if (input.size() > limit)
        input.remove(0, input.size() - limit);
    if (got > 0 && q->OnRxChar) {
        const auto handler = q->OnRxChar;
        handler(q, int(input.size()));
    }
}

// One read of what the driver holds, at most size bytes: 0 when nothing has arrived, -1 when the system refused it
// (the device is then taken as gone when noticeLoss is set, in asynchronous mode). Only what the driver reports as
// waiting is asked for, so that the read never waits: not every driver (wine's among them) returns at once from an
// overlapped read of an empty queue, whatever the read time limits say.
qint64 TComPort::Impl::readNow(char* buffer, DWORD size, bool noticeLoss)
{
    const int waiting = queuedInput();
    if (waiting < 0) {
        if (noticeLoss && isDisconnectError(::GetLastError()))
            markLost();
        return -1;
    }
    if (waiting == 0)
        return 0;
    DWORD n = 0;
    if (!::ReadFile(handle, buffer, qMin<DWORD>(size, DWORD(waiting)), nullptr, &readOv)) {
        const DWORD err = ::GetLastError();
        if (err != ERROR_IO_PENDING) {
            if (noticeLoss && isDisconnectError(err))
                markLost();
            return -1;
        }
        // A driver that keeps the read waiting after all gets a moment, then the read is called off.
        if (::WaitForSingleObject(readOv.hEvent, 100) != WAIT_OBJECT_0)
            ::CancelIoEx(handle, &readOv);
    }
    if (!::GetOverlappedResult(handle, &readOv, &n, TRUE)) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_OPERATION_ABORTED)
            return qint64(n);
        if (noticeLoss && isDisconnectError(err))
            markLost();
        return -1;
    }
    return qint64(n);
}

int TComPort::Impl::queuedOutput() const
{
    DWORD errors = 0;
    COMSTAT status = {};
    if (!isOpen() || !::ClearCommError(handle, &errors, &status))
        return -1;
    return int(qMin<DWORD>(status.cbOutQue, INT_MAX));
}

int TComPort::Impl::queuedInput() const
{
    DWORD errors = 0;
    COMSTAT status = {};
    if (!isOpen() || !::ClearCommError(handle, &errors, &status))
        return -1;
    return int(qMin<DWORD>(status.cbInQue, INT_MAX));
}

bool TComPort::Impl::waitDrained(int timeoutMs, bool processEvents)
{
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    QPointer<TComPort> self(q);
    const quint64 startOpening = opening;
    for (;;) {
        const int queued = queuedOutput();
        if (queued == 0 && !writePending)
            return true;
        if (queued < 0 || deadline.hasExpired())
            return false;
        // Look again after about the time the queue needs, but at least every 20 ms.
        const int step = int(qBound<qint64>(1, qMin<qint64>(qint64(qMax(queued, 1)) * 10000 / qMax(1, baud), 20),
                                            deadline.remainingTime()));
        if (processEvents) {
            Delay(step);
            if (!self || opening != startOpening || !isOpen())
                return false;
        } else {
            QThread::msleep(ulong(step));
        }
    }
}

// Waits for the write under way to end (after it was called off, or when it is known to be done) and adds what it
// wrote.
void TComPort::Impl::finishWrite(DWORD* written)
{
    DWORD n = 0;
    ::GetOverlappedResult(handle, &writeOv, &n, TRUE);
    writePending = false;
    if (written)
        *written += n;
}

void TComPort::Impl::release()
{
    if (writeLoop) {
        writer->setEnabled(false);
        writeLoop->quit();
    }
    if (waiter) {
        // Possibly inside the notifier's own signal (a handler that closes the port): delete it later.
        waiter->setEnabled(false);
        waiter->deleteLater();
        waiter = nullptr;
    }
    if (isOpen()) {
        // Every operation under way ends before its record and the handle go.
        ::SetCommMask(handle, 0);
        ::CancelIoEx(handle, nullptr);
        DWORD unused = 0;
        if (waitPending)
            ::GetOverlappedResult(handle, &waitOv, &unused, TRUE);
        if (writePending)
            finishWrite(nullptr);
        waitPending = false;
        ::SetCommState(handle, &savedState);
        ::CloseHandle(handle);
    }
    for (OVERLAPPED* ov : {&readOv, &writeOv, &waitOv}) {
        if (ov->hEvent)
            ::CloseHandle(ov->hEvent);
        *ov = {};
    }
    handle = INVALID_HANDLE_VALUE;
    devicePath.clear();
    input.clear();
    lost = false;
}

void TComPort::Close()
{
    if (!d->isOpen() || d->closing)
        return;
    d->closing = true;
    QPointer<TComPort> self(this);
    // A completed write only means the driver holds the byte: let the queue leave the computer first, bounded by
    // the time the queued bytes need on the line plus a margin. Nothing is purged.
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
    return d->isOpen();
}

bool TComPort::Lost() const
{
    return d->isOpen() && d->lost;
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
    return {}; // Windows keeps a second program out of an open port by itself
}

void TComPort::SetCancelToken(const TCancelToken* token)
{
    d->cancel = token;
}

int TComPort::WriteBytes(const void* buffer, int count)
{
    if (count <= 0)
        return 0;
    if (d->isOpen() && !d->lost) {
        // The upload writes small pieces, millions of times: one system call when the driver takes it at once, and
        // a short blocking wait when it takes it a moment later (a USB adapter's round trip).
        DWORD n = 0;
        const char* data = static_cast<const char*>(buffer);
        if (::WriteFile(d->handle, data, DWORD(count), nullptr, &d->writeOv)) {
            ::GetOverlappedResult(d->handle, &d->writeOv, &n, FALSE);
            if (int(n) == count)
                return count;
            return d->writeSlow(data, count, int(n), 0);
        }
        const DWORD err = ::GetLastError();
        if (err != ERROR_IO_PENDING)
            return d->writeSlow(data, count, 0, err);
        d->writePending = true;
        if (::WaitForSingleObject(d->writeOv.hEvent, 20) == WAIT_OBJECT_0) {
            d->writePending = false;
            const BOOL ok = ::GetOverlappedResult(d->handle, &d->writeOv, &n, FALSE);
            const DWORD done = ok ? 0 : ::GetLastError();
            if (ok && int(n) == count)
                return count;
            return d->writeSlow(data, count, int(n), done == ERROR_OPERATION_ABORTED ? 0 : done);
        }
        return d->writeSlow(data, count, 0, ERROR_IO_PENDING);
    }
    if (!d->async)
        return 0;
    if (!d->isOpen())
        throw EComPortExt(TText::Of(Message::PortWriteNotOpen, QStringList{Port}));
    throw EComPortExt(TText::Of(Message::PortWriteDisconnected, QStringList{d->label()}));
}

// The rest of a write that did not go in at once: err is ERROR_IO_PENDING while the write in writeOv is under way,
// 0 when the next piece is to be written, or the code with which the system refused it.
int TComPort::Impl::writeSlow(const char* data, int count, int written, DWORD err)
{
    TWriteStall stall(queuedOutput());
    const QString port = label();
    const bool raise = async;
    const quint64 startOpening = opening;
    while (err == 0 || err == ERROR_IO_PENDING) {
        if (err == ERROR_IO_PENDING) {
            writePending = true;
            const TWake wake = stall.Expired() ? TWake::TimedOut : waitWrite(stall);
            if (wake == TWake::Closed) {
                // The port was closed or released while the write waited.
                if (!raise)
                    return written;
                throw EComPortExt(TText::Of(Message::PortWriteClosed, QStringList{port}));
            }
            if (wake == TWake::Pending)
                continue;
            DWORD n = 0;
            if (wake != TWake::Completed) {
                // Called off: what the driver had taken still counts.
                ::CancelIoEx(handle, &writeOv);
                finishWrite(&n);
                written += int(n);
                if (!raise)
                    return written;
                throw EComPortExt(
                    TText::Of(wake == TWake::TimedOut ? Message::PortWriteTimedOut : Message::PortWriteCancelled,
                              QStringList{port}));
            }
            writePending = false;
            err = ::GetOverlappedResult(handle, &writeOv, &n, FALSE) ? 0 : ::GetLastError();
            written += int(n);
            if (n > 0)
                stall.Progress(queuedOutput());
            else
                stall.Look(queuedOutput());
            if (err == ERROR_OPERATION_ABORTED) // a driver that purged its queue: the rest is written again
                err = 0;
            continue;
        }
        if (written >= count)
            return written;
        if (stall.Expired()) {
            if (!raise)
                return written;
            throw EComPortExt(TText::Of(Message::PortWriteTimedOut, QStringList{port}));
        }
        DWORD n = 0;
        if (!::WriteFile(handle, data + written, DWORD(count - written), nullptr, &writeOv)) {
            err = ::GetLastError();
            continue;
        }
        ::GetOverlappedResult(handle, &writeOv, &n, FALSE);
        written += int(n);
        if (n > 0) {
            stall.Progress(queuedOutput());
            continue;
        }
        // Taken, yet nothing went in: a look at the line; wait a little before the next try.
        stall.Look(queuedOutput());
        Delay(DeviceLineSettings.WriteCheckIntervalMs / 10);
        if (opening != startOpening || !isOpen()) {
            if (!raise)
                return written;
            throw EComPortExt(TText::Of(Message::PortWriteClosed, QStringList{port}));
        }
    }
    if (isDisconnectError(err))
        markLost();
    if (!raise)
        return written;
    if (isDisconnectError(err))
        throw EComPortExt(TText::Of(Message::PortWriteDisconnected, QStringList{port}));
    throw EComPortExt(TText::Of(Message::PortWriteFailed, QStringList{port, windowsErrorText(err)}));
}

TComPort::Impl::TWake TComPort::Impl::waitWrite(TWriteStall& stall)
{
    if (cancel && cancel->Requested())
        return TWake::Cancelled;

    // Woken by the completion of the write, or by a look at the line every check interval. The wait ends on the
    // first of these, and then nothing here fires again until this loop runs again: a question the window asks
    // meanwhile (a nested modal loop that keeps this one from returning) must not make the notifier fire without
    // end.
    QPointer<TComPort> self(q);
    const quint64 startOpening = opening;
    QEventLoop loop;
    QWinEventNotifier done(writeOv.hEvent);
    QTimer look;
    look.setInterval(DeviceLineSettings.WriteCheckIntervalMs);
    bool woke = false;
    TWake wake = TWake::TimedOut;
    const auto end = [&](TWake why) {
        done.setEnabled(false);
        look.stop();
        // A cancel is the user's word and overrides; otherwise the first reason stands.
        if (!woke || why == TWake::Cancelled)
            wake = why;
        woke = true;
        loop.quit();
    };
    QObject::connect(&done, &QWinEventNotifier::activated, &loop, [&] { end(TWake::Completed); });
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (!self || opening != startOpening) {
            end(TWake::Closed); // released by a handler that runs while the loop cannot return
            return;
        }
        if (::WaitForSingleObject(writeOv.hEvent, 0) == WAIT_OBJECT_0) {
            end(TWake::Completed);
            return;
        }
        stall.Look(queuedOutput());
        if (stall.Expired())
            end(TWake::TimedOut);
    });
    if (cancel)
        QObject::connect(cancel, &TCancelToken::Cancelled, &loop, [&] { end(TWake::Cancelled); });
    look.start();

    writer = &done;
    writeLoop = &loop;
    const int rc = loop.exec();
    if (!self)
        return TWake::Closed; // released meanwhile: nothing of the port may be touched any more
    writer = nullptr;
    writeLoop = nullptr;
    if (opening != startOpening || !isOpen())
        return TWake::Closed;
    if (!woke) {
        // The application is quitting and nested loops return at once: block a little on the write instead of
        // spinning, and let the caller look again.
        if (::WaitForSingleObject(writeOv.hEvent, rc != 0 ? 5 : 0) == WAIT_OBJECT_0)
            return TWake::Completed;
        stall.Look(queuedOutput());
        return stall.Expired() ? TWake::TimedOut : TWake::Pending;
    }
    return wake;
}

int TComPort::ReadAvailable(QByteArray& str, int count)
{
    str.clear();
    if (count <= 0 || !d->isOpen())
        return 0;
    const qsizetype fromBuffer = qMin<qsizetype>(count, d->input.size());
    str = d->input.left(fromBuffer);
    d->input.remove(0, fromBuffer);
    char chunk[4096];
    while (str.size() < count && !d->lost) {
        const qint64 n =
            d->readNow(chunk, DWORD(qMin<qsizetype>(qsizetype(sizeof chunk), count - str.size())), d->async);
        if (n <= 0)
            break;
        str.append(chunk, n);
    }
    return int(str.size());
}

bool TComPort::WaitDrained(int timeoutMs)
{
    if (!d->isOpen())
        return true;
    if (d->lost)
        return false;
    return d->waitDrained(timeoutMs, true);
}
