#pragma once

#include "upload/UploadRun.h"
#include "upload/UploadView.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TWorkbench;

// An upload's view that keeps what it was told, for tests of the upload without a window. Questions are answered
// with AnswerYes; During runs after every call, so a test can act at the moment the run reaches a phase.
class TRecordingView : public TUploadView
{
public:
    QStringList Stages; // stage texts, in the order they were shown
    QString Status;     // the status text now
    int StatusClears = 0;
    QList<bool> ListButtons;  // every change of the list buttons' state
    QList<TComPort*> Ports;   // every PortChanged
    TComPort* Port = nullptr; // the port held now
    int RxEvents = 0;
    QList<int> Entries; // CurrentEntry calls
    int FileCount = -1;
    QList<int> FileSent; // FileProgress positions, in order
    qint64 StepPosition = 0;
    int AnimationSteps = 0; // AdvanceStepProgress calls
    bool Encoding = false;
    int EncoderRuns = 0;
    QString Percent;         // the percentage text now
    QList<qint64> TimesLeft; // every TimeLeftChanged, in order
    QStringList Questions;
    bool AnswerYes = true;
    int AnswerAfterMs = 0; // how long a question stays open (events processed meanwhile) before the answer
    QStringList Confirms;  // texts of the final box
    std::function<void(TRecordingView&)> During;

    void ListButtonsEnabled(bool enabled) override;
    void PortChanged(TComPort* port) override;
    void ComPortRxChar(TComPort* sender, int count) override;
    void ClearRxFlag() override;
    void StageChanged(Languages::Stage stage, const QString& text) override;
    void StatusCleared() override;
    void CurrentEntry(int index) override;
    void FileProgress(int count, int sent) override;
    void SetStepMaximum(qint64 maximum) override;
    void SetStepPosition(qint64 position) override;
    void AdvanceStepProgress() override;
    void EncoderRunning(bool running) override;
    void PercentChanged(const QString& text) override;
    void TimeLeftChanged(qint64 seconds) override;
    bool Ask(const TText& question) override; // kept in Hungarian
    void Confirm(const QString& text) override;

private:
    void changed();
};

// The settings of an upload on the workbench: its program and work folders, its ports, short time limits.
TUploadSettings WorkbenchSettings(const TWorkbench& bench, int eraseAckTimeoutMs = 5000, int drainTimeoutMs = 5000);

// Runs one upload of files to port, as Start would, reporting to view. run (when given) is set to the run while it
// lasts, so that During can cancel it.
TUploadOutcome RunUpload(const TUploadSettings& settings, TRecordingView& view, const QStringList& files,
                         int language = 0, const QString& port = QStringLiteral("COM1"), TUploadRun** run = nullptr);
