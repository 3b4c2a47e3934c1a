// ExecAndWait against real programs: what it reports, that it keeps the event loop alive without spinning,
// and that cancellation leaves no process behind.
#include "audio/F_Execute.h"
#include "base/Cancel.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// True when this process has no child at all, neither running nor a zombie waiting to be reaped.
bool noChildLeft()
{
    int status = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// A program that should end on its own but hangs is stopped after a minute, so the test fails instead of
// hanging.
TExecResult runWithWatchdog(const QString& program, const QStringList& arguments)
{
    TCancelToken watchdog;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &watchdog, &TCancelToken::Request);
    timer.start(60000);
    return ExecAndWait(nullptr, program, arguments, &watchdog);
}

} // namespace

class TestExecAndWait : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reportsHowTheProgramEnded_data();
    void reportsHowTheProgramEnded();
    void keepsTheEndOfTheErrorOutput();
    void closesInputAndDiscardsOutput();
    void eventsAreProcessedWhileWaiting();
    void waitingCostsNoProcessorTime();
    void cancellationKillsTheProgram();
    void cancelledBeforeStartStartsNothing();
    // Last: it makes the application quit, which the clean-up undoes.
    void waitEndsWhileTheApplicationQuits();
    void cleanupTestCase();

private:
    QTemporaryDir m_dir;
};

void TestExecAndWait::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QFile script(m_dir.filePath("not-executable.sh"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 0\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
}

void TestExecAndWait::reportsHowTheProgramEnded_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("success") << "/bin/true" << QStringList() << true << false << 0 << QString();
    QTest::newRow("exit status 1") << "/bin/false" << QStringList() << true << false << 1 << "exit code 1";
    QTest::newRow("exit status 3") << "/bin/sh" << QStringList{"-c", "exit 3"} << true << false << 3 << "exit code 3";
    QTest::newRow("killed by a signal") << "/bin/sh" << QStringList{"-c", "kill -KILL $$"} << true << true << -1
                                        << "abnormally";
    QTest::newRow("missing program") << m_dir.filePath("coder/ffmpeg") << QStringList() << false << false << -1
                                     << "does not exist";
    QTest::newRow("not executable") << m_dir.filePath("not-executable.sh") << QStringList() << false << false << -1
                                    << "not executable";
    QTest::newRow("a folder") << m_dir.path() << QStringList() << false << false << -1 << "folder";
    QTest::newRow("bare name not on the search path")
        << "ravelon-no-such-program" << QStringList() << false << false << -1 << QString();
}

void TestExecAndWait::reportsHowTheProgramEnded()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, started);
    QFETCH(bool, crashed);
    QFETCH(int, exitCode);
    QFETCH(QString, errorPart);

    const TExecResult result = runWithWatchdog(program, arguments);
    QCOMPARE(result.Started, started);
    QCOMPARE(result.Crashed, crashed);
    QCOMPARE(result.Cancelled, false);
    QCOMPARE(result.ExitCode, exitCode);
    const bool succeeded = started && !crashed && exitCode == 0;
    QCOMPARE(result.Succeeded(), succeeded);
    QCOMPARE(result.Error.IsEmpty(), succeeded);
    QVERIFY2(result.Error.In(1).contains(errorPart), qPrintable(result.Error.In(1)));
}

void TestExecAndWait::keepsTheEndOfTheErrorOutput()
{
    // Far more than is kept, then the line that says what went wrong, then an empty progress line.
    const TExecResult result =
        runWithWatchdog("/bin/sh", {"-c", "i=0; while [ $i -lt 3000 ]; do echo \"noise line $i\" >&2; i=$((i+1)); "
                                          "done; printf 'input.mp3: Invalid data found\\n   \\r' >&2; exit 2"});
    QCOMPARE(result.ExitCode, 2);
    QVERIFY(result.ErrorOutput.size() <= ExecErrorOutputLimit);
    QVERIFY(result.ErrorOutput.size() > 1000);
    QVERIFY(result.ErrorOutput.contains("noise line 2999\n"));
    QVERIFY(!result.ErrorOutput.contains("noise line 0\n"));
    QCOMPARE(result.LastErrorLine(), QStringLiteral("input.mp3: Invalid data found"));
}

void TestExecAndWait::closesInputAndDiscardsOutput()
{
    // cat copies its input until it ends: with a closed input it ends at once instead of waiting forever.
    const TExecResult cat = runWithWatchdog("/bin/cat", {});
    QVERIFY2(cat.Succeeded(), qPrintable(cat.Error.In(1)));

    // Megabytes on the standard output go nowhere and do not mix with the error output.
    const TExecResult loud = runWithWatchdog("/bin/sh", {"-c", "head -c 5000000 /dev/zero; echo done >&2"});
    QVERIFY2(loud.Succeeded(), qPrintable(loud.Error.In(1)));
    QCOMPARE(loud.ErrorOutput, QByteArray("done\n"));
}

void TestExecAndWait::eventsAreProcessedWhileWaiting()
{
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(20);
    const TExecResult result = runWithWatchdog("/bin/sleep", {"0.5"});
    timer.stop();
    QVERIFY(result.Succeeded());
    // About 25 ticks fit into the wait; a wait that blocked the event loop would give none.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

void TestExecAndWait::waitingCostsNoProcessorTime()
{
    const double before = processorSeconds();
    const TExecResult result = runWithWatchdog("/bin/sleep", {"1"});
    const double used = processorSeconds() - before;
    QVERIFY(result.Succeeded());
    // A polling wait burns the whole second; sleeping in the event loop costs next to nothing.
    QVERIFY2(used < 0.2, qPrintable(QStringLiteral("%1 s of processor time").arg(used)));
}

void TestExecAndWait::cancellationKillsTheProgram()
{
    TCancelToken token;
    QTimer::singleShot(200, &token, &TCancelToken::Request);
    QElapsedTimer clock;
    clock.start();
    const TExecResult result = ExecAndWait(nullptr, "/bin/sleep", {"30"}, &token);
    QVERIFY(result.Cancelled);
    QVERIFY(result.Started);
    QVERIFY(!result.Succeeded());
    QVERIFY(!result.Error.IsEmpty());
    // Well before the program's own end (30 s); the bound is generous, not a speed requirement.
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(noChildLeft());
}

void TestExecAndWait::cancelledBeforeStartStartsNothing()
{
    TCancelToken token;
    token.Request();
    const QString marker = m_dir.filePath("started");
    const TExecResult result = ExecAndWait(nullptr, "/bin/touch", {marker}, &token);
    QVERIFY(result.Cancelled);
    QVERIFY(!result.Started);
    QVERIFY(!QFile::exists(marker));
}

void TestExecAndWait::waitEndsWhileTheApplicationQuits()
{
    int nestedLoopResult = 0;
    QTimer::singleShot(100, this, [&] {
        QCoreApplication::exit(0);
        QEventLoop probe;
        nestedLoopResult = probe.exec();
    });
    const double before = processorSeconds();
    const TExecResult result = runWithWatchdog("/bin/sleep", {"1"});
    const double used = processorSeconds() - before;
    // The quit did happen during the wait, and nested loops returned at once from then on.
    QCOMPARE(nestedLoopResult, -1);
    QVERIFY2(result.Succeeded(), qPrintable(result.Error.In(1)));
    QVERIFY2(used < 0.2, qPrintable(QStringLiteral("%1 s of processor time").arg(used)));
    QVERIFY(noChildLeft());
}

void TestExecAndWait::cleanupTestCase()
{
    // Running the application's loop once clears the quit state.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

QTEST_GUILESS_MAIN(TestExecAndWait)
#include "tst_execandwait.moc"
