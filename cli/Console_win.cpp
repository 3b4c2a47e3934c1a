#include "cli/Console.h"

#include <windows.h>

// A console window gets its text as UTF-16 (WriteConsoleW), whatever its code page; a pipe or a file gets UTF-8.
// The in-place block uses the console's virtual-terminal sequences, which Windows 10 and later understand once
// they are switched on; a console that refuses them gets plain lines.

namespace {

HANDLE standard(DWORD which)
{
    const HANDLE h = ::GetStdHandle(which);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool isConsole(HANDLE h)
{
    DWORD mode = 0;
    return h && ::GetConsoleMode(h, &mode);
}

void writeAll(DWORD which, const QString& text)
{
    const HANDLE h = standard(which);
    if (!h)
        return;
    if (isConsole(h)) {
        const wchar_t* data = reinterpret_cast<const wchar_t*>(text.utf16());
        qsizetype left = text.size();
        while (left > 0) {
            DWORD n = 0;
            if (!::WriteConsoleW(h, data, DWORD(qMin<qsizetype>(left, 16384)), &n, nullptr) || n == 0)
                return;
            data += n;
            left -= n;
        }
        return;
    }
    const QByteArray bytes = text.toUtf8();
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        DWORD n = 0;
        if (!::WriteFile(h, data, DWORD(qMin<qsizetype>(left, 1 << 20)), &n, nullptr) || n == 0)
            return; // a closed pipe or a full disk: the upload goes on without its output
        data += n;
        left -= n;
    }
}

// Both handles lead to the same console (the program runs in one console at most).
bool sameConsole(HANDLE a, HANDLE b)
{
    return isConsole(a) && isConsole(b);
}

} // namespace

TConsole::TConsole(bool live) : m_live(live)
{
    m_errorOnTerminal = m_live && sameConsole(standard(STD_OUTPUT_HANDLE), standard(STD_ERROR_HANDLE));
}

TConsole::~TConsole()
{
    KeepLive();
}

bool TConsole::OutputIsTerminal()
{
    const HANDLE out = standard(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!out || !::GetConsoleMode(out, &mode))
        return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
        return true;
    return ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | ENABLE_PROCESSED_OUTPUT);
}

int TConsole::width() const
{
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    if (::GetConsoleScreenBufferInfo(standard(STD_OUTPUT_HANDLE), &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0)
            return columns;
    }
    return 80;
}

void TConsole::clearBlock()
{
    if (m_shown == 0)
        return;
    // Up to the block's first line, then everything below is cleared.
    writeAll(STD_OUTPUT_HANDLE, QStringLiteral("\x1b[%1A\r\x1b[J").arg(m_shown));
    m_shown = 0;
}

void TConsole::drawBlock()
{
    // A line longer than the console would wrap and throw the count of lines out: each is cut to fit.
    const int columns = qMax(10, width() - 1);
    QString out;
    for (const QString& line : std::as_const(m_block))
        out += QStringLiteral("\x1b[2K") + line.left(columns) + u'\n';
    writeAll(STD_OUTPUT_HANDLE, out);
    m_shown = int(m_block.size());
}

void TConsole::Line(const QString& text)
{
    if (!m_live) {
        writeAll(STD_OUTPUT_HANDLE, text + u'\n');
        return;
    }
    clearBlock();
    writeAll(STD_OUTPUT_HANDLE, text + u'\n');
    drawBlock();
}

void TConsole::Error(const QString& text)
{
    if (!m_errorOnTerminal) {
        writeAll(STD_ERROR_HANDLE, text + u'\n');
        return;
    }
    clearBlock();
    writeAll(STD_ERROR_HANDLE, text + u'\n');
    drawBlock();
}
