#pragma once

#include "base/Languages.h"
#include "upload/UploadView.h"

#include <QList>
#include <QMutex>
#include <QString>

// Where one delivery stands, as the command line shows it.
struct TDeviceState
{
    QString Port;
    bool HasStage = false; // the delivery has reached its first stage
    Languages::Stage Stage = Languages::Stage::Erasing;
    QString StageText;
    int FileCount = 0;       // entries in the list
    int FilesSent = 0;       // entries sent whole
    QString Percent;         // the share of the payload in progress, as the window shows it ("12.50%")
    qint64 PayloadSent = 0;  // payload bytes of the list handed to the port
    qint64 PayloadTotal = 0; // payload bytes of the list
};

// The view of one delivery on the command line: it keeps where the delivery stands, for the main thread to show.
// The delivery calls it on its own thread; State may be called from any thread.
class TDeviceView : public TUploadView
{
public:
    // sizes: the payload sizes of the list, in order.
    TDeviceView(QString port, QList<qint64> sizes);

    TDeviceState State() const;

    void ListButtonsEnabled(bool) override {}
    void PortChanged(TComPort*) override {}
    void ComPortRxChar(TComPort*, int) override {}
    void ClearRxFlag() override {}
    void StageChanged(Languages::Stage stage, const QString& text) override;
    void StatusCleared() override {}
    void CurrentEntry(int) override {}
    void FileProgress(int count, int sent) override;
    void SetStepMaximum(qint64) override {}
    void SetStepPosition(qint64 position) override;
    void AdvanceStepProgress() override {}
    void EncoderRunning(bool) override {}
    void PercentChanged(const QString& text) override;
    // Nobody is asked anything on the command line: a delivery never asks, and No is the safe answer.
    bool Ask(const TText&) override { return false; }
    void Confirm(const QString&) override {}

private:
    QList<qint64> m_sizes;
    mutable QMutex m_mutex;
    TDeviceState m_state;
    qint64 m_currentSent = 0; // bytes of the payload in progress
};
