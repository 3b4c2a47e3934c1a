/*
 * Launches the emulator as a child QProcess and reads its standard output as newline-separated
 * event lines. The port, ports folder, receive log and save folder go on the command line. Start
 * waits for a line beginning "ready " and keeps its second word as the slave path. Events,
 * EventsStartingWith and every wait first call collect, which moves buffered output into m_events
 * and keeps any unfinished tail in m_partialLine. The waits loop in waitUntil, sleeping in a local
 * event loop between collects. Received and WaitForReceived read the receive log file instead of
 * events. Stop sends SIGTERM, kills after five seconds, and collects once more so the last lines
 * are kept.
 */
#include "tests/support/EmulatorProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QtDebug>

#include <csignal>
#include <sys/prctl.h>

// Only the options are kept here; m_temp is made along with the object, and Start checks that it
// could be created.
TEmulatorProcess::TEmulatorProcess(Options options) : m_options(std::move(options)) {}

TEmulatorProcess::~TEmulatorProcess()
{
    Stop();
}

QString TEmulatorProcess::Program()
{
    const QString elsewhere = qEnvironmentVariable("RAVELON_TEST_EMULATOR");
    // A non-empty $RAVELON_TEST_EMULATOR wins over the compile-time path.
    return elsewhere.isEmpty() ? QStringLiteral(TONALIX_EMULATOR_PATH) : elsewhere;
}

QString TEmulatorProcess::LinkPath() const
{
    return QDir(m_options.PortsDir).filePath(m_options.Port);
}

QString TEmulatorProcess::SaveDir() const
{
    return m_temp.filePath(QStringLiteral("clips"));
}

QString TEmulatorProcess::RxLogPath() const
{
    return m_temp.filePath(QStringLiteral("rx.log"));
}

QString TEmulatorProcess::SlavePath() const
{
    return m_slavePath;
}

qint64 TEmulatorProcess::Pid() const
{
    return m_process ? m_process->processId() : 0;
}

bool TEmulatorProcess::Running() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

bool TEmulatorProcess::Start(int timeoutMs)
{
    // A second Start while running returns true without clearing events or restarting.
    if (Running())
        return true;
    if (m_options.PortsDir.isEmpty()) {
        qWarning("TEmulatorProcess: Options::PortsDir is required");
        return false;
    }
    if (!m_temp.isValid()) {
        qWarning("TEmulatorProcess: cannot create a temporary folder: %s", qPrintable(m_temp.errorString()));
        return false;
    }
    // Clearing this state stops a "ready" line or slave path from an earlier run being taken for
    // this one. Removing the old log makes Received show only this run's bytes.
    m_events.clear();
    m_partialLine.clear();
    m_slavePath.clear();
    QFile::remove(RxLogPath());

    QStringList args{QStringLiteral("--port"),   m_options.Port, QStringLiteral("--ports-dir"), m_options.PortsDir,
                     QStringLiteral("--rx-log"), RxLogPath(),    QStringLiteral("--save-dir"),  SaveDir()};
    if (m_options.Control)
        args << QStringLiteral("--control");
    args << m_options.ExtraArgs;

    m_process = std::make_unique<QProcess>();
    m_process->setProgram(Program());
    m_process->setArguments(args);
    // The emulator's complaints go straight to the test's output; it ends with the test process.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // This lambda runs in the child between fork and exec. PR_SET_PDEATHSIG makes the kernel send
    // SIGTERM to the emulator when the test process dies.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start();
    if (!m_process->waitForStarted(timeoutMs)) {
        qWarning("TEmulatorProcess: cannot start %s: %s", qPrintable(Program()), qPrintable(m_process->errorString()));
        return false;
    }
    const auto isReady = [this] { return !EventsStartingWith(QStringLiteral("ready ")).isEmpty(); };
    // The wait ends early if the emulator exits. isReady is asked again below to tell a ready
    // emulator from one that ended first.
    waitUntil([&] { return isReady() || !Running(); }, timeoutMs);
    if (!isReady()) {
        qWarning("TEmulatorProcess: the emulator did not get ready; events: %s", qPrintable(m_events.join('\n')));
        Stop();
        return false;
    }
    // For a line "ready /dev/pts/5" the parts are "ready" and "/dev/pts/5". value(1) gives an
    // empty string when the second word is missing.
    const QStringList parts = EventsStartingWith(QStringLiteral("ready ")).first().split(QLatin1Char(' '));
    m_slavePath = parts.value(1);
    return true;
}

