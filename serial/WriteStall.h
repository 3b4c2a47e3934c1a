#pragma once

#include "serial/LineSettings.h"

#include <QElapsedTimer>
#include <QtGlobal>

// How long the line has taken nothing while a write waits, counted while the program runs. Every look at the line
// counts the time since the previous look, but no more than a gap the program would leave while running: after
// a stop (SIGSTOP, a suspended computer, a debugger) the line gets a fresh look before the wait may fail.
class TWriteStall
{
public:
    explicit TWriteStall(int queued) : m_queued(queued) { m_sinceLook.start(); }

    // Bytes went out: the line is moving.
    void Progress(int queued)
    {
        m_stalledMs = 0;
        m_queued = queued;
        m_sinceLook.restart();
    }
    // A look at the line that found no room to write, or the write still waiting; queued is the system's output
    // queue (-1 unknown). On a real serial port a shrinking queue shows that the device takes bytes; a
    // pseudo-terminal reports 0.
    void Look(int queued)
    {
        m_stalledMs += qMin<qint64>(m_sinceLook.restart(), DeviceLineSettings.WriteCountedGapMs());
        if (queued >= 0 && m_queued >= 0 && queued < m_queued)
            m_stalledMs = 0;
        m_queued = queued;
    }
    bool Expired() const { return m_stalledMs >= DeviceLineSettings.WriteStallLimitMs; }

private:
    QElapsedTimer m_sinceLook;
    qint64 m_stalledMs = 0;
    int m_queued;
};
