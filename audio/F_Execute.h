#pragma once

#include <QString>
#include <QStringList>

class QObject;
class TCancelToken;

// How a program run by ExecAndWait ended.
struct TExecResult
{
    bool Started = false;   // the program could be started
    bool Crashed = false;   // it ended by a signal
    bool Cancelled = false; // the run was cancelled and the program killed
    int ExitCode = -1;      // its exit status, when it ended normally
    QString Error;          // why it could not be started, or how it ended, in plain words

    bool Succeeded() const { return Started && !Crashed && !Cancelled && ExitCode == 0; }
};

// Starts Program with the arguments (an argument vector: nothing passes through a shell) and returns when
// it has ended, while the window keeps processing its events. It sleeps in the event loop meanwhile, so the
// program gets the machine. A cancelled token kills the program and ends the wait.
TExecResult ExecAndWait(QObject* owner, const QString& program, const QStringList& parameters,
                        const TCancelToken* cancel = nullptr);