void TEmulatorProcess::Stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
            // It could not remove its link itself.
            if (QFileInfo(LinkPath()).symLinkTarget() == m_slavePath)
                QFile::remove(LinkPath());
        }
    }
    // Collecting after the end keeps lines the emulator wrote just before exiting.
    collect();
}

void TEmulatorProcess::collect() const
{
    if (!m_process)
        return;
    // A zero-timeout read pulls in output that arrived since the last event loop pass, without
    // blocking. The members it fills are mutable, so const queries can call it.
    if (m_process->state() == QProcess::Running)
        m_process->waitForReadyRead(0);
    m_partialLine += m_process->readAllStandardOutput();
    qsizetype end;
    // With a buffer "ready /dev/pts/3\nupl", one event "ready /dev/pts/3" is added and "upl" waits
    // for the rest of its line.
    while ((end = m_partialLine.indexOf('\n')) >= 0) {
        m_events << QString::fromUtf8(m_partialLine.left(end));
        m_partialLine.remove(0, end + 1);
    }
}

bool TEmulatorProcess::waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tested after a first collect, so lines that are already there satisfy it
    // without sleeping.
    collect();
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Sleep in the event loop until the emulator writes, ends, or a short tick passes (for file sizes).
        QEventLoop loop;
        QTimer tick;
        tick.setSingleShot(true);
        QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (m_process) {
            QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
            QObject::connect(m_process.get(), &QProcess::finished, &loop, &QEventLoop::quit);
        }
        // The tick is kept between 0 and 10 ms: with 4 ms left it is 4 ms. Receive log sizes
        // change without any output signal, so the tick makes WaitForReceived poll.
        tick.start(static_cast<int>(qBound(qint64(0), deadline.remainingTime(), qint64(10))));
        loop.exec();
        collect();
    }
    return true;
}

bool TEmulatorProcess::Command(const QString& line, int timeoutMs)
{
    if (!m_options.Control || !Running()) {
        qWarning("TEmulatorProcess: Command(\"%s\") needs a running emulator started with Control", qPrintable(line));
        return false;
    }
    const QString command = line.trimmed();
    collect();
    // Only lines after this index are searched, so an identical answer to an earlier command does
    // not count.
    const qsizetype from = m_events.size();
    m_process->write((command + QLatin1Char('\n')).toUtf8());
    const QString done = QStringLiteral("control ") + command;
    const QString failed = QStringLiteral("control-error ") + command;
    bool ok = false;
    const bool answered = waitUntil(
        [&] {
            for (qsizetype i = from; i < m_events.size(); ++i) {
                if (m_events[i] == done) {
                    ok = true;
                    return true;
                }
                if (m_events[i].startsWith(failed))
                    return true;
            }
            // Without this check, an emulator that died would keep the wait going until the
            // timeout.
            return !Running();
        },
        timeoutMs);
    if (!ok)
        qWarning("TEmulatorProcess: command \"%s\" %s", qPrintable(command),
                 answered ? "was refused or the emulator ended" : "got no answer");
    return ok;
}

QByteArray TEmulatorProcess::Received() const
{
    QFile file(RxLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool TEmulatorProcess::WaitForReceived(qsizetype count, int timeoutMs)
{
    // Received bytes show up only in the log file, so the condition checks its size.
    return waitUntil([&] { return QFileInfo(RxLogPath()).size() >= count; }, timeoutMs);
}

QStringList TEmulatorProcess::Events() const
{
    collect();
    return m_events;
}

QStringList TEmulatorProcess::EventsStartingWith(const QString& prefix) const
{
    collect();
    QStringList found;
    for (const QString& line : std::as_const(m_events)) {
        if (line.startsWith(prefix))
            found << line;
    }
    return found;
}

bool TEmulatorProcess::WaitForEvent(const QString& prefix, int timeoutMs)
{
    return WaitForEvents(prefix, 1, timeoutMs);
}

bool TEmulatorProcess::WaitForEvents(const QString& prefix, int count, int timeoutMs)
{
    // Matching lines since Start all count, so a later wait must ask for the running total. For
    // example, the third "upload-end" needs count 3.
    return waitUntil([&] { return EventsStartingWith(prefix).size() >= count; }, timeoutMs);
}

bool TEmulatorProcess::WaitForFinished(int timeoutMs)
{
    return waitUntil([this] { return !Running(); }, timeoutMs);
}

int TEmulatorProcess::ExitCode() const
{
    // -1 covers no process, one still running, and one ended by a signal or a kill.
    if (!m_process || m_process->state() != QProcess::NotRunning || m_process->exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process->exitCode();
}
