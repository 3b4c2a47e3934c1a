#pragma once

#include "base/Text.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QObject;
class TCancelToken;

// How a program run by ExecAndWait ended.
struct TExecResult
{
    bool Started = false;       // the program could be started
    bool Crashed = false;       // it ended by a signal
    bool Cancelled = false;     // the run was cancelled and the program killed
    bool OutputRefused = false; // the caller could not keep the program's output, so the program was killed
    int ExitCode = -1;          // its exit status, when it ended normally
    TText Error;                // why it could not be started, or how it ended, in plain words (empty on success)
    QByteArray ErrorOutput;     // the last part of what the program wrote to its standard error (a few KB)

    bool Succeeded() const { return Started && !Crashed && !Cancelled && ExitCode == 0; }
    // The last non-empty line of ErrorOutput, trimmed; empty when the program said nothing there.
    QString LastErrorLine() const;
};

// Takes a program's standard output as it comes, for a caller that wants it.
class TExecOutput
{
public:
    virtual ~TExecOutput() = default;
    // Keeps count bytes; false when they cannot be kept (the caller knows why): the program is then ended.
    virtual bool Take(const char* data, qint64 count) = 0;
};

// How much of the program's standard error ExecAndWait keeps: the end of it, where a failing program says why.
inline constexpr int ExecErrorOutputLimit = 4096;

// Starts Program with the arguments (an argument vector: nothing passes through a shell) and returns when
// it has ended, while the window keeps processing its events. It sleeps in the event loop meanwhile, so the
// program gets the machine. A cancelled token kills the program and ends the wait. The program's standard
// input is closed; its standard output goes to output when one is given, else nowhere. The program and each
// argument reach the system as the bytes SystemPath::Bytes makes of them, so a file name that is not UTF-8 arrives
// as it is. If the application is quitting (nested event loops return at once), the wait goes on without the
// event loop until the program has ended.
TExecResult ExecAndWait(QObject* owner, const QString& program, const QStringList& parameters,
                        const TCancelToken* cancel = nullptr, TExecOutput* output = nullptr);
