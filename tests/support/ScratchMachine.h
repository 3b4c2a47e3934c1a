#pragma once

#include "serial/PortNames.h"

#include <QString>
#include <QStringList>

// A machine laid out in a scratch folder the way the port layer reads a real one: device files in /dev (links to
// pseudo-terminals), the kernel's tree in /sys (the folders and relative links of /sys/devices, /sys/class/tty and
// /sys/bus), /dev/serial/by-id, a process table in /proc, the lock folder, and the user and group lists.
class TScratchMachine
{
public:
    // Lays out an empty machine in folder (which must exist).
    explicit TScratchMachine(QString folder);

    // A USB serial adapter as the kernel and udev show it.
    struct TUsbAdapter
    {
        QString Tty = QStringLiteral("ttyUSB0");
        QString VendorId = QStringLiteral("1a86");
        QString ProductId = QStringLiteral("7523");
        QString Manufacturer = QStringLiteral("QinHeng Electronics");
        QString Product = QStringLiteral("USB Serial");
        QString Serial;                                // none by default, as with CH340 adapters
        QString Driver = QStringLiteral("ch341-uart"); // the serial driver ("cdc_acm" for a ttyACM port)
        QString UsbDriver = QStringLiteral("ch341");   // the driver of its USB interface
        QString BusPort = QStringLiteral("1-1");       // where it is plugged in
        QString ById;                                  // its by-id name; empty: made from the above, as udev does

        QString ByIdName() const;
    };
    // A CDC ACM device (an Arduino Uno) on ttyACM<n>.
    static TUsbAdapter Acm(int n, const QString& busPort);

    // Plugs the adapter in: its folders in /sys, its device file (a link to target) and its by-id link.
    bool Plug(const TUsbAdapter& adapter, const QString& target);
    // Pulls the adapter on tty out: its device file, by-id link and folders go.
    void Pull(const QString& tty);
    // A legacy serial port ttyS<n> the kernel keeps, with a UART behind it (type 4) or none (type 0); its device file
    // links to target.
    bool AddLegacyPort(int n, bool uart, const QString& target);
    // An adapter that a program holds through the USB file system, so that it has no serial port (as brltty does).
    bool AddTakenAdapter(const TUsbAdapter& adapter);
    // A process with its program's name and the files it has open.
    bool AddProcess(qint64 pid, const QString& program, const QStringList& openFiles = {});
    void RemoveProcess(qint64 pid);
    // This process as the user "ana" (uid 1000) with these supplementary groups, and the group "dialout" with the
    // given id, listing ana as a member or not.
    bool SetUser(const QList<uint>& groups, uint dialoutGid, bool listedInDialout);

    QString Root() const { return m_root; }
    QString Path(const QString& absolute) const { return m_root + absolute; }
    // The port names of a program on this machine: the ports folder given, the machine's serial devices.
    TPortNames Names(const QString& portsDir = QString()) const;

private:
    bool link(const QString& target, const QString& linkPath) const; // relative, as the kernel and udev make them
    bool write(const QString& absolute, const QByteArray& content) const;
    QString usbDevice(const TUsbAdapter& adapter) const;

    QString m_root;
};
