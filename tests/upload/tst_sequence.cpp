// The upload sequence without a window: the run reports to a view that records what it was told, against the
// device emulator on a pty and the real ffmpeg.
#include "serial/ComPort.h"
#include "serial/OpenUploads.h"
#include "tests/support/Media.h"
#include "tests/support/RecordingView.h"
#include "tests/support/Workbench.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <memory>

class TestSequence : public QObject
{
    Q_OBJECT

    std::unique_ptr<TWorkbench> m_bench;
    qsizetype m_before = 0;
    int m_probes = 0; // probes at the start of the last run's bytes

    TEmulatorProcess* device() const { return m_bench->Device(); }

    // Runs one upload of files and returns what the device got during it after the probes that confirm the device
    // (counted in m_probes).
    QByteArray upload(TRecordingView& view, const QStringList& files, TUploadOutcome* outcome = nullptr,
                      int eraseAckTimeoutMs = 5000, int language = 0, TUploadRun** run = nullptr)
    {
        m_before = device()->Received().size();
        const TUploadOutcome result =
            RunUpload(WorkbenchSettings(*m_bench, eraseAckTimeoutMs), view, files, language, "COM1", run);
        if (outcome)
            *outcome = result;
        // Let the device read what the run's close has handed over.
        QTest::qWait(100);
        QByteArray got = device()->Received().mid(m_before);
        m_probes = 0;
        while (m_probes < got.size() && got.at(m_probes) == 0x56)
            ++m_probes;
        return got.mid(m_probes);
    }

    // After every run, whatever its end: the port released, the list buttons enabled again, no payload file left.
    void verifyIdleAgain(const TRecordingView& view)
    {
        QVERIFY(!view.Ports.isEmpty());
        QCOMPARE(view.Ports.last(), nullptr);
        QCOMPARE(view.Port, nullptr);
        QCOMPARE(view.ListButtons.first(), false);
        QCOMPARE(view.ListButtons.last(), true);
        QVERIFY(!view.Encoding);
        const QStringList work = m_bench->WorkFolders();
        QVERIFY2(work.isEmpty(), qPrintable(work.join(' ')));
    }

private slots:
    void init()
    {
        m_bench = std::make_unique<TWorkbench>();
        QVERIFY(m_bench->IsValid());
    }

    void cleanup() { m_bench.reset(); }

    void wireBytes_data()
    {
        QTest::addColumn<QList<QByteArray>>("clips");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("lastPercent");
        QTest::newRow("two clips") << QList<QByteArray>{Hex("80 81 7F"), Hex("01 FF")}
                                   << Hex("43 44 80 81 7F 00 44 01 FF 00 00") << "50.00%";
        QTest::newRow("empty list") << QList<QByteArray>{} << Hex("43 00") << "";
        QTest::newRow("empty payload") << QList<QByteArray>{QByteArray()} << Hex("43 44 00 00") << "";
        QTest::newRow("zero samples become 01")
            << QList<QByteArray>{Hex("00 80 FF 00 01")} << Hex("43 44 01 80 FF 01 01 00 00") << "80.00%";
        QTest::newRow("same file twice") << QList<QByteArray>{Hex("10 20"), Hex("10 20")}
                                         << Hex("43 44 10 20 00 44 10 20 00 00") << "50.00%";
        QTest::newRow("250 bytes: the last percentage is that before the last byte")
            << QList<QByteArray>{QByteArray(250, char(0x42))}
            << Hex("43 44") + QByteArray(250, char(0x42)) + Hex("00 00") << "99.60%";
    }

