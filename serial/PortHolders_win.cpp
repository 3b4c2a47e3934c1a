#include "serial/PortHolders.h"

#include <QFileInfo>

#include <windows.h>

#include <tlhelp32.h>

// Windows tells nothing of who holds a COM port (Open is refused with "access denied"), and has no terminals of the
// Linux kind, no flock and no /sys: those questions get the answer "nothing seen". Processes are looked up in the
// system's process list.

namespace PortHolders {

bool ProcessAlive(qint64 pid)
{
    if (pid <= 0 || pid > qint64(MAXDWORD))
        return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED; // it exists, and belongs to someone else
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

QString ProgramName([[maybe_unused]] const TSystemRoot& root, qint64 pid)
{
    QString name;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return name;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (qint64(entry.th32ProcessID) == pid) {
            name = QFileInfo(QString::fromWCharArray(entry.szExeFile)).completeBaseName();
            break;
        }
    }
    ::CloseHandle(snapshot);
    return name;
}

qint64 FlockHolder([[maybe_unused]] const TSystemRoot& root, [[maybe_unused]] dev_t device,
                   [[maybe_unused]] ino_t inode)
{
    return 0;
}

bool IsPseudoTerminal([[maybe_unused]] dev_t rdev)
{
    return false;
}

TPortHolder FindOpener([[maybe_unused]] const TSystemRoot& root, [[maybe_unused]] dev_t rdev)
{
    return {};
}

bool IsOwnTerminal([[maybe_unused]] const TSystemRoot& root, [[maybe_unused]] dev_t rdev,
                   [[maybe_unused]] const QString& path)
{
    return false;
}

qint64 FindProgram([[maybe_unused]] const TSystemRoot& root, const QString& program)
{
    qint64 found = 0;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        const QString name = QFileInfo(QString::fromWCharArray(entry.szExeFile)).completeBaseName();
        if (name.compare(program, Qt::CaseInsensitive) == 0 && (found == 0 || qint64(entry.th32ProcessID) < found))
            found = entry.th32ProcessID;
    }
    ::CloseHandle(snapshot);
    return found;
}

bool UsbSerialDevicePresent([[maybe_unused]] const TSystemRoot& root)
{
    return false;
}

} // namespace PortHolders
