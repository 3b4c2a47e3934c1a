#pragma once

#include "base/Errors.h"
#include "serial/PortDiagnosis.h"
#include "serial/PortNames.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
class TCancelToken;

enum TBaudRate
{
    br9600,
    br19200,
    br38400,
    br57600,
    br115200
};

// The rate in bits per second.
int BaudRateValue(TBaudRate rate);

// Open's failure, with the reason the port could not be used and, for a port held by another program, who
// holds it as far as the system tells.
class EComPortOpen : public EComPortExt
{
public:
    EComPortOpen(const TText& message, TPortReason reason, TPortHolder holder = {});
    TPortReason Reason;
    TPortHolder Holder;
};

// One serial port, opened with the device's line settings: 8 data bits, no parity, 1 stop bit, no flow
// control, DTR and RTS inactive, raw bytes both ways, exclusive access (a device lock and a UUCP lock file, which end
// with the process; the terminal's exclusive mode on a real port, not on a pseudo-terminal, where it would outlive
// the process). The terminal's settings are restored when the port is closed. Stands in for the serial
// component the window was designed around; errors are raised as EComPort / EComPortExt.
class TComPort : public QObject
{
    Q_OBJECT
public:
    // Created with the window as owner; the names resolve port names to device files.
    TComPort(QObject* owner, const TPortNames& names);
    ~TComPort() override; // closes the port first, if open

    // Set only while the port is closed; they take effect at the next Open.
    QString Port;
    TBaudRate BaudRate = br9600;
    bool AsyncIO = true; // true: received characters are announced through OnRxChar
    // A UUCP lock file claims the port while it is open. The port list, which opens and closes each port at once
    // and uses none, writes none (other programs' lock files are honoured all the same).
    bool WriteLockFile = true;

    // Called on the user-interface thread, while it processes events, when characters have arrived
    // (asynchronous mode only); Count is the number of characters waiting. The handler need not read them.
    std::function<void(TComPort* sender, int count)> OnRxChar;

    // Opens the device of Port. Does nothing when already open. Raises EComPortOpen (port closed again)
    // with a message that names the port and the cause. A terminal of the user's own, and a port that another
    // running program has claimed with a UUCP lock file, are refused before they are opened.
    void Open();
    // Waits (bounded) until what was written has left, then restores the terminal's settings as Open found
    // them, releases the port and removes the lock file; nothing written is discarded.
    void Close();
    bool Connected() const;

    // Writes Count bytes. Returns the number written. In asynchronous mode it waits for the write to be
    // taken, the window processing its events meanwhile, and raises EComPortExt when the system refuses it,
    // the port has gone, or the line has taken no byte for 4 s of the program's running time; in plain mode
    // it waits the same way and returns what was written, never raising.
    int WriteBytes(const void* buffer, int count);

    // Returns at once with the characters that have already arrived, at most Count.
    int ReadAvailable(QByteArray& str, int count);

    // Waits until the system's output queue of the port is empty, at most timeoutMs, processing events.
    // Returns whether it drained.
    bool WaitDrained(int timeoutMs);

    // A blocked write ends early, raising EComPortExt, when this token is cancelled.
    void SetCancelToken(const TCancelToken* token);

    // The device file the port was opened on (empty while closed).
    QString DevicePath() const;
    // How the port's names resolve to devices, and where the system is read.
    const TPortNames& Names() const;

    // The UUCP lock files written for the open port (none while closed, or where the lock folder takes no file
    // from this user).
    QStringList LockFiles() const;

    // True once the device has gone while the port was open (a hang-up was seen or the system refused a write
    // with an input/output error); Connected stays true until Close.
    bool Lost() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
