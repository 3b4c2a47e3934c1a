#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QProcess;

// Runs the device emulator on a pty for a test: links it as <portsDir>/<port>.
// The emulator's event lines are collected from its standard output while the Wait... functions sleep in the
// event loop; every byte it receives is kept in an --rx-log file and its clips in a temporary --save-dir.
class TEmulatorProcess
{
public:
    struct Options
    {
        QString Port = QStringLiteral("COM1");
        QString PortsDir;      // required
        QStringList ExtraArgs; // e.g. {"--probe-reply", "31 37"}
        bool Control = true;   // start with --control so Command() works
    };

    explicit TEmulatorProcess(Options options);
    ~TEmulatorProcess(); // Stop()
    TEmulatorProcess(const TEmulatorProcess&) = delete;
    TEmulatorProcess& operator=(const TEmulatorProcess&) = delete;

    bool Start(int timeoutMs = 10000);                       // returns once the "ready" line came (the link exists)
    void Stop();                                             // SIGTERM, waits for the end, link removed
    bool Command(const QString& line, int timeoutMs = 5000); // sends a control command, waits for its "control" line
    QByteArray Received() const;                             // every byte received so far (reads the --rx-log file)
    bool WaitForReceived(qsizetype count, int timeoutMs = 10000);    // processes events while waiting
    QStringList Events() const;                                      // event lines so far
    bool WaitForEvent(const QString& prefix, int timeoutMs = 10000); // an event line starting with prefix
    QString SlavePath() const;                                       // /dev/pts/N
    QString LinkPath() const;                                        // <portsDir>/<port>
    QString SaveDir() const;                                         // a temp dir passed as --save-dir
    bool Running() const;
    qint64 Pid() const; // the emulator's process number
    // Path of the built tonalix-emulator (a compile definition), or of the copy named by $RAVELON_TEST_EMULATOR
    // (tests/support/as-user gives an ordinary user one that it can reach).
    static QString Program();

    // The event lines that start with prefix, in order.
    QStringList EventsStartingWith(const QString& prefix) const;
    // Waits until at least count event lines start with prefix.
    bool WaitForEvents(const QString& prefix, int count, int timeoutMs = 10000);
    // Waits for the emulator to end by itself (after "vanish", "quit", --vanish-after).
    bool WaitForFinished(int timeoutMs = 10000);
    // The emulator's exit status once it has ended normally, -1 otherwise.
    int ExitCode() const;
    QString RxLogPath() const;

private:
    void collect() const;
    bool waitUntil(const std::function<bool()>& done, int timeoutMs);

    Options m_options;
    QTemporaryDir m_temp;
    std::unique_ptr<QProcess> m_process;
    mutable QStringList m_events;
    mutable QByteArray m_partialLine;
    QString m_slavePath;
};
