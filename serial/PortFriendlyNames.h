#pragma once

#include <QHash>
#include <QString>

// What the system calls the adapters behind the ports, by port name: "COM3" -> "USB-SERIAL CH340 (COM3)". Ports the
// system has no such name for are left out. Read anew at every call (adapters come and go).
namespace PortFriendlyNames {

QHash<QString, QString> Read();

} // namespace PortFriendlyNames
