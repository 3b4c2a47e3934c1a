// What the console does the same way on every platform; the writing itself is Console_<platform>.cpp.
#include "cli/Console.h"

void TConsole::Live(const QStringList& lines)
{
    if (!m_live)
        return;
    if (lines == m_block && m_shown == lines.size())
        return;
    m_block = lines;
    clearBlock();
    drawBlock();
}

void TConsole::KeepLive()
{
    // The lines stay where they are; the block is no longer redrawn.
    m_block.clear();
    m_shown = 0;
}
