#pragma once

#include "serial/PortHolders.h"
#include "serial/SystemRoot.h"

#include <QString>
#include <QStringList>

// UUCP lock files, the traditional way programs such as cu and minicom claim a serial port: a file
// LCK..<device name> in the lock folder, holding the owner's process number (ten characters and a newline, or a
// binary integer as older programs write it). A lock whose owner no longer runs is stale and claims nothing.
namespace UucpLock {

// "LCK..ttyUSB0" for /dev/ttyUSB0 and for every link that leads to it.
QString LockName(const QString& devicePath);

enum class TState
{
    Free,  // no lock file
    Stale, // a lock file whose owner does not run, or that names no process
    Own,   // a lock file of this process
    Held   // a lock file of another running process, or one that cannot be read (Error tells why)
};

struct TLockFile
{
    TState State = TState::Free;
    qint64 Pid = 0;
    int Error = 0; // the file is there but cannot be read: the system's error number
};

// Reads one lock file.
TLockFile Read(const QString& file);

// The first lock of another running program on the device, in any lock folder (one that cannot be read counts,
// with Pid 0); no LockFile when there is none.
TPortHolder FindHolder(const TSystemRoot& root, const QString& devicePath);

} // namespace UucpLock

// This program's lock on one port, written while the program holds it: created atomically (a private file
// linked to the lock's name), and removed again by Release. A lock folder this user may not write to is passed
// over: the port is then used without a lock file there.
class TUucpLock
{
public:
    TUucpLock() = default;
    ~TUucpLock(); // Release
    TUucpLock(TUucpLock&& other) noexcept;
    TUucpLock& operator=(TUucpLock&& other) noexcept;
    TUucpLock(const TUucpLock&) = delete;
    TUucpLock& operator=(const TUucpLock&) = delete;

    // Takes the device's lock in every lock folder of the root. Returns false, with the files taken so far
    // removed again and holder filled in, when another running program holds the device's lock.
    bool Acquire(const TSystemRoot& root, const QString& devicePath, TPortHolder& holder);
    // Removes the lock files this object wrote (only while they still name this process).
    void Release();

    // The lock files this object holds.
    const QStringList& Files() const { return m_files; }

private:
    QStringList m_files;
};
