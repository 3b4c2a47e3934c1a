// Faults on the serial line in every phase, in the real window against the device emulator: the device vanishes,
// stops reading, answers late, sends noise, answers the erase command with a flood. After each: one message that
// says what happened, nothing held (port, descriptors, buttons, payload files), no byte on the wire that the list
// did not ask for, and once the device is back the next Start leaves exactly the list on it.
#include "app/Application.h"
#include "app/frmMain.h"
#include "tests/support/Window.h"

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// How the device comes back after the fault.
enum class TBack
{
    NewDevice,     // unplugged and plugged in again: a fresh emulator on COM1
    ResumeReading, // the same device reads again, starting with what is still queued for it
    AnswersAtOnce, // the same device, once its late answer has come, answers at once from now on
    Replaced,      // a device that talks unasked is no Tonalix for the next Start: another one on COM1
};

enum class TFirstRun
{
    Succeeds,
    Fails,
    Either, // depends on whether the host sees the device go before its run ends; both must tell the truth
};

// The list every fault row uploads: a clip with silences, an empty clip, and a clip twice as large as what the
// system queues for a pseudo-terminal (about 20 KB), so that a device that stops reading blocks the writes.
QList<QByteArray> theList()
{
    return {RandomSamples(1, 3000), QByteArray(), RandomSamples(3, 40000)};
}

// An offset on the wire of theList() a quarter of the way into its last payload. The wire after detection:
// 56 56 | 43 | 44 A 00 | 44 00 | 44 C 00 | 00, so C starts at 8 + the size of A.
qsizetype inLastPayload()
{
    const QList<QByteArray> list = theList();
    return 8 + list.at(0).size() + list.at(2).size() / 4;
}

QString str(qsizetype n)
{
    return QString::number(n);
}

} // namespace

Q_DECLARE_METATYPE(TBack)
Q_DECLARE_METATYPE(TFirstRun)

class TestLineFaults : public QObject
{
    Q_OBJECT

    std::unique_ptr<TWindowRig> m_rig;

    // The second run after a fault, on the device that is back: it must succeed and leave exactly the list on the
    // device. Everything the device received must be the list's bytes: probes, the part of the first run that
    // came through (possibly completed later from the queue), the zero bytes that close the upload the first run
    // cut off after its erase command (closesCutOffUpload), then the whole second run.
    void verifySecondRunDeliversTheList(bool closesCutOffUpload)
    {
        TEmulatorProcess* device = m_rig->Device();
        QVERIFY(device);
        const qsizetype endsBefore = device->EventsStartingWith(QStringLiteral("upload-end")).size();
        m_rig->PressStart();
        QCOMPARE(m_rig->Answers.Texts, QStringList{QStringLiteral("Success!")});
        QVERIFY(device->WaitForEvents(QStringLiteral("upload-end"), int(endsBefore) + 1));
        QVERIFY2(m_rig->IdleProblems(device->SlavePath()).isEmpty(), qPrintable(m_rig->IdleProblems()));

        QList<QByteArray> expected;
        for (const QByteArray& s : theList())
            expected << PayloadOf(s);
        QCOMPARE(SavedClips(device->SaveDir()), expected);

        const QByteArray wire = WireOf(theList());
        const QByteArray received = device->Received();
        QVERIFY2(received.endsWith(wire), qPrintable(QStringLiteral("%1 bytes received").arg(received.size())));
        QByteArray before = received.left(received.size() - wire.size());
        // Probes from detection, if this device was there while the window looked for it, before the two that
        // confirmed the device at the first run's start.
        while (before.startsWith(QByteArray(3, char(0x56))))
            before.remove(0, 1);
        if (closesCutOffUpload) {
            // One zero byte closes an upload cut off between payloads, two one cut off inside a payload; they
            // come right after the cut (a cancel) or right before the next erase command.
            int zeros = 0;
            while (zeros < 2 && before.endsWith(QByteArray(zeros + 1, '\0')))
                ++zeros;
            QVERIFY2(zeros > 0, before.right(16).toHex(' ').constData());
            before.chop(zeros);
        }
        QVERIFY2(wire.startsWith(before), qPrintable(QStringLiteral("%1 bytes before the second run, not a part of "
                                                                    "the list: ...%2")
                                                         .arg(before.size())
                                                         .arg(QString::fromLatin1(before.right(16).toHex(' ')))));
    }

private slots:
    void init()
    {
        m_rig = std::make_unique<TWindowRig>();
        QVERIFY(m_rig->IsValid());
    }

