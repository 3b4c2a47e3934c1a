// Devices that talk on their own are no Tonalix: a GPS receiver at 4800 and 9600 baud (its NMEA sentences full of
// sevens) and a modem answering another program's commands are never erased by Start, and detection does not stop at
// them, so that the Tonalix on another port is found in the first pass. The real Tonalix (the emulator) still is.
// RAVELON_TALKER_TRIES sets the number of Starts per talker (10 by default; a few hundred for a measurement).
#include "app/Application.h"
#include "app/frmMain.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/Media.h"
#include "tests/support/RecordingView.h"
#include "tests/support/Window.h"
#include "tests/support/Workbench.h"

#include "RawPty.h"
#include "Talkers.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(TTalker::Kind)

class TestTalkers : public QObject
{
    Q_OBJECT

private slots:
    void startNeverErasesATalker_data();
    void startNeverErasesATalker();
    void startStillErasesTheTonalix();
    void detectionPassesTheTalker_data();
    void detectionPassesTheTalker();

private:
    static int tries()
    {
        const int asked = qEnvironmentVariableIntValue("RAVELON_TALKER_TRIES");
        return asked > 0 ? asked : 10;
    }
};

void TestTalkers::startNeverErasesATalker_data()
{
    QTest::addColumn<TTalker::Kind>("kind");
    QTest::addColumn<int>("baud");
    QTest::newRow("GPS at 4800 baud") << TTalker::Kind::Gps << 4800;
    QTest::newRow("GPS at 9600 baud") << TTalker::Kind::Gps << 9600;
    QTest::newRow("modem answering ModemManager") << TTalker::Kind::Modem << 115200;
}

// Start with an empty list (the erase alone) on the talker's port, again and again, starting at every phase of its
// talk: the confirmation refuses it every time, and it never gets the erase command.
void TestTalkers::startNeverErasesATalker()
{
    QFETCH(TTalker::Kind, kind);
    QFETCH(int, baud);
    TWorkbench bench;
    QVERIFY(bench.IsValid());
    TTalker talker(kind, baud);
    QVERIFY(talker.IsValid());
    QVERIFY(QDir().mkpath(bench.PortsDir()));
    QVERIFY(QFile::link(talker.SlavePath(), bench.PortsDir() + QStringLiteral("/COM1")));
    const TUploadSettings settings = WorkbenchSettings(bench, 1000, 1000);

    int erased = 0;
    int talks = 0; // refused because it sent bytes unasked (the others: no answer, or one that is not "7")
    QStringList messages;
    for (int i = 0; i < tries(); ++i) {
        TRecordingView view;
        const TUploadOutcome outcome = RunUpload(settings, view, {}, 1, QStringLiteral("COM1"));
        if (outcome.Result != TUploadOutcome::Failed || outcome.DeviceErased)
            ++erased;
        const QString message = outcome.Message.In(1);
        if (!message.contains(QStringLiteral("othing was erased or sent")))
            messages << message;
        if (message.contains(QStringLiteral("sends data when nothing was asked")))
            ++talks;
        // Some time between the tries, so that they start at every phase of the talk.
        QTest::qWait(37 * (i % 7));
    }
    qInfo("%d Starts: %d erased, %d refused as a device that talks unasked", tries(), erased, talks);
    QCOMPARE(erased, 0);
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
    const QByteArray received = talker.Received();
    QVERIFY2(!received.contains(char(0x43)), qPrintable(received.toHex(' ')));
    QVERIFY(received.contains(char(0x56)) || kind == TTalker::Kind::Gps);
}

// The Tonalix, quiet until asked, is confirmed by both probes each time and erased.
void TestTalkers::startStillErasesTheTonalix()
{
    TWorkbench bench;
    QVERIFY(bench.IsValid());
    TEmulatorProcess* device = bench.StartDevice();
    QVERIFY(device);
    const TUploadSettings settings = WorkbenchSettings(bench, 3000, 3000);
    for (int i = 0; i < qMin(tries(), 10); ++i) {
        TRecordingView view;
        const TUploadOutcome outcome = RunUpload(settings, view, {}, 1, QStringLiteral("COM1"));
        QCOMPARE(outcome.Result, TUploadOutcome::Succeeded);
    }
    QVERIFY(device->WaitForEvents(QStringLiteral("upload-end"), qMin(tries(), 10)));
    QByteArray expected;
    for (int i = 0; i < qMin(tries(), 10); ++i)
        expected += Hex("56 56 43 00");
    QCOMPARE(device->Received(), expected);
}

void TestTalkers::detectionPassesTheTalker_data()
{
    QTest::addColumn<TTalker::Kind>("kind");
    QTest::addColumn<int>("baud");
    QTest::newRow("GPS at 4800 baud") << TTalker::Kind::Gps << 4800;
    QTest::newRow("GPS at 9600 baud") << TTalker::Kind::Gps << 9600;
    QTest::newRow("modem answering ModemManager") << TTalker::Kind::Modem << 115200;
}

// The talker on COM1, the Tonalix on COM2: the first pass goes past the talker and finds the Tonalix.
void TestTalkers::detectionPassesTheTalker()
{
    QFETCH(TTalker::Kind, kind);
    QFETCH(int, baud);
    TWorkbench bench;
    QVERIFY(bench.IsValid());
    TTalker talker(kind, baud);
    QVERIFY(talker.IsValid());
    QVERIFY(QDir().mkpath(bench.PortsDir()));
    QVERIFY(QFile::link(talker.SlavePath(), bench.PortsDir() + QStringLiteral("/COM1")));
    TEmulatorProcess* device = bench.StartDevice({}, QStringLiteral("COM2"));
    QVERIFY(device);
    TMessageBoxAnswerer boxes;
    for (int round = 0; round < qMin(tries(), 5); ++round) {
        TForm1 form(TFormEnvironment{bench.Environment(3000, 3000)});
        form.show();
        form.Timer2->stop();
        QCOMPARE(form.cbPort->count(), 2);
        for (int tick = 0; tick < 2; ++tick) {
            form.Timer2->stop();
            form.Timer2Timer(form.Timer2);
        }
        QCOMPARE(form.lDetect->Caption(), QStringLiteral("Tonalix detected on COM2!"));
        QVERIFY(!form.Timer2->isActive());
        QCOMPARE(form.cbPort->currentText(), QStringLiteral("COM2"));
    }
    QVERIFY(boxes.Texts.isEmpty());
    QVERIFY(!talker.Received().contains(char(0x43)));
    QCOMPARE(device->Received(), QByteArray(qMin(tries(), 5), char(0x56)));
}

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TApplication::Initialize();
    TestTalkers test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_talkers.moc"
