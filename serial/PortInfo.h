#pragma once

#include "serial/SystemRoot.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// What the system tells about one serial device without privileges: the kernel's driver and, for a USB adapter, its
// vendor and product ids, maker, product name and serial number, and its stable name in /dev/serial/by-id.
struct TPortInfo
{
    QString Kernel;       // the kernel's name of the terminal ("ttyUSB0"); empty for a device it does not list
    QString Driver;       // "ch341-uart", "cdc_acm", "serial"; empty when unknown
    QString VendorId;     // USB adapters only, as the kernel writes them: "1a86"
    QString ProductId;    // "7523"
    QString Manufacturer; // "QinHeng Electronics"
    QString Product;      // "USB Serial"
    QString SerialNumber; // "A50285BI"
    QString ById;         // its name in /dev/serial/by-id ("usb-1a86_USB_Serial-if00-port0"); empty when none

    bool IsUsb() const { return !VendorId.isEmpty(); }
    // The facts in one line, the same in every language, for example
    // "ch341-uart, USB 1a86:7523 QinHeng Electronics USB Serial, SN A50285BI, by-id usb-1a86_USB_Serial-if00-port0";
    // empty when nothing is known (a pseudo-terminal).
    QString Describe() const;
    // The USB adapter alone: "1a86:7523 QinHeng Electronics USB Serial"; empty for other ports.
    QString Adapter() const;
};

// Who may open a device file, and whether this process and its user are let in.
struct TPortAccess
{
    bool Known = false;         // the device file could be looked at
    QString Owner;              // its owner's name (the number when the user list has none)
    QString Group;              // its group's name (the number when the group list has none)
    QString Mode;               // as ls shows it: "crw-rw----"
    bool GroupMayUse = false;   // its group may read and write it
    bool InGroupNow = false;    // this process has that group
    bool ListedInGroup = false; // the user list names the user in that group (it takes effect at the next login)
};

// The system's serial devices and what it tells about them, read under a system root (the running system, or a
// scratch folder laid out like one in tests).
namespace PortInfo {

// The serial devices under the root's /dev, in the order COM numbers follow: ttyUSB*, ttyACM*, ttyS*, rfcomm*, each
// group in numeric order. A ttyS port with no UART behind it (the kernel gives its type as 0) is no port and is left
// out.
QStringList SystemDevices(const TSystemRoot& root);
// The same with the folders given: the device folder and the kernel's list of terminals.
QStringList SystemDevices(const QString& devDir, const QString& ttyClass);

// The kernel's name of the terminal a device path leads to: the first name on the way through its links that the
// kernel lists in /sys/class/tty ("COM1" -> "/dev/ttyUSB0" gives "ttyUSB0"); empty when there is none.
QString KernelName(const TSystemRoot& root, const QString& devicePath);

// What /sys and /dev/serial/by-id tell about the device a path leads to.
TPortInfo Read(const TSystemRoot& root, const QString& devicePath);

// The path under the root by which a device identity (a /dev/serial/by-id name, or a device file) is opened.
QString PathOf(const TSystemRoot& root, const QString& identity);
// That path when the device is there now; empty when it has gone.
QString Locate(const TSystemRoot& root, const QString& identity);

// A USB serial adapter that a program holds through the USB file system instead of its serial driver, so that it
// has no serial port (brltty does this with common converter chips): the adapter in words; empty when none is.
QString TakenUsbAdapter(const TSystemRoot& root);

// The terminal devices a process has open, as far as <proc>/<pid>/fd is readable.
QList<dev_t> OpenTerminals(const TSystemRoot& root, qint64 pid);

// The terminal device a path leads to, 0 when it leads to none.
dev_t TerminalDevice(const QString& path);

// Who may open the device file, and whether this process and its user may (the process from <proc>/self/status, the
// names from the root's /etc/passwd and /etc/group).
TPortAccess ReadAccess(const TSystemRoot& root, const QString& devicePath);

} // namespace PortInfo
