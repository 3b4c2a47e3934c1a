#include "serial/PortFriendlyNames.h"

#include <windows.h>
// After windows.h:
#include <devguid.h>
#include <setupapi.h>

namespace {

QString registryText(HKEY key, const wchar_t* value)
{
    wchar_t data[256] = {};
    DWORD bytes = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return QString::fromWCharArray(data, int(bytes / sizeof(wchar_t))).section(QChar(0), 0, 0);
}

} // namespace

namespace PortFriendlyNames {

// The devices of the "Ports (COM & LPT)" class that are present: each has its port name in its device key and,
// from its driver, a friendly name such as "USB-SERIAL CH340 (COM3)" or "USB Serial Port (COM4)".
QHash<QString, QString> Read()
{
    QHash<QString, QString> names;
    const HDEVINFO devices = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return names;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        QString port;
        const HKEY key = ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key != INVALID_HANDLE_VALUE) {
            port = registryText(key, L"PortName");
            ::RegCloseKey(key);
        }
        if (!port.startsWith(QLatin1String("COM")))
            continue;
        wchar_t friendly[256] = {};
        DWORD type = 0;
        if (::SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, &type,
                                                reinterpret_cast<BYTE*>(friendly), sizeof friendly - sizeof(wchar_t),
                                                nullptr) &&
            type == REG_SZ) {
            const QString text = QString::fromWCharArray(friendly).trimmed();
            if (!text.isEmpty())
                names.insert(port, text);
        }
    }
    ::SetupDiDestroyDeviceInfoList(devices);
    return names;
}

} // namespace PortFriendlyNames
