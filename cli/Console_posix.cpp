#include "cli/Console.h"

#include "cli/Visible.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Standard output and standard error once a write to them has failed.
bool closedOutput[3] = {false, false, false};

void writeAll(int fd, const QByteArray& bytes)
{
    if (closedOutput[fd])
        return;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A closed pipe (the reader has gone: "| head -n 1") or a full disk: the upload goes on, and nothing
            // more is written there.
            closedOutput[fd] = true;
            return;
        }
        data += n;
        left -= n;
    }
}

bool sameTerminal(int a, int b)
{
    struct stat sa = {}, sb = {};
    return ::isatty(a) && ::isatty(b) && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

} // namespace

TConsole::TConsole(bool live) : m_live(live)
{
    m_errorOnTerminal = m_live && sameTerminal(STDOUT_FILENO, STDERR_FILENO);
}

TConsole::~TConsole()
{
    KeepLive();
}

bool TConsole::OutputIsTerminal()
{
    const QByteArray term = qgetenv("TERM");
    return ::isatty(STDOUT_FILENO) && !term.isEmpty() && term != "dumb";
}

int TConsole::width() const
{
    winsize size = {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void TConsole::clearBlock()
{
    if (m_shown == 0)
        return;
    // Up to the block's first line, then everything below is cleared.
    writeAll(STDOUT_FILENO, QByteArray("\x1b[") + QByteArray::number(m_shown) + "A\r\x1b[J");
    m_shown = 0;
}

void TConsole::drawBlock()
{
    // A line longer than the terminal would wrap and throw the count of lines out: each is cut to fit.
    const int columns = qMax(10, width() - 1);
    QByteArray out;
    for (const QString& line : std::as_const(m_block))
        out += "\x1b[2K" + Visible::Text(line, false).left(columns).toUtf8() + '\n';
    writeAll(STDOUT_FILENO, out);
    m_shown = int(m_block.size());
}

void TConsole::Line(const QString& text)
{
    const QByteArray shown = Visible::Text(text).toUtf8() + '\n';
    if (!m_live) {
        writeAll(STDOUT_FILENO, shown);
        return;
    }
    clearBlock();
    writeAll(STDOUT_FILENO, shown);
    drawBlock();
}

void TConsole::Error(const QString& text)
{
    const QByteArray shown = Visible::Text(text).toUtf8() + '\n';
    if (!m_errorOnTerminal) {
        writeAll(STDERR_FILENO, shown);
        return;
    }
    clearBlock();
    writeAll(STDERR_FILENO, shown);
    drawBlock();
}
