#pragma once

#include <QString>
#include <QStringList>

// Where the command line writes: lasting lines on standard output, messages on standard error, and, when standard
// output is a terminal, a block of lines at the bottom that is updated in place (one line per device). Lines and
// messages written while the block is shown go above it.
class TConsole
{
public:
    // live: keep an in-place block (only when standard output is a terminal).
    explicit TConsole(bool live);
    ~TConsole(); // leaves the block as it was last shown

    // Standard output is a terminal that understands the cursor's movements.
    static bool OutputIsTerminal();

    bool IsLive() const { return m_live; }
    void Line(const QString& text);
    void Error(const QString& text);
    // The block's lines now; without a terminal nothing is shown.
    void Live(const QStringList& lines);
    // The block stays on the screen as it is; what follows goes below it.
    void KeepLive();

private:
    void clearBlock();
    void drawBlock();
    int width() const;

    bool m_live;
    bool m_errorOnTerminal = false; // standard error is the same terminal
    QStringList m_block;
    int m_shown = 0; // lines of the block on the screen
};
