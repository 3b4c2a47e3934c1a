#pragma once

#include "base/Text.h"
#include "serial/SystemRoot.h"

#include <QString>

#include <sys/types.h>

// A program that holds a port, as far as the system tells without privileges.
struct TPortHolder
{
    qint64 Pid = 0;    // its process number; 0 when nothing tells
    QString Program;   // its program's name from the process table; empty when unknown
    QString LockFile;  // the UUCP lock file that names it, when that is how it holds the port
    int LockError = 0; // the lock file could not be read: the system's error number (the holder is then unknown)
    // The terminal is marked exclusive (TIOCEXCL) by a program that has ended: no process holds a lock on it. Pid and
    // Program then name the process that keeps the terminal open, and with it the mark.
    bool StaleMark = false;

    // The process in words: "minicom, pid 4242", "pid 4242", "minicom", or an empty text when nothing tells.
    TText Describe() const;
};

// What the process table and the kernel's device lists say about ports and their users. Everything is read
// under a system root, so that tests can set the scene in a scratch folder.
namespace PortHolders {

// Whether a process with this number exists (one of another user counts too).
bool ProcessAlive(qint64 pid);

// The name of the program that process pid runs ("minicom", "tonalix-emulator"), whole: the kernel's short name
// (at most 15 characters) is completed from the command line or the executable; empty when the process table does
// not tell.
QString ProgramName(const TSystemRoot& root, qint64 pid);

// The process that holds a lock (flock) on the file (device, inode), from <proc>/locks; 0 when none does.
qint64 FlockHolder(const TSystemRoot& root, dev_t device, ino_t inode);

// Whether the terminal device rdev is a pseudo-terminal's slave side (/dev/pts/N): what a bridge (socat, ser2net),
// a virtual machine's port or the device emulator offers. Its settings and marks live as long as any program keeps
// either side open.
bool IsPseudoTerminal(dev_t rdev);

// Another process that has the terminal device rdev open, found through <proc>/<pid>/fd where that is readable;
// the lowest process number when there are several. Pid 0 when none is seen.
TPortHolder FindOpener(const TSystemRoot& root, dev_t rdev);

// Whether the terminal device rdev, opened by path, is a terminal of the user's own: /dev/tty, /dev/console, a
// virtual console (/dev/tty0 to /dev/tty63), by device number or by name (a container may bind another terminal
// to /dev/console), the process's controlling terminal (<proc>/self/stat) or the terminal on standard input,
// output or error.
bool IsOwnTerminal(const TSystemRoot& root, dev_t rdev, const QString& path);

// The lowest process number running the named program, 0 when none runs.
qint64 FindProgram(const TSystemRoot& root, const QString& program);

// Whether the kernel has a USB serial device (ttyUSB*, ttyACM*) in <root>/sys/class/tty.
bool UsbSerialDevicePresent(const TSystemRoot& root);

} // namespace PortHolders
