#pragma once

#include <QtGlobal>

// Where a long step shows its progress and lets the window process its pending events.
// The window puts its progress bar behind it; tests can record what a step reported.
class TProgressSink
{
public:
    virtual ~TProgressSink() = default;
    virtual void SetMax(qint64 max) = 0;
    virtual void SetPosition(qint64 position) = 0;
    virtual void ProcessMessages() = 0;
};