    void cleanup() { m_rig.reset(); }

    void uploadFaults_data()
    {
        QTest::addColumn<QStringList>("fault"); // the emulator's options while the fault lasts
        QTest::addColumn<int>("eraseAckTimeoutMs");
        QTest::addColumn<TFirstRun>("firstRun");
        QTest::addColumn<QString>("says"); // a part of the first run's message
        QTest::addColumn<TBack>("back");

        const QList<QByteArray> list = theList();
        const qsizetype a = list.at(0).size();
        const qsizetype wire = WireOf(list).size();
        // Offsets on the wire: 56 56 | 43 | 44 A 00 | 44 00 | 44 C 00 | 00
        const qsizetype inFirstPayload = 4 + a / 2;
        const qsizetype atEmptyPayload = 6 + a; // its data command has come, its zero byte not
        const qsizetype beforeFinalZero = wire - 1;

        const QString disconnected = QStringLiteral("the device was disconnected");
        const QString erased = QStringLiteral("had already been erased");

        // The device vanishes: the pseudo-terminal closes and its name goes from the ports folder.
        QTest::newRow("vanishes in the erase wait")
            << QStringList{"--vanish-after", "3", "--ack-delay", "200"} << 20000 << TFirstRun::Fails
            << QStringLiteral("was disconnected while it was erasing") << TBack::NewDevice;
        QTest::newRow("vanishes in the first payload") << QStringList{"--vanish-after", str(inFirstPayload)} << 3000
                                                       << TFirstRun::Fails << disconnected << TBack::NewDevice;
        QTest::newRow("vanishes in the empty payload") << QStringList{"--vanish-after", str(atEmptyPayload)} << 3000
                                                       << TFirstRun::Fails << disconnected << TBack::NewDevice;
        QTest::newRow("vanishes in the last payload") << QStringList{"--vanish-after", str(inLastPayload())} << 3000
                                                      << TFirstRun::Fails << disconnected << TBack::NewDevice;
        // The host writes the final zero byte right after the last payload's: the device usually goes once the
        // system has taken both, which is all the host can know of a pseudo-terminal. Every clip is on the
        // device either way; only the end mark is missing.
        QTest::newRow("vanishes before the final zero byte")
            << QStringList{"--vanish-after", str(beforeFinalZero)} << 3000 << TFirstRun::Either << disconnected
            << TBack::NewDevice;

        // The device stops reading: what the host writes piles up until the system's queue is full.
        const QString stopped = QStringLiteral("stopped accepting data");
        QTest::newRow("stops reading after the erase command")
            << QStringList{"--stop-reading-after", "3"} << 3000 << TFirstRun::Fails << stopped << TBack::ResumeReading;
        QTest::newRow("stops reading in the first payload")
            << QStringList{"--stop-reading-after", str(inFirstPayload)} << 3000 << TFirstRun::Fails << stopped
            << TBack::ResumeReading;
        QTest::newRow("stops reading in the empty payload")
            << QStringList{"--stop-reading-after", str(atEmptyPayload)} << 3000 << TFirstRun::Fails << stopped
            << TBack::ResumeReading;
        QTest::newRow("stops reading in the last payload")
            << QStringList{"--stop-reading-after", str(inLastPayload())} << 3000 << TFirstRun::Fails << stopped
            << TBack::ResumeReading;
        // The last bytes fit in the system's queue, which is all the host can see of a pseudo-terminal: the run
        // ends as sent, and the device takes the rest from the queue when it reads again.
        QTest::newRow("stops reading before the final zero byte")
            << QStringList{"--stop-reading-after", str(beforeFinalZero)} << 3000 << TFirstRun::Succeeds << QString()
            << TBack::ResumeReading;

        // The device answers the erase command late.
        QTest::newRow("late acknowledgement, within the limit")
            << QStringList{"--ack-delay", "1200"} << 3000 << TFirstRun::Succeeds << QString() << TBack::AnswersAtOnce;
        QTest::newRow("late acknowledgement, after the limit")
            << QStringList{"--ack-delay", "1500"} << 500 << TFirstRun::Fails
            << QStringLiteral("did not acknowledge the erase command within 0.5 seconds") << TBack::AnswersAtOnce;

        // The device talks when nobody asked: from its erase command on, in the wait, between and during the
        // payloads. (A device that talks before it has answered the probes is not taken for the Tonalix, so the
        // next Start goes to another one.)
        QTest::newRow("noise all along") << QStringList{"--noise", "00 37 FF 43",   "--noise-every",
                                                        "3",       "--noise-after", "3"}
                                         << 3000 << TFirstRun::Succeeds << QString() << TBack::Replaced;
        QTest::newRow("a flood of noise") << QStringList{"--noise",       QString(QByteArray(256, char(0xFF)).toHex()),
                                                         "--noise-every", "1",
                                                         "--noise-after", "3"}
                                          << 3000 << TFirstRun::Succeeds << QString() << TBack::Replaced;
        QTest::newRow("erase answered with 8000 bytes")
            << QStringList{"--ack", QString(QByteArray(8000, 'A').toHex())} << 3000 << TFirstRun::Succeeds << QString()
            << TBack::ResumeReading;
    }

