/*
 * Checks that Delay(ms) waits at least the given time while still handling timer and posted
 * events, even for a zero wait. It also checks that Delay sleeps rather than spins, by measuring
 * processor time with getrusage. Finally it checks the English wording of the file-error
 * exceptions, and that an EComPortExt is caught as an EComPort.
 */
#include "base/Delay.h"
#include "base/Errors.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

namespace {

// User plus system processor time of this process, in seconds. For example, 1 s and 250000 µs
// gives 1.25.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

class TestDelay : public QObject
{
    Q_OBJECT
private slots:
    void waitsAtLeastTheTimeAndHandlesEvents_data()
    {
        QTest::addColumn<int>("ms");
        QTest::newRow("zero") << 0;
        QTest::newRow("probe window") << 50;
        QTest::newRow("erase cycle") << 100;
    }

    void waitsAtLeastTheTimeAndHandlesEvents()
    {
        QFETCH(int, ms);
        int ticks = 0;
        QTimer timer;
        // A 5 ms timer counts the event-loop turns during the wait: a 50 ms wait leaves room for
        // about ten ticks, and two are required to allow for scheduling slack.
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start();
        QElapsedTimer clock;
        clock.start();
        Delay(ms);
        QVERIFY2(clock.elapsed() >= ms, qPrintable(QString::number(clock.elapsed())));
        // A zero or very short wait cannot be expected to let a 5 ms timer fire, so ticks are
        // checked only from 50 ms.
        if (ms >= 50)
            QVERIFY2(ticks >= 2, "timer events are handled during the wait");
    }

    void postedEventsAreHandledEvenForAZeroWait()
    {
        bool ran = false;
        QMetaObject::invokeMethod(
            this, [&] { ran = true; }, Qt::QueuedConnection);
        Delay(0);
        QVERIFY(ran);
    }

    void sleepsInsteadOfSpinning()
    {
        const double before = cpuSeconds();
        Delay(1000);
        const double used = cpuSeconds() - before;
        // A busy loop would use close to 1 s of processor time for a 1 s wait, so a 0.1 s limit
        // tells sleeping from spinning.
        QVERIFY2(used < 0.1, qPrintable(QStringLiteral("a 1 s wait used %1 s of processor time").arg(used)));
    }

    void fileErrorMessages()
    {
        QCOMPARE(EFOpenError("/x/tmp_0.wav", "No such file or directory").Message(),
                 QStringLiteral("Cannot open file \"/x/tmp_0.wav\". No such file or directory"));
        QCOMPARE(EFCreateError("/x/tmp_0.dat", "Permission denied").Message(),
                 QStringLiteral("Cannot create file \"/x/tmp_0.dat\". Permission denied"));
        try {
            throw EComPortExt("port gone");
        } catch (const EComPort& e) {
            QCOMPARE(e.Message(), QStringLiteral("port gone"));
        }
    }
};

QTEST_GUILESS_MAIN(TestDelay)
#include "tst_delay.moc"
