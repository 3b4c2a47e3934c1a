/*
 * Checks how an upload's progress is shown as a percentage with two decimals and a given decimal
 * separator. Format builds the text from scratch, rounding to the nearest hundredth. Update
 * reports only changes of the shown text, and along a whole payload its text must match Format's.
 */
#include "upload/PercentText.h"

#include <QTest>

class TestPercent : public QObject
{
    Q_OBJECT
private slots:
    void format_data()
    {
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("text");
        QTest::newRow("start of a payload") << qint64(0) << qint64(250) << "."
                                            << "0.00%";
        QTest::newRow("twelve and a half") << qint64(1) << qint64(8) << "."
                                           << "12.50%";
        QTest::newRow("last text of a 250-byte payload") << qint64(249) << qint64(250) << "."
                                                         << "99.60%";
        // 2/3 is 66.666…%, rounded up to the nearest hundredth.
        QTest::newRow("two thirds rounds up") << qint64(2) << qint64(3) << "."
                                              << "66.67%";
        QTest::newRow("one third rounds down") << qint64(1) << qint64(3) << "."
                                               << "33.33%";
        QTest::newRow("half of a two-byte payload") << qint64(1) << qint64(2) << "."
                                                    << "50.00%";
        QTest::newRow("whole") << qint64(10) << qint64(10) << "."
                               << "100.00%";
        // 199999/200000 is 99.9995%, which rounds up to 100.00 rather than being cut to 99.99.
        QTest::newRow("just below a whole rounds to it") << qint64(199999) << qint64(200000) << "."
                                                         << "100.00%";
        QTest::newRow("Hungarian separator") << qint64(1) << qint64(8) << ","
                                             << "12,50%";
        QTest::newRow("large payload") << qint64(1323000) << qint64(2646000) << "."
                                       << "50.00%";
    }

    void format()
    {
        QFETCH(qint64, sent);
        QFETCH(qint64, size);
        QFETCH(QString, point);
        // Only the first character of the point column is used, as the separator.
        QTEST(TPercentText::Format(sent, size, point.at(0)), "text");
    }

    void updateReportsOnlyChanges()
    {
        TPercentText percent(QLatin1Char('.'));
        QVERIFY(percent.Update(0, 100000));
        QCOMPARE(percent.Text(), QStringLiteral("0.00%"));
        // The text stays 0.00% when going from 0 to 1 byte, so Update returns false.
        QVERIFY(!percent.Update(1, 100000)); // 0.001% still shows 0.00%
        QCOMPARE(percent.Text(), QStringLiteral("0.00%"));
        QVERIFY(percent.Update(10, 100000));
        QCOMPARE(percent.Text(), QStringLiteral("0.01%"));
        // Every text along a payload equals the one formatted from scratch.
        TPercentText walk(QLatin1Char(','));
        // Each step compares the text Update keeps with a fresh Format for the same byte count, 0
        // to 776 of 777.
        for (qint64 sent = 0; sent < 777; ++sent) {
            walk.Update(sent, 777);
            QCOMPARE(walk.Text(), TPercentText::Format(sent, 777, QLatin1Char(',')));
        }
    }
};

QTEST_APPLESS_MAIN(TestPercent)
#include "tst_percent.moc"
