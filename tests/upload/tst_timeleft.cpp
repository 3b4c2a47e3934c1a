// The time the line still needs, estimated from what the port has taken, against lines modelled here: a queue
// in the system that the host keeps full, room handed back in bursts or byte by byte, lines slower and faster
// than 115200 baud. No clock is read: the samples carry their own times.
#include "upload/TimeLeft.h"

#include <QTest>

#include <cmath>

class TestTimeLeft : public QObject
{
    Q_OBJECT
private slots:
    void followsTheLine_data()
    {
        QTest::addColumn<double>("rate");      // the line's real bytes per second
        QTest::addColumn<qint64>("queue");     // what the system takes ahead of the line
        QTest::addColumn<qint64>("burst");     // room handed back this many bytes at a time (1: byte by byte)
        QTest::addColumn<qint64>("total");     // bytes of the list on the line
        QTest::addColumn<double>("tolerance"); // share of the true time left
        QTest::addColumn<int>("fromMs");       // checked from then on: a line of another pace must be measured first
        // A 30-s clip: 1323000 samples.
        const qint64 clip = 1323000 + 3;
        QTest::newRow("115200 baud, room in 20 KB bursts (a pseudo-terminal)")
            << 11520.0 << qint64(22000) << qint64(20000) << clip << 0.10 << 0;
        QTest::newRow("115200 baud, room byte by byte (a serial driver)")
            << 11520.0 << qint64(4096) << qint64(1) << clip << 0.10 << 0;
        QTest::newRow("a 3-s clip whose last 4 s wait in the system's queue")
            << 11520.0 << qint64(46080) << qint64(20000) << qint64(132303) << 0.10 << 0;
        QTest::newRow("a slower line: measured, not assumed")
            << 9000.0 << qint64(22000) << qint64(20000) << clip << 0.10 << 10000;
        QTest::newRow("a line faster than the system's queue")
            << 300000.0 << qint64(22000) << qint64(20000) << qint64(20 * 1323000) << 0.10 << 10000;
    }

    void followsTheLine()
    {
        QFETCH(double, rate);
        QFETCH(qint64, queue);
        QFETCH(qint64, burst);
        QFETCH(qint64, total);
        QFETCH(double, tolerance);
        QFETCH(int, fromMs);

        TTimeLeft estimate;
        estimate.Start(0, total);
        const double end = double(total) / rate;
        int checked = 0;
        qint64 before = -1; // what was shown once every byte had been handed over
        for (qint64 ms = 0; double(ms) / 1000.0 < end; ms += 500) {
            // The line has carried what its pace allows; the host has handed it that and a full queue, room
            // coming back a burst at a time.
            const qint64 carried = std::min<qint64>(total, qint64(rate * double(ms) / 1000.0));
            const qint64 handed = std::min<qint64>(total, queue + carried / burst * burst);
            estimate.Sample(ms, handed);
            // With every byte handed over, only the queue is left: the figure counts down and never goes up.
            if (handed == total) {
                const qint64 now = estimate.SecondsLeft(ms);
                QVERIFY2(before < 0 || now <= before,
                         qPrintable(QStringLiteral("%1 s after %2 s").arg(now).arg(before)));
                before = now;
            }
            if (ms < fromMs)
                continue;
            const double truth = end - double(ms) / 1000.0;
            const qint64 shown = estimate.SecondsLeft(ms);
            // The figure is whole seconds: half a second more or less is its resolution.
            const double allowed = tolerance * truth + 0.5;
            QVERIFY2(
                std::abs(double(shown) - truth) <= allowed,
                qPrintable(QStringLiteral("at %1 s: shown %2 s, truly %3 s").arg(ms / 1000.0).arg(shown).arg(truth)));
            ++checked;
        }
        QVERIFY(checked > 0);
        // Once measured, the rate is the line's.
        if (end > 20)
            QVERIFY2(std::abs(estimate.Rate() - rate) <= 0.02 * rate, qPrintable(QString::number(estimate.Rate())));
    }

    void beforeAnyByteTheLineRateCounts()
    {
        TTimeLeft estimate;
        QCOMPARE(estimate.SecondsLeft(0), qint64(0));
        estimate.Start(0, 115200);
        QCOMPARE(estimate.SecondsLeft(0), qint64(10));
        QCOMPARE(estimate.Rate(), 11520.0);
        estimate.Sample(500, 0);
        QCOMPARE(estimate.SecondsLeft(500), qint64(10));
    }

    void aLineThatStopsShowsWhatIsLeft()
    {
        // The device stops reading after 5 s: nothing more is handed over, and the time left never reaches 0
        // while bytes are left.
        TTimeLeft estimate;
        const qint64 total = 200000;
        estimate.Start(0, total);
        for (qint64 ms = 0; ms <= 20000; ms += 500) {
            const qint64 handed =
                std::min<qint64>(20000 + qint64(11520.0 * std::min<qint64>(ms, 5000) / 1000.0), total);
            estimate.Sample(ms, handed);
        }
        QVERIFY(estimate.SecondsLeft(20000) > 0);
    }

    void clockText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "0:00";
        QTest::newRow("seconds") << qint64(7) << "0:07";
        QTest::newRow("minutes") << qint64(151) << "2:31";
        QTest::newRow("hours") << qint64(3723) << "1:02:03";
        QTest::newRow("never below none") << qint64(-5) << "0:00";
    }

    void clockText()
    {
        QFETCH(qint64, seconds);
        QTEST(TimeLeft::ClockText(seconds), "text");
    }

    void listLineSeconds_data()
    {
        QTest::addColumn<double>("sound");
        QTest::addColumn<int>("files");
        QTest::addColumn<qint64>("seconds");
        // A minute of sound is 2646000 bytes, 229.7 s on the line.
        QTest::newRow("a minute in one file") << 60.0 << 1 << qint64(230);
        QTest::newRow("nothing listed") << 0.0 << 0 << qint64(1);
        QTest::newRow("five 20-s files") << 100.0 << 5 << qint64(383);
    }

    void listLineSeconds()
    {
        QFETCH(double, sound);
        QFETCH(int, files);
        QTEST(TimeLeft::ListLineSeconds(sound, files), "seconds");
    }
};

QTEST_APPLESS_MAIN(TestTimeLeft)
#include "tst_timeleft.moc"
