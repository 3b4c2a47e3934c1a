#pragma once

#include <QObject>

class QSocketNotifier;

// Ctrl-C (SIGINT), SIGTERM and SIGHUP while the command line runs: the first of them is handed to the event loop
// as Interrupted, so that the run can cancel cleanly; after it the signals have their usual effect again, so a
// second Ctrl-C ends the program at once. One instance at a time; the handlers are put back when it goes.
class TInterrupt : public QObject
{
    Q_OBJECT
public:
    TInterrupt();
    ~TInterrupt() override;

    bool Happened() const { return m_happened; }

signals:
    void Interrupted();

private:
    void onSignal();

    QSocketNotifier* m_notifier = nullptr;
    bool m_happened = false;
};