    void wireBytes()
    {
        QFETCH(QList<QByteArray>, clips);
        QFETCH(QByteArray, wire);
        QVERIFY(m_bench->StartDevice());
        QStringList files = m_bench->WriteClips(clips);
        QCOMPARE(files.size(), clips.size());

        TRecordingView view;
        TUploadOutcome outcome;
        QCOMPARE(upload(view, files, &outcome), wire);
        QCOMPARE(m_probes, 2);
        QCOMPARE(outcome.Result, TUploadOutcome::Succeeded);
        QCOMPARE(view.Confirms, QStringList{QStringLiteral("Kész!")});
        QCOMPARE(view.Status, QStringLiteral("Kész!"));
        QTEST(view.Percent, "lastPercent");
        QCOMPARE(view.FileCount, clips.size());
        QList<int> sent{0};
        for (int i = 1; i <= clips.size(); ++i)
            sent << i;
        QCOMPARE(view.FileSent, sent);
        QCOMPARE(view.EncoderRuns, clips.size());
        QList<int> entries;
        for (int i = 0; i < clips.size(); ++i)
            entries << i;
        QCOMPARE(view.Entries, entries);
        // Every stage in its order: coding, the file check of every clip, erasing, sending per clip, success.
        QStringList stages{QStringLiteral("Kódolás folyamatban...")};
        for (int i = 0; i < clips.size(); ++i)
            stages << QStringLiteral("Fájl ellenőrzés...");
        stages << QStringLiteral("Memória törlése...");
        for (int i = 0; i < clips.size(); ++i)
            stages << QStringLiteral("Adatok küldése az eszközre...");
        stages << QStringLiteral("Kész!");
        QCOMPARE(view.Stages, stages);
        verifyIdleAgain(view);
    }

    void waitsForTheAcknowledgementBeforeSending()
    {
        QVERIFY(m_bench->StartDevice({"--ack-delay", "600"}));
        QVERIFY(WriteWav(m_bench->Media("a.wav"), Hex("55 66")));
        TRecordingView view;
        QCOMPARE(upload(view, {m_bench->Media("a.wav")}), Hex("43 44 55 66 00 00"));
        // Nothing came after the erase command until the device had answered it.
        QVERIFY(device()->WaitForEvent(QStringLiteral("upload-end")));
        double erase = -1, clip = -1;
        for (const QString& line : device()->Events()) {
            const int t = line.indexOf(QStringLiteral("t="));
            if (t < 0)
                continue;
            const double at = line.mid(t + 2).section(' ', 0, 0).toDouble();
            if (line.startsWith(QStringLiteral("erase")))
                erase = at;
            else if (line.startsWith(QStringLiteral("clip 1 start")) && clip < 0)
                clip = at;
        }
        QVERIFY2(erase >= 0 && clip >= 0, qPrintable(device()->Events().join('\n')));
        QVERIFY2(clip - erase >= 0.6, qPrintable(QStringLiteral("erase %1, first clip %2").arg(erase).arg(clip)));
        // The erase wait advanced the step progress once per 100 ms cycle.
        QVERIFY2(view.AnimationSteps >= 5, qPrintable(QString::number(view.AnimationSteps)));
        QVERIFY(view.RxEvents > 0);
    }

