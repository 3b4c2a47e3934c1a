#pragma once

#include "cli/DeviceView.h"
#include "upload/Preparation.h"
#include "upload/UploadJob.h"

#include <QMutex>
#include <QThread>

class TCancelToken;

// One delivery of the prepared list to one port, on a thread of its own with its own event loop: the port, its
// notifiers and every wait of the delivery live there, so that one device's slow line or fault holds up no other.
// The main thread reads where it stands (State) and may cancel it; the outcome is there once the thread has
// finished.
class TDeliveryThread : public QThread
{
public:
    TDeliveryThread(QString port, TUploadSettings settings, int language, TPreparedList list);
    ~TDeliveryThread() override; // waits for the thread

    const QString& Port() const { return m_port; }
    TDeviceState State() const { return m_view.State(); }

    // Ends the delivery at its next safe point, as the window's cancel does: an upload after its erase command is
    // closed with its zero bytes. Any thread.
    void Cancel();

    // Once finished: how the delivery ended, and how long it took from the thread's start.
    TUploadOutcome Outcome() const;
    qint64 ElapsedMs() const;

protected:
    void run() override;

private:
    QString m_port;
    TUploadSettings m_settings;
    int m_language;
    TPreparedList m_list;
    TDeviceView m_view;

    mutable QMutex m_mutex;
    TCancelToken* m_cancel = nullptr; // the token on the thread's stack while it runs
    bool m_cancelAsked = false;
    TUploadOutcome m_outcome;
    qint64 m_elapsedMs = 0;
};
