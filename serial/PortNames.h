#pragma once

#include "serial/SystemRoot.h"

#include <QString>
#include <QStringList>

// Maps the program's port names to the system's device files.
//   - a name that contains "/" is a device path and is used as it stands ("/dev/ttyUSB0");
//   - "COMn" is the link named COMn in the ports folder, when there is one;
//   - otherwise "COMn" is the n-th serial device of the system (SystemDevices, 1-based);
//   - any other name resolves to nothing.
class TPortNames
{
public:
    TPortNames() = default;
    // The root is where the port layer reads lock files and the process table (the running system by default).
    TPortNames(QString portsDir, QStringList systemDevices, TSystemRoot root = {});

    // The ports folder is RAVELON_PORTS_DIR when set, otherwise "ports" beside the executable; the system's
    // serial devices are listed now, once (RAVELON_SYSTEM_PORTS=0 leaves them out, as the tests do).
    static TPortNames FromEnvironment(const QString& appDir);

    // /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*, /dev/rfcomm*, each group in numeric order.
    static QStringList ListSystemDevices(const QString& devDir = QStringLiteral("/dev"));

    // The device file for a port name, or an empty string when the name names no device.
    QString DevicePath(const QString& name) const;

    // The device file a path leads to through every link ("/dev/ttyUSB0", "/dev/pts/3"); the path itself when it
    // leads nowhere.
    static QString FollowLinks(const QString& path);

    const QString& PortsDir() const { return m_portsDir; }
    const QStringList& SystemDevices() const { return m_systemDevices; }
    const TSystemRoot& Root() const { return m_root; }

private:
    QString m_portsDir;
    QStringList m_systemDevices;
    TSystemRoot m_root;
};
