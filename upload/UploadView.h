#pragma once

#include "base/Languages.h"
#include "base/Text.h"

#include <QString>
#include <QtGlobal>

class TComPort;

// What an upload shows and asks while it runs. The window puts its controls behind it; the command line its
// terminal lines; tests record what they were told. Every call comes on the thread that runs the upload, between
// two of its steps, and may process events (a question or the final box waits for the user).
class TUploadView
{
public:
    virtual ~TUploadView() = default;

    // The four list-editing buttons: disabled for the whole run, enabled again at its end, however it ends.
    virtual void ListButtonsEnabled(bool enabled) = 0;
    // The port object the run holds now (opened), or nullptr once it has been closed and released. The run owns
    // it; the view may look at it but never closes or deletes it.
    virtual void PortChanged(TComPort* port) = 0;
    // The port reported received characters (count waiting); the erase wait counts those after ClearRxFlag.
    virtual void ComPortRxChar(TComPort* sender, int count) = 0;
    // The erase command is about to be written: what the device sent until now does not count.
    virtual void ClearRxFlag() = 0;

    // The stage the run has reached, with its text in the run's language; an empty text when a run that did not
    // succeed has ended.
    virtual void StageChanged(Languages::Stage stage, const QString& text) = 0;
    virtual void StatusCleared() = 0;
    // The list entry being converted.
    virtual void CurrentEntry(int index) = 0;
    // Progress over the list: entries sent of count.
    virtual void FileProgress(int count, int sent) = 0;
    // Progress of the current step (the encoder run, the erase wait, payload preparation, sending): its range
    // (0 to maximum) and its position, set apart as the run goes.
    virtual void SetStepMaximum(qint64 maximum) = 0;
    virtual void SetStepPosition(qint64 position) = 0;
    // One step of the busy animation while the erase command waits for its answer: one forward, back to 0 at the
    // maximum.
    virtual void AdvanceStepProgress() = 0;
    // The encoder runs: the step progress animates by itself until it ends.
    virtual void EncoderRunning(bool running) = 0;
    // The share of the current payload sent, as text ("12.50%"); empty between payloads.
    virtual void PercentChanged(const QString& text) = 0;
    // While the payloads are sent: the seconds the line still needs for the rest of the list, after each new
    // sending stage and whenever the figure changes.
    virtual void TimeLeftChanged(qint64 /*seconds*/) {}

    // A Yes/No question; true for Yes.
    virtual bool Ask(const TText& question) = 0;
    // The run has put everything on the line and it has left the computer: the text of the final box. The port
    // stays open until this returns.
    virtual void Confirm(const QString& text) = 0;
};
