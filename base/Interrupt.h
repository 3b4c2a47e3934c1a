#pragma once

#include <QObject>

class QSocketNotifier;

// Ctrl-C (SIGINT), SIGTERM and SIGHUP (a closed terminal, a logout, a shutdown) while the program runs, the window
// or the command line: the first of them is written to a pipe that the event loop watches and handed over as
// Interrupted, so that the program can end an upload as its own cancel does; after it the signals have their usual
// effect again, so a second Ctrl-C ends the program at once. One instance at a time; the handlers are put back
// when it goes.
class TInterrupt : public QObject
{
    Q_OBJECT
public:
    TInterrupt();
    ~TInterrupt() override;

    bool Happened() const { return m_happened; }

    // A closed output (the reader of a pipe has gone) must not end the program in the middle of an upload:
    // writes to it fail instead (SIGPIPE is ignored; programs the program starts get it as usual).
    static void IgnoreClosedOutput();

signals:
    void Interrupted();

private:
    void onSignal();

    QSocketNotifier* m_notifier = nullptr;
    bool m_happened = false;
};
