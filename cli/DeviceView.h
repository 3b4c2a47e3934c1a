#pragma once

#include "base/Languages.h"
#include "cli/QuietView.h"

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
class TDeviceView : public TQuietView
{
public:
    // sizes: the payload sizes of the list, in order.
    TDeviceView(QString port, QList<qint64> sizes);

    TDeviceState State() const;

    void StageChanged(Languages::Stage stage, const QString& text) override;
    void FileProgress(int count, int sent) override;
    void SetStepPosition(qint64 position) override;
    void PercentChanged(const QString& text) override;

private:
    QList<qint64> m_sizes;
    mutable QMutex m_mutex;
    TDeviceState m_state;
    qint64 m_currentSent = 0; // bytes of the payload in progress
};
