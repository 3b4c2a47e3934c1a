#pragma once

#include "serial/SystemRoot.h"

#include <QMap>
#include <QString>
#include <QStringList>

// Maps the program's port names to the system's device files.
//   - a name that contains "/" is a device path and is used as it stands ("/dev/ttyUSB0");
//   - a name pinned to a device leads there (the device detection found under that name);
//   - "COMn" is the link named COMn in the ports folder, when there is one;
//   - otherwise "COMn" is the n-th serial device of the system (SystemDevices, 1-based);
//   - any other name resolves to nothing.
class TPortNames
{
public:
    TPortNames() = default;
    // With a fixed list of system devices. The root is where the port layer reads lock files and the process table
    // (the running system by default).
    TPortNames(QString portsDir, QStringList systemDevices, TSystemRoot root = {});
    // With the serial devices under the root's /dev, listed afresh whenever they are needed: an adapter plugged in
    // or pulled out counts at once.
    static TPortNames WithSystemPorts(QString portsDir, TSystemRoot root = {});

    // The ports folder is RAVELON_PORTS_DIR when set, otherwise "ports" beside the executable; the system's serial
    // devices are listed whenever needed (RAVELON_SYSTEM_PORTS=0 leaves them out, as the tests do).
    static TPortNames FromEnvironment(const QString& appDir);

    // These names with the system's devices listed now, once: what COM1 to COM99 mean for one detection pass.
    TPortNames Snapshot() const;
    // These names with name leading to device, whatever number the system gives that device now.
    TPortNames Pinned(const QString& name, const QString& device) const;

    // The device file for a port name, or an empty string when the name names no device.
    QString DevicePath(const QString& name) const;

    // The device file a path leads to through every link ("/dev/ttyUSB0", "/dev/pts/3"); the path itself when it
    // leads nowhere.
    static QString FollowLinks(const QString& path);

    const QString& PortsDir() const { return m_portsDir; }
    // The system's serial devices in COM order (see PortInfo::SystemDevices): the fixed list, or listed now.
    QStringList SystemDevices() const;
    // Whether the system's serial devices count at all.
    bool HasSystemPorts() const { return m_live || !m_systemDevices.isEmpty(); }
    const TSystemRoot& Root() const { return m_root; }

private:
    QString m_portsDir;
    QStringList m_systemDevices;
    bool m_live = false; // list the system's devices whenever they are needed
    QMap<QString, QString> m_pinned;
    TSystemRoot m_root;
};
