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

TText startFailure(const QString& program, const QProcess& process)
{
    using Languages::Message;
    // A bare name is looked up in PATH by QProcess; only a path can be examined here. Otherwise the words are Qt's
    // own, with the system's description of the cause.
    if (!program.contains(u'/'))
        return TText::Plain(process.errorString());
    const QFileInfo info(program);
    if (!info.exists())
        return TText::Of(Message::ExecFileMissing);
    if (info.isDir())
        return TText::Of(Message::ExecIsFolder);
    if (!info.isExecutable())
        return TText::Of(Message::ExecNotExecutable);
    return TText::Plain(process.errorString());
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
        result.Error = TText::Of(Languages::Message::ExecCancelledBeforeStart);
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
            result.Error = TText::Of(Languages::Message::ExecCancelledAndStopped);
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
        result.Error = TText::Of(Languages::Message::ExecCrashed);
    } else {
        result.ExitCode = process.exitCode();
        if (result.ExitCode != 0)
            result.Error = TText::Of(Languages::Message::ExecExitCode, QStringList{QString::number(result.ExitCode)});
    }
    return result;
}