    void uploadFaults()
    {
        QFETCH(QStringList, fault);
        QFETCH(int, eraseAckTimeoutMs);
        QFETCH(TFirstRun, firstRun);
        QFETCH(QString, says);
        QFETCH(TBack, back);

        // Found by a sound device, which is then replaced by the faulty one on the same port.
        QVERIFY(m_rig->StartDevice());
        QVERIFY(m_rig->OpenWindow(eraseAckTimeoutMs, 2000));
        const QStringList files = m_rig->WriteClips(theList());
        QVERIFY(!files.isEmpty());
        m_rig->SetList(files);
        TEmulatorProcess* faulty = m_rig->StartDevice(fault);
        QVERIFY(faulty);
        const QString pts = faulty->SlavePath();

        m_rig->PressStart();
        QCOMPARE(m_rig->Answers.Texts.size(), 1);
        const QString message = m_rig->Answers.Texts.first();
        if (firstRun == TFirstRun::Succeeds ||
            (firstRun == TFirstRun::Either && message == QLatin1String("Success!"))) {
            QCOMPARE(message, QStringLiteral("Success!"));
        } else {
            QVERIFY2(message.contains(says), qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("COM1")), qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("Start again")), qPrintable(message));
        }
        QVERIFY2(m_rig->IdleProblems(pts).isEmpty(), qPrintable(m_rig->IdleProblems(pts)));
        // Nothing but the list's own bytes went out, in order.
        const QByteArray received = faulty->Received();
        QVERIFY2(WireOf(theList()).startsWith(received),
                 qPrintable(QStringLiteral("%1 bytes received").arg(received.size())));

        // A run that ended as a success left every clip on the device, once it has read what it was sent. A run
        // that failed did so after its erase command: the next one closes that upload first.
        const bool reportedSuccess = message == QLatin1String("Success!");
        const auto verifyDeviceHoldsTheList = [&] {
            QList<QByteArray> expected;
            for (const QByteArray& s : theList())
                expected << PayloadOf(s);
            QCOMPARE(SavedClips(faulty->SaveDir()), expected);
        };
        switch (back) {
        case TBack::NewDevice:
            if (reportedSuccess) {
                QVERIFY(faulty->WaitForFinished());
                verifyDeviceHoldsTheList();
            }
            QVERIFY(m_rig->StartDevice());
            // The zero bytes that close the cut-off upload go to the device it was cut off on, and to no other:
            // a device plugged in anew is that device when it comes back under the same name.
            if (m_rig->Device()->SlavePath() != pts) {
                verifySecondRunDeliversTheList(false);
                return;
            }
            break;
        case TBack::ResumeReading:
            QVERIFY(faulty->Command(QStringLiteral("resume-reading")));
            if (reportedSuccess) {
                QVERIFY(faulty->WaitForEvent(QStringLiteral("upload-end")));
                verifyDeviceHoldsTheList();
            }
            break;
        case TBack::Replaced:
            if (reportedSuccess) {
                QVERIFY(faulty->WaitForEvent(QStringLiteral("upload-end")));
                verifyDeviceHoldsTheList();
            }
            QVERIFY(m_rig->StartDevice());
            verifySecondRunDeliversTheList(false);
            return;
        case TBack::AnswersAtOnce:
            QVERIFY(faulty->WaitForEvent(QStringLiteral("sent ack")));
            QVERIFY(faulty->Command(QStringLiteral("ack-delay 0")));
            if (reportedSuccess)
                verifyDeviceHoldsTheList();
            break;
        }
        verifySecondRunDeliversTheList(!reportedSuccess);
    }

    // The device goes while the files are being converted, with the port already open: the erase command cannot
    // go out, so the device keeps what it had.
    void vanishesWhileConverting()
    {
        QVERIFY(m_rig->StartDevice());
        QVERIFY(m_rig->OpenWindow());
        const QStringList files = m_rig->WriteClips(theList());
        QVERIFY(!files.isEmpty());
        m_rig->SetList(files);
        TEmulatorProcess* faulty = m_rig->StartDevice();
        QVERIFY(faulty);
        bool vanished = false;
        QTimer trigger;
        WhenRunReaches(
            trigger, [&] { return m_rig->Form()->Timer1->isActive(); },
            [&] {
                vanished = true;
                faulty->Command(QStringLiteral("vanish"));
            },
            5);
        m_rig->PressStart();
        trigger.stop();
        QVERIFY(vanished);
        QCOMPARE(m_rig->Answers.Texts.size(), 1);
        const QString message = m_rig->Answers.Texts.first();
        QVERIFY2(message.contains(QStringLiteral("the device was disconnected")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("Nothing was sent")), qPrintable(message));
        QVERIFY2(m_rig->IdleProblems().isEmpty(), qPrintable(m_rig->IdleProblems()));
        QCOMPARE(faulty->Received(), QByteArray());

        QVERIFY(m_rig->StartDevice());
        verifySecondRunDeliversTheList(false);
    }

    // A device that pauses for less than the write time limit costs nothing.
    void briefStallLosesNothing()
    {
        QVERIFY(m_rig->StartDevice());
        QVERIFY(m_rig->OpenWindow());
        const QStringList files = m_rig->WriteClips(theList());
        QVERIFY(!files.isEmpty());
        m_rig->SetList(files);
        const QList<QByteArray> list = theList();
        TEmulatorProcess* device = m_rig->StartDevice({"--stop-reading-after", str(inLastPayload())});
        QVERIFY(device);
        bool resumed = false;
        QTimer trigger;
        WhenRunReaches(
            trigger, [&] { return !device->EventsStartingWith(QStringLiteral("stopped-reading")).isEmpty(); },
            [&] {
                resumed = true;
                QTest::qWait(200);
                device->Command(QStringLiteral("resume-reading"));
            },
            5);
        m_rig->PressStart();
        QVERIFY(resumed);
        QCOMPARE(m_rig->Answers.Texts, QStringList{QStringLiteral("Success!")});
        QVERIFY(device->WaitForEvent(QStringLiteral("upload-end")));
        QCOMPARE(device->Received(), WireOf(list));
    }

    // The user cancels in the middle of a payload, then starts again: the device must not take the new erase
    // command for a sample of the clip that was cut off.
    void cancelledInAPayloadThenStartedAgain()
    {
        QVERIFY(m_rig->StartDevice());
        QVERIFY(m_rig->OpenWindow());
        const QStringList files = m_rig->WriteClips(theList());
        QVERIFY(!files.isEmpty());
        m_rig->SetList(files);
        const int last = theList().at(2).size();
        QTimer again;
        WhenRunReaches(
            again, [&] { return m_rig->Form()->pb->maximum() == last && m_rig->Form()->pb->value() > 1000; },
            [&] { m_rig->Form()->btnStart->click(); }, 5);
        m_rig->PressStart();
        QCOMPARE(m_rig->Answers.Questions, 1);
        QCOMPARE(m_rig->Answers.Texts.size(), 1);
        QVERIFY2(m_rig->Answers.Texts.first().contains(QStringLiteral("cancelled")),
                 qPrintable(m_rig->Answers.Texts.first()));
        QVERIFY2(m_rig->IdleProblems(m_rig->Device()->SlavePath()).isEmpty(), qPrintable(m_rig->IdleProblems()));
        verifySecondRunDeliversTheList(true);
    }

    // Faults while the device is being looked for: detection goes on without a message, the window stays usable,
    // nothing but probes is sent, and the device is found once it is back.
    void probeFaults_data()
    {
        QTest::addColumn<QStringList>("fault");
        QTest::addColumn<bool>("mayBeFound"); // the device may be found while the fault lasts
        QTest::addColumn<bool>("probed");     // it gets (and logs) probes while the fault lasts
        QTest::addColumn<TBack>("back");
        QTest::newRow("vanishes on the probe")
            << QStringList{"--vanish-after", "1", "--probe-delay", "100"} << false << true << TBack::NewDevice;
        QTest::newRow("does not read") << QStringList{"--stop-reading-after", "0"} << false << false
                                       << TBack::ResumeReading;
        // Noise all the time: a device that talks unasked is not even probed.
        QTest::newRow("noise before every answer")
            << QStringList{"--noise", "41", "--noise-every", "2", "--probe-delay", "40"} << false << false
            << TBack::NewDevice;
        // An answer that comes after its 50 ms comes while the port is closed, or may fall into a later probe's
        // answer window on the same port, where it counts (it is this device's).
        QTest::newRow("answers late") << QStringList{"--probe-delay", "200"} << true << true << TBack::AnswersAtOnce;
    }

    void probeFaults()
    {
        QFETCH(QStringList, fault);
        QFETCH(bool, mayBeFound);
        QFETCH(bool, probed);
        QFETCH(TBack, back);
        TEmulatorProcess* faulty = m_rig->StartDevice(fault);
        QVERIFY(faulty);
        TForm1* form = m_rig->ShowWindow();
        QTest::qWait(1500);
        if (!mayBeFound) {
            QVERIFY(!form->btnStart->isEnabled());
            QCOMPARE(form->lDetect->Caption(), QStringLiteral("..."));
        }
        QVERIFY(m_rig->Answers.Texts.isEmpty());
        // The window answers meanwhile.
        const QString caption = form->btnLang->text();
        QTest::mouseClick(form->btnLang, Qt::LeftButton);
        QVERIFY(form->btnLang->text() != caption);
        QTest::mouseClick(form->btnLang, Qt::LeftButton);
        // Only probes went out (a device that does not read has logged none yet; one that talks unasked gets none).
        const QByteArray received = faulty->Received();
        QVERIFY(!received.isEmpty() || !probed);
        QCOMPARE(received, QByteArray(received.size(), char(0x56)));
        const QStringList files = m_rig->WriteClips(theList());
        QVERIFY(!files.isEmpty());
        m_rig->SetList(files);

        switch (back) {
        case TBack::NewDevice:
            QVERIFY(m_rig->StartDevice());
            break;
        case TBack::ResumeReading:
            QVERIFY(faulty->Command(QStringLiteral("resume-reading")));
            break;
        case TBack::Replaced:
            QVERIFY(m_rig->StartDevice());
            break;
        case TBack::AnswersAtOnce:
            QVERIFY(faulty->Command(QStringLiteral("probe-delay 0")));
            break;
        }
        QTRY_VERIFY_WITH_TIMEOUT(form->btnStart->isEnabled(), 10000);
        QCOMPARE(form->lDetect->Caption(), QStringLiteral("Tonalix detected on COM1!"));
        QVERIFY(m_rig->Answers.Texts.isEmpty());
        QCOMPARE(form->ComPort, nullptr);
        QCOMPARE(OpenDescriptorsOn(m_rig->Device()->SlavePath()), 0);
        verifySecondRunDeliversTheList(false);
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TApplication::Initialize();
    TApplication::setQuitOnLastWindowClosed(false);
    TestLineFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_line_faults.moc"
