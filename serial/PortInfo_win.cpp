#include "serial/PortInfo.h"

#include "serial/PortFriendlyNames.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>
#include <vector>

#include <windows.h>

// What Windows tells about its serial ports: the ports the serial drivers have registered, and the adapter's name.
// The Linux facts (the kernel's driver, /dev/serial/by-id, device rights, process tables) have no counterpart here
// and stay empty.

namespace {

// The number of "COMn", 0 for any other name.
qulonglong comNumber(const QString& name)
{
    static const QRegularExpression comName(QStringLiteral("^COM([1-9][0-9]*)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = comName.match(name);
    return m.hasMatch() ? m.captured(1).toULongLong() : 0;
}

// "COM3" of "\\.\COM3" or "COM3".
QString portName(const QString& devicePath)
{
    return devicePath.startsWith(QLatin1String("\\\\.\\")) ? devicePath.mid(4) : devicePath;
}

} // namespace

namespace PortInfo {

// The ports the serial drivers have registered (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: one value per port, whose data
// is its name), in numeric order.
QStringList SystemDevices([[maybe_unused]] const TSystemRoot& root)
{
    std::vector<std::pair<qulonglong, QString>> found;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return {};
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[256];
        DWORD valueNameLength = DWORD(std::size(valueName));
        wchar_t data[64] = {};
        DWORD dataBytes = sizeof data - sizeof(wchar_t); // room for a terminating zero the registry may leave out
        DWORD type = 0;
        const LONG rc = ::RegEnumValueW(key, index, valueName, &valueNameLength, nullptr, &type,
                                        reinterpret_cast<BYTE*>(data), &dataBytes);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            continue;
        const QString name = QString::fromWCharArray(data, int(dataBytes / sizeof(wchar_t))).section(QChar(0), 0, 0);
        if (const qulonglong n = comNumber(name); n > 0)
            found.emplace_back(n, name.toUpper());
    }
    ::RegCloseKey(key);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    QStringList result;
    for (const auto& [number, name] : found)
        result << name;
    return result;
}

QStringList SystemDevices([[maybe_unused]] const QString& devDir, [[maybe_unused]] const QString& ttyClass)
{
    return SystemDevices(TSystemRoot());
}

QString KernelName([[maybe_unused]] const TSystemRoot& root, [[maybe_unused]] const QString& devicePath)
{
    return {};
}

TPortInfo Read([[maybe_unused]] const TSystemRoot& root, const QString& devicePath)
{
    TPortInfo info;
    // The adapter as the system names it ("USB-SERIAL CH340 (COM3)") stands where Linux names the kernel's driver.
    info.Driver = PortFriendlyNames::Read().value(portName(devicePath).toUpper());
    return info;
}

QString PathOf([[maybe_unused]] const TSystemRoot& root, const QString& identity)
{
    return identity;
}

QString Locate(const TSystemRoot& root, const QString& identity)
{
    return SystemDevices(root).contains(portName(identity), Qt::CaseInsensitive) ? identity : QString();
}

QString TakenUsbAdapter([[maybe_unused]] const TSystemRoot& root)
{
    return {};
}

QList<dev_t> OpenTerminals([[maybe_unused]] const TSystemRoot& root, [[maybe_unused]] qint64 pid)
{
    return {};
}

dev_t TerminalDevice([[maybe_unused]] const QString& path)
{
    return 0;
}

TPortAccess ReadAccess([[maybe_unused]] const TSystemRoot& root, [[maybe_unused]] const QString& devicePath)
{
    return {};
}

} // namespace PortInfo
