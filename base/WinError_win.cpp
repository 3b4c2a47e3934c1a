/*
 * Turns a Windows error code into a short message: the system's text with surrounding white space
 * and trailing periods removed, or a hexadecimal fallback.
 */
#include "base/WinError.h"

#include <windows.h>

QString windowsErrorText(unsigned long code)
{
    wchar_t* buffer = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text;
    if (length > 0 && buffer)
        text = QString::fromWCharArray(buffer, int(length)).trimmed();
    if (buffer)
        ::LocalFree(buffer);
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (text.isEmpty())
        text = QStringLiteral("error 0x%1").arg(qulonglong(code), 8, 16, QLatin1Char('0'));
    return text;
}