    void realMediaArriveSampleForSample()
    {
        QVERIFY(m_bench->StartDevice());
        const QString wav = m_bench->Media("tone.wav");
        const QString mp3 = m_bench->Media("tagged song.mp3");
        const QString avi = m_bench->Media("film.avi");
        QVERIFY(RunEncoder({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-ar", "22050", wav}));
        QVERIFY(RunEncoder({"-f", "lavfi", "-i", "sine=frequency=660:duration=0.3", "-metadata", "title=Hello",
                            "-metadata", "artist=Somebody", "-acodec", "libmp3lame", mp3}));
        QVERIFY(RunEncoder({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.3", "-f", "lavfi", "-i",
                            "sine=frequency=330:duration=0.3", "-shortest", avi}));
        QList<QByteArray> expected;
        for (const QString& f : {wav, mp3, avi}) {
            expected << ExpectedPayload(f);
            QVERIFY(expected.last().size() > 10000);
        }
        TRecordingView view;
        const QByteArray wire = upload(view, {wav, mp3, avi});
        QList<QByteArray> clips;
        QVERIFY(SplitUpload(wire, &clips));
        QCOMPARE(clips.size(), 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(clips.at(i) == expected.at(i), qPrintable(QStringLiteral("clip %1: %2 bytes, expected %3")
                                                                   .arg(i)
                                                                   .arg(clips.at(i).size())
                                                                   .arg(expected.at(i).size())));
        QCOMPARE(view.Confirms, QStringList{QStringLiteral("Kész!")});
        verifyIdleAgain(view);
    }

    void englishRun()
    {
        QVERIFY(m_bench->StartDevice());
        TRecordingView view;
        QCOMPARE(upload(view, {}, nullptr, 5000, 1), Hex("43 00"));
        QCOMPARE(view.Confirms, QStringList{QStringLiteral("Success!")});
        QCOMPARE(view.Stages.first(), QStringLiteral("Coding in progress..."));
    }

    void failedConversionErasesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not media") << "text";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("deleted after adding") << "deleted";
        QTest::newRow("converted file of an earlier run left behind") << "stale";
    }

    void failedConversionErasesNothing()
    {
        QFETCH(QString, kind);
        QVERIFY(m_bench->StartDevice());
        QVERIFY(WriteWav(m_bench->Media("good.wav"), Hex("11 22 33")));
        const QString bad = m_bench->Media("bad file.mp3");
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (kind != QLatin1String("empty"))
            f.write("this is not sound\n");
        f.close();
        if (kind == QLatin1String("deleted"))
            QFile::remove(bad);
        // A work folder that a run of an ended process left behind, with a converted file in the place of entry 1.
        const QString left = m_bench->WorkRoot() + QStringLiteral("/run-999999999-abcdef");
        if (kind == QLatin1String("stale")) {
            QVERIFY(QDir().mkpath(left));
            QVERIFY(QFile::setPermissions(left, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QVERIFY(WriteWav(left + QStringLiteral("/tmp_1.wav"), Hex("99 99 99")));
        }

        TRecordingView view;
        TUploadOutcome outcome;
        const QByteArray wire = upload(view, {m_bench->Media("good.wav"), bad}, &outcome);
        QVERIFY2(wire.isEmpty(), wire.toHex(' ').constData());
        QCOMPARE(outcome.Result, TUploadOutcome::Failed);
        QVERIFY(!outcome.DeviceErased);
        QVERIFY2(outcome.Message.In(0).contains(bad), qPrintable(outcome.Message.In(0)));
        QVERIFY(outcome.Message.In(0).contains(QStringLiteral("Semmi sem lett elküldve")));
        QVERIFY(view.Confirms.isEmpty());
        QVERIFY(!QFileInfo::exists(left));
        verifyIdleAgain(view);
        QCOMPARE(view.Status, QString());
        QCOMPARE(view.StatusClears, 1);
    }

    void deviceUnpluggedMidPayloadThenBack()
    {
        QVERIFY(m_bench->StartDevice({"--vanish-after", "3000"}));
        const QString firstDevice = TOpenUploads::DeviceIdentity(device()->SlavePath());
        QVERIFY(WriteWav(m_bench->Media("long.wav"), QByteArray(20000, char(0x42))));
        TRecordingView view;
        TUploadOutcome outcome;
        upload(view, {m_bench->Media("long.wav")}, &outcome);
        QCOMPARE(outcome.Result, TUploadOutcome::Failed);
        QVERIFY2(outcome.Message.In(0).contains(QStringLiteral("törölve")), qPrintable(outcome.Message.In(0)));
        QCOMPARE(outcome.ZerosToCloseUpload, 2);
        verifyIdleAgain(view);

        // The device is back: the same list goes up whole, behind the two zero bytes that close the upload the
        // first run cut off inside its payload. (A device plugged in again is the same device when the system
        // names it the same way; the emulator's new pty stands for it here through a remembered identity.)
        QVERIFY(m_bench->StartDevice());
        const TOpenUploads remembered(m_bench->StateFile());
        QCOMPARE(remembered.ZerosFor(firstDevice), 2);
        remembered.Remember(firstDevice, 0);
        remembered.Remember(TOpenUploads::DeviceIdentity(device()->SlavePath()), 2);
        TUploadSettings settings = WorkbenchSettings(*m_bench);
        TRecordingView again;
        const TUploadOutcome second = RunUpload(settings, again, {m_bench->Media("long.wav")});
        QCOMPARE(second.Result, TUploadOutcome::Succeeded);
        QCOMPARE(second.ZerosToCloseUpload, 0);
        // 00 00, the two probes, 43 44, the payload, 00 00.
        QVERIFY(device()->WaitForReceived(2 + 2 + 2 + 20000 + 2));
        const QByteArray wire = device()->Received();
        QVERIFY2(wire.startsWith(Hex("00 00 56 56")), wire.left(8).toHex(' ').constData());
        QList<QByteArray> clips;
        QVERIFY(SplitUpload(wire.mid(4), &clips));
        QCOMPARE(clips, QList<QByteArray>{QByteArray(20000, char(0x42))});
        QCOMPARE(again.Confirms, QStringList{QStringLiteral("Kész!")});
        verifyIdleAgain(again);
    }

    void noAcknowledgementEndsTheWait()
    {
        QVERIFY(m_bench->StartDevice({"--ack", "none"}));
        QVERIFY(WriteWav(m_bench->Media("a.wav"), Hex("01 02")));
        TRecordingView view;
        TUploadOutcome outcome;
        QCOMPARE(upload(view, {m_bench->Media("a.wav")}, &outcome, 1500), Hex("43"));
        QCOMPARE(outcome.Result, TUploadOutcome::Failed);
        QVERIFY2(outcome.Message.In(0).contains(QStringLiteral("COM1")), qPrintable(outcome.Message.In(0)));
        QVERIFY(outcome.Message.In(1).contains(QStringLiteral("within 1.5 seconds")));
        QVERIFY(outcome.Message.In(0).contains(QStringLiteral("1,5 másodpercen")));
        verifyIdleAgain(view);
    }

    void writeThatCannotCompleteIsAnError()
    {
        QVERIFY(m_bench->StartDevice({"--stop-reading-after", "2000"}));
        QVERIFY(WriteWav(m_bench->Media("a.wav"), QByteArray(200000, char(0x42))));
        TRecordingView view;
        TUploadOutcome outcome;
        upload(view, {m_bench->Media("a.wav")}, &outcome);
        QCOMPARE(outcome.Result, TUploadOutcome::Failed);
        QVERIFY2(outcome.Message.In(0).contains(QStringLiteral("COM1")), qPrintable(outcome.Message.In(0)));
        verifyIdleAgain(view);
    }

    // The question that a second press of Start asks, in each phase, answered either way.
    void cancelQuestion_data()
    {
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<QString>("phase");
        QTest::newRow("cancel while converting") << true << "coding";
        QTest::newRow("cancel during the erase wait") << true << "erasing";
        QTest::newRow("cancel while preparing a payload") << true << "preparing";
        QTest::newRow("cancel while sending") << true << "sending";
        QTest::newRow("do not cancel while sending") << false << "sending";
    }

    void cancelQuestion()
    {
        QFETCH(bool, answerYes);
        QFETCH(QString, phase);
        const bool erasing = phase == QLatin1String("erasing");
        QVERIFY(m_bench->StartDevice(erasing ? QStringList{"--ack", "none"} : QStringList{}));
        const QByteArray samples(erasing ? 10 : 1500000, char(0x42));
        QVERIFY(WriteWav(m_bench->Media("a.wav"), samples));

        TRecordingView view;
        view.AnswerYes = answerYes;
        TUploadRun* run = nullptr;
        bool asked = false;
        view.During = [&](TRecordingView& v) {
            if (asked || !run)
                return;
            const bool there = phase == QLatin1String("coding")    ? v.Encoding
                               : phase == QLatin1String("erasing") ? v.AnimationSteps > 2
                               : phase == QLatin1String("preparing")
                                   ? v.Status.startsWith(QStringLiteral("Fájl")) && v.StepPosition > 1000
                                   : v.Status.startsWith(QStringLiteral("Adatok")) && v.StepPosition > 1000;
            if (there) {
                asked = true;
                run->OfferCancel();
            }
        };
        TUploadOutcome outcome;
        const QByteArray wire = upload(view, {m_bench->Media("a.wav")}, &outcome, 30000, 0, &run);
        QCOMPARE(view.Questions, QStringList{QStringLiteral("Megszakítja a feltöltést?")});
        if (!answerYes) {
            QCOMPARE(outcome.Result, TUploadOutcome::Succeeded);
            QList<QByteArray> clips;
            QVERIFY(SplitUpload(wire, &clips));
            QCOMPARE(clips, QList<QByteArray>{samples});
            verifyIdleAgain(view);
            return;
        }
        QCOMPARE(outcome.Result, TUploadOutcome::Cancelled);
        QVERIFY(view.Confirms.isEmpty());
        QCOMPARE(outcome.ZerosToCloseUpload, 0);
        // Converting and preparing come before anything is written to the device.
        if (phase == QLatin1String("coding") || phase == QLatin1String("preparing")) {
            QVERIFY2(wire.isEmpty() && m_probes == 0, wire.left(8).toHex(' ').constData());
            QVERIFY2(outcome.Message.In(0).contains(QStringLiteral("nem lett törölve")),
                     qPrintable(outcome.Message.In(0)));
        } else {
            QVERIFY2(outcome.Message.In(0).contains(QStringLiteral("már törölve")), qPrintable(outcome.Message.In(0)));
            // The cut-off upload is closed at once: a payload with 00 00, the erase wait or a cut between payloads
            // with 00. Nothing else follows.
            const bool inPayload = phase == QLatin1String("sending");
            const QByteArray closing = inPayload ? Hex("00 00") : Hex("00");
            QVERIFY2(wire.endsWith(closing), wire.right(8).toHex(' ').constData());
            const QByteArray cut = wire.chopped(closing.size());
            QVERIFY(cut.startsWith(inPayload ? Hex("43 44") : Hex("43")));
            QVERIFY(cut.size() < samples.size() + 2);
            QCOMPARE(cut.mid(2), QByteArray(qMax<qsizetype>(0, cut.size() - 2), char(0x42)));
        }
        QVERIFY2(ChildProcesses(QStringLiteral("ffmpeg")).isEmpty(), "the encoder was left running");
        verifyIdleAgain(view);
    }

    // The line's real pace: the emulator reads at 11520 bytes a second in small bites, as a bridge to a real line
    // does, so that the system hands room back to the writer in bursts.
    void pacedLine_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("stopTheProgram"); // SIGSTOP for 3 s in the middle of the payload
        QTest::addColumn<QString>("says");        // empty: the run succeeds and the wire is exact
        QTest::newRow("paced") << QStringList{"--pace", "11520"} << false << QString();
        QTest::newRow("the program stopped for 3 s mid-payload") << QStringList{"--pace", "11520"} << true << QString();
        QTest::newRow("paced, then the device stops reading")
            << QStringList{"--pace", "11520", "--stop-reading-after", "10000"} << false
            << QStringLiteral("stopped accepting data");
    }

    void pacedLine()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, stopTheProgram);
        QFETCH(QString, says);
        QVERIFY(m_bench->StartDevice(options));
        // Twice what the system queues for a pseudo-terminal, so that the writes wait for room again and again.
        const QList<QByteArray> list{RandomSamples(11, 45000)};
        const QStringList files = m_bench->WriteClips(list);
        QProcess stopper;
        bool stopped = false;
        TRecordingView view;
        view.During = [&](TRecordingView& v) {
            if (stopTheProgram && !stopped && v.StepPosition > 20000 && v.Status.startsWith(QStringLiteral("Data"))) {
                stopped = true;
                stopper.start(
                    QStringLiteral("sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("kill -STOP %1; sleep 3; kill -CONT %1").arg(QCoreApplication::applicationPid())});
            }
        };
        TUploadOutcome outcome;
        QElapsedTimer clock;
        clock.start();
        const QByteArray wire = upload(view, files, &outcome, 5000, 1);
        if (stopTheProgram) {
            QVERIFY(stopped);
            if (stopper.state() != QProcess::NotRunning)
                QVERIFY(stopper.waitForFinished(10000));
            QCOMPARE(stopper.exitCode(), 0);
            QVERIFY2(clock.elapsed() > 3000, "the program was not stopped");
        }
        if (says.isEmpty()) {
            QVERIFY2(outcome.Result == TUploadOutcome::Succeeded, qPrintable(outcome.Message.In(1)));
            QCOMPARE(view.Confirms, QStringList{QStringLiteral("Success!")});
            QVERIFY(device()->WaitForEvent(QStringLiteral("upload-end"), 20000));
            QCOMPARE(device()->Received(), WireOf(list));
        } else {
            QCOMPARE(outcome.Result, TUploadOutcome::Failed);
            QVERIFY2(outcome.Message.In(1).contains(says), qPrintable(outcome.Message.In(1)));
            QVERIFY(WireOf(list).startsWith(device()->Received()));
        }
        verifyIdleAgain(view);
    }

    // The cancel question open while the erase command waits for its answer: the time it is open does not count
    // against the limit (1.5 s here); an answer that came meanwhile counts; without one, the wait resumes with the
    // time that was left.
    void eraseLimitAndTheQuestion_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("answered after the question") << QStringList{"--ack-delay", "2600"} << true;
        QTest::newRow("answered while the question is open") << QStringList{"--ack-delay", "1000"} << true;
        QTest::newRow("never answered") << QStringList{"--ack", "none"} << false;
    }

    void eraseLimitAndTheQuestion()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, succeeds);
        QVERIFY(m_bench->StartDevice(options));
        const QStringList files = m_bench->WriteClips({Hex("12 34")});
        TRecordingView view;
        view.AnswerYes = false;
        view.AnswerAfterMs = 2000;
        TUploadRun* run = nullptr;
        QElapsedTimer sinceAnswer;
        view.During = [&](TRecordingView& v) {
            if (run && v.Questions.isEmpty() && v.AnimationSteps == 2) {
                run->OfferCancel();
                sinceAnswer.start();
            }
        };
        TUploadOutcome outcome;
        const QByteArray wire = upload(view, files, &outcome, 1500, 1, &run);
        QCOMPARE(view.Questions.size(), 1);
        if (succeeds) {
            QVERIFY2(outcome.Result == TUploadOutcome::Succeeded, qPrintable(outcome.Message.In(1)));
            QCOMPARE(wire, Hex("43 44 12 34 00 00"));
        } else {
            QCOMPARE(outcome.Result, TUploadOutcome::Failed);
            QVERIFY2(outcome.Message.In(1).contains(QStringLiteral("within 1.5 seconds")),
                     qPrintable(outcome.Message.In(1)));
            // About 0.2 s of the limit were used before the question: the rest came after the answer.
            QVERIFY2(sinceAnswer.elapsed() > 900, qPrintable(QString::number(sinceAnswer.elapsed())));
        }
        verifyIdleAgain(view);
    }

    // A cancel while a long clip's payload is prepared ends the preparation at once, not when the whole payload
    // file is written; no payload file stays.
    void cancelDuringPreparationOfALongClip()
    {
        QVERIFY(m_bench->StartDevice());
        QVERIFY(WriteWav(m_bench->Media("long.wav"), QByteArray(10 * 60 * 44100, char(0x42)))); // ten minutes
        TUploadRun* run = nullptr;
        qint64 cancelledAt = -1;
        QElapsedTimer sinceCancel;
        TRecordingView view;
        view.During = [&](TRecordingView& v) {
            if (run && cancelledAt < 0 && v.Status.startsWith(QStringLiteral("Fájl")) && v.StepPosition > 2000000) {
                cancelledAt = v.StepPosition;
                sinceCancel.start();
                run->Cancel();
            }
        };
        TUploadOutcome outcome;
        const QByteArray wire = upload(view, {m_bench->Media("long.wav")}, &outcome, 5000, 0, &run);
        QCOMPARE(outcome.Result, TUploadOutcome::Cancelled);
        QVERIFY(cancelledAt > 0);
        // Not one chunk more was prepared after the cancel.
        QVERIFY2(view.StepPosition <= cancelledAt + 256, qPrintable(QString::number(view.StepPosition - cancelledAt)));
        // The whole payload takes some 8 s to prepare; the run ended long before that.
        QVERIFY2(sinceCancel.elapsed() < 3000, qPrintable(QString::number(sinceCancel.elapsed())));
        QVERIFY2(wire.isEmpty() && m_probes == 0, wire.left(8).toHex(' ').constData());
        verifyIdleAgain(view);
    }
};

QTEST_GUILESS_MAIN(TestSequence)
#include "tst_sequence.moc"
