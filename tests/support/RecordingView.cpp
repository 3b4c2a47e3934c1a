/*
 * Keeps in public fields what the upload tells its view, then calls changed so an optional During
 * hook runs right at that point of the run. RunUpload builds a job from its arguments, runs a
 * TUploadRun to the end, and exposes the run through a pointer only while it lasts.
 */
#include "tests/support/RecordingView.h"

#include "tests/support/Workbench.h"

#include <QEventLoop>
#include <QTimer>

void TRecordingView::changed()
{
    // An empty During makes every callback a plain recording.
    if (During)
        During(*this);
}

void TRecordingView::ListButtonsEnabled(bool enabled)
{
    ListButtons << enabled;
    changed();
}

void TRecordingView::PortChanged(TComPort* port)
{
    Ports << port;
    Port = port;
    changed();
}

void TRecordingView::ComPortRxChar(TComPort* /*sender*/, int /*count*/)
{
    ++RxEvents;
    changed();
}

void TRecordingView::ClearRxFlag()
{
    changed();
}

void TRecordingView::StageChanged(Languages::Stage /*stage*/, const QString& text)
{
    Stages << text;
    Status = text;
    changed();
}

void TRecordingView::StatusCleared()
{
    Status.clear();
    ++StatusClears;
    changed();
}

void TRecordingView::CurrentEntry(int index)
{
    Entries << index;
    changed();
}

void TRecordingView::FileProgress(int count, int sent)
{
    FileCount = count;
    FileSent << sent;
    changed();
}

void TRecordingView::SetStepMaximum(qint64 /*maximum*/)
{
    changed();
}

void TRecordingView::SetStepPosition(qint64 position)
{
    StepPosition = position;
    changed();
}

void TRecordingView::AdvanceStepProgress()
{
    ++AnimationSteps;
    changed();
}

void TRecordingView::EncoderRunning(bool running)
{
    // Only a change from off to on counts a run: true, true, false, true gives 2.
    if (running && !Encoding)
        ++EncoderRuns;
    Encoding = running;
    changed();
}

void TRecordingView::PercentChanged(const QString& text)
{
    Percent = text;
    changed();
}

void TRecordingView::TimeLeftChanged(qint64 seconds)
{
    TimesLeft << seconds;
    changed();
}

// Unlike the other calls, Ask does not trigger During.
bool TRecordingView::Ask(const TText& question)
{
    Questions << question.In(Languages::Hungarian);
    if (AnswerAfterMs > 0) {
        // A modal question runs its own event loop until the user answers.
        QEventLoop open;
        // The nested loop keeps handling events for AnswerAfterMs, as an open modal box would.
        QTimer::singleShot(AnswerAfterMs, &open, &QEventLoop::quit);
        open.exec();
    }
    return AnswerYes;
}

void TRecordingView::Confirm(const QString& text)
{
    Confirms << text;
    changed();
}

TUploadSettings WorkbenchSettings(const TWorkbench& bench, int eraseAckTimeoutMs, int drainTimeoutMs)
{
    // The two limits go into the bench's environment, and the settings come from it.
    return bench.Environment(eraseAckTimeoutMs, drainTimeoutMs).Settings();
}

TUploadOutcome RunUpload(const TUploadSettings& settings, TRecordingView& view, const QStringList& files, int language,
                         const QString& port, TUploadRun** run)
{
    TUploadJob job;
    job.Files = files;
    job.Port = port;
    job.Language = language;
    TUploadRun upload(job, settings, view);
    if (run)
        *run = &upload;
    const TUploadOutcome outcome = upload.Run();
    // The pointer is cleared before the local run is destroyed, so the caller never keeps a
    // dangling one.
    if (run)
        *run = nullptr;
    return outcome;
}
