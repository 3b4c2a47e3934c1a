#include "serial/PortNames.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>
#include <vector>

#include <windows.h>

// On Windows a port's name is its device: "COM3" is \\.\COM3 (the prefix lets COM10 to COM99 open like COM1).
// The system's ports are the ones the serial drivers have registered.

namespace {

// The number of "COMn", 0 for any other name.
qulonglong comNumber(const QString& name)
{
    static const QRegularExpression comName(QStringLiteral("^COM([1-9][0-9]*)$"));
    const QRegularExpressionMatch m = comName.match(name);
    return m.hasMatch() ? m.captured(1).toULongLong() : 0;
}

} // namespace

TPortNames::TPortNames(QString portsDir, QStringList systemDevices, TSystemRoot root)
    : m_portsDir(std::move(portsDir)), m_systemDevices(std::move(systemDevices)), m_root(std::move(root))
{}

TPortNames TPortNames::FromEnvironment([[maybe_unused]] const QString& appDir)
{
    QStringList system;
    if (qEnvironmentVariable("RAVELON_SYSTEM_PORTS") != QLatin1String("0"))
        system = ListSystemDevices();
    return TPortNames(QString(), system);
}

// The ports the serial drivers have registered (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: one value per port, whose data
// is its name), in numeric order. The folder argument plays no part here.
QStringList TPortNames::ListSystemDevices([[maybe_unused]] const QString& devDir)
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
            found.emplace_back(n, name);
    }
    ::RegCloseKey(key);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    QStringList result;
    for (const auto& [number, name] : found)
        result << name;
    return result;
}

QString TPortNames::FollowLinks(const QString& path)
{
    return path;
}

QString TPortNames::DevicePath(const QString& name) const
{
    // A device path typed as such is used as it stands.
    if (name.startsWith(QLatin1String("\\\\.\\")))
        return name;
    if (comNumber(name) == 0)
        return {};
    return QStringLiteral("\\\\.\\") + name;
}
