#pragma once

#include "base/Text.h"
#include "serial/SystemRoot.h"

#include <QString>

#include <sys/types.h>

// A program that holds a port, as far as the system tells without privileges.
struct TPortHolder
{
    qint64 Pid = 0;   // its process number; 0 when nothing tells
    QString Program;  // its program's name from the process table; empty when unknown
    QString LockFile; // the UUCP lock file that names it, when that is how it holds the port

    // The process in words: "minicom, pid 4242", "pid 4242", "minicom", or an empty text when nothing tells.
    TText Describe() const;
};

// What the process table and the kernel's device lists say about ports and their users. Everything is read
// under a system root, so that tests can set the scene in a scratch folder.
namespace PortHolders {

// Whether a process with this number exists (one of another user counts too).
bool ProcessAlive(qint64 pid);

// The name of the program that process pid runs ("minicom"), empty when the process table does not tell.
QString ProgramName(const TSystemRoot& root, qint64 pid);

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
