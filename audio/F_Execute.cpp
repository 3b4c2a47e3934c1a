#include "audio/F_Execute.h"

#include "base/Cancel.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>

namespace {

// While the application is quitting, the wait blocks on the process in steps of this length, so that a
// cancellation that arrives meanwhile is still seen.
constexpr int QuittingWaitStepMs = 50;

void keepTail(QByteArray& tail, const QByteArray& more)
{
    tail.append(more);
    if (tail.size() > ExecErrorOutputLimit)
        tail.remove(0, tail.size() - ExecErrorOutputLimit);
}

QString startFailure(const QString& program, const QProcess& process)
{
    // A bare name is looked up in PATH by QProcess; only a path can be examined here.
    if (!program.contains(u'/'))
        return process.errorString();
    const QFileInfo info(program);
    if (!info.exists())
        return QStringLiteral("the file does not exist");
    if (info.isDir())
        return QStringLiteral("it is a folder, not a program");
    if (!info.isExecutable())
        return QStringLiteral("the file is not executable");
    return process.errorString();
}

} // namespace

QString TExecResult::LastErrorLine() const
{
    // ffmpeg ends progress lines with a carriage return, so both end a line here.
    qsizetype end = ErrorOutput.size();
    while (end > 0) {
        qsizetype start = end - 1;
        while (start >= 0 && ErrorOutput[start] != '\n' && ErrorOutput[start] != '\r')
            --start;
        const QByteArray line = ErrorOutput.mid(start + 1, end - start - 1).trimmed();
        if (!line.isEmpty())
            return QString::fromUtf8(line);
        end = start;
    }
    return {};
}

TExecResult ExecAndWait([[maybe_unused]] QObject* owner, const QString& program, const QStringList& parameters,
                        const TCancelToken* cancel)
{
    TExecResult result;
    if (cancel && cancel->Requested()) {
        result.Cancelled = true;
        result.Error = QStringLiteral("the operation was cancelled before the program was started");
        return result;
    }

    QProcess process;
    process.setProgram(program);
    process.setArguments(parameters);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());

    QEventLoop loop;
    bool failedToStart = false;
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop,
                     [&] { keepTail(result.ErrorOutput, process.readAllStandardError()); });
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failedToStart = true;
            loop.quit();
        }
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    if (cancel)
        QObject::connect(cancel, &TCancelToken::Cancelled, &loop, &QEventLoop::quit);

    process.start();
    while (process.state() != QProcess::NotRunning) {
        if (cancel && cancel->Requested()) {
            // SIGKILL cannot be ignored; waiting for the end also reaps the process, so no zombie stays.
            process.kill();
            process.waitForFinished(-1);
            result.Started = true;
            result.Cancelled = true;
            result.Error = QStringLiteral("the operation was cancelled and the program stopped");
            return result;
        }
        if (loop.exec() != 0) {
            // The application is quitting, so a nested event loop returns at once: block on the process
            // instead, in short steps, rather than spin.
            process.waitForFinished(QuittingWaitStepMs);
        }
    }

    if (failedToStart || process.error() == QProcess::FailedToStart) {
        result.Error = startFailure(program, process);
        return result;
    }

    result.Started = true;
    keepTail(result.ErrorOutput, process.readAllStandardError());
    if (process.exitStatus() == QProcess::CrashExit) {
        result.Crashed = true;
        result.Error = QStringLiteral("the program ended abnormally (it crashed or was killed)");
    } else {
        result.ExitCode = process.exitCode();
        if (result.ExitCode != 0)
            result.Error = QStringLiteral("the program ended with exit code %1").arg(result.ExitCode);
    }
    return result;
}
