// The upload in the real window, against the device emulator on a pty and the real ffmpeg.
#include "app/Application.h"
#include "app/frmMain.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/Media.h"
#include "tests/support/Window.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The clips of one upload on the wire, after the erase command: 44 <payload> 00 ... 00.
bool splitUpload(const QByteArray& wire, QList<QByteArray>* clips)
{
    if (wire.isEmpty() || wire.at(0) != 0x43)
        return false;
    int i = 1;
    while (i < wire.size() && wire.at(i) == 0x44) {
        const int end = wire.indexOf('\0', i + 1);
        if (end < 0)
            return false;
        clips->append(wire.mid(i + 1, end - i - 1));
        i = end + 1;
    }
    return i == wire.size() - 1 && wire.at(i) == 0;
}

} // namespace

class TestUpload : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TEmulatorProcess> m_emu;
    std::unique_ptr<TForm1> m_form;
    TMessageBoxAnswerer m_answers;
    qsizetype m_before = 0;

    QString appDir() const { return m_dir->path() + QLatin1Char('/'); }
    QString portsDir() const { return m_dir->filePath(QStringLiteral("ports")); }

    QString media(const QString& name) const { return m_dir->filePath(QStringLiteral("media/") + name); }

    bool startEmulator(const QStringList& extra = {})
    {
        TEmulatorProcess::Options options;
        options.Port = QStringLiteral("COM1");
        options.PortsDir = portsDir();
        options.ExtraArgs = extra;
        m_emu = std::make_unique<TEmulatorProcess>(options);
        return m_emu->Start();
    }

    // Shows the window and waits until the device has been detected.
    bool openWindow(int eraseAckTimeoutMs = 5000)
    {
        TFormEnvironment env = TestEnvironment(m_dir->path());
        env.EraseAckTimeoutMs = eraseAckTimeoutMs;
        env.DrainTimeoutMs = 5000;
        m_form = std::make_unique<TForm1>(env);
        m_form->show();
        return QTest::qWaitFor([&] { return m_form->btnStart->isEnabled(); }, 10000);
    }

    void addFiles(const QStringList& paths)
    {
        for (const QString& p : paths)
            m_form->lbFiles->addItem(p);
    }

    // Presses Start and returns what the device got during the run (the probe bytes before it left out).
    QByteArray upload(qsizetype expectAtLeast = 0)
    {
        m_before = m_emu->Received().size();
        m_answers.Clear();
        QTest::mouseClick(m_form->btnStart, Qt::LeftButton);
        if (expectAtLeast > 0)
            m_emu->WaitForReceived(m_before + expectAtLeast, 10000);
        else
            QTest::qWait(200);
        return m_emu->Received().mid(m_before);
    }

    void verifyIdleAgain()
    {
        QVERIFY(!m_form->UploadRunning());
        QVERIFY(m_form->ComPort == nullptr);
        for (QAbstractButton* b : {static_cast<QAbstractButton*>(m_form->btnAdd), static_cast<QAbstractButton*>(m_form->btnDel),
                                   static_cast<QAbstractButton*>(m_form->btnUp), static_cast<QAbstractButton*>(m_form->btnDown)})
            QVERIFY(b->isEnabled());
        const QStringList payloads = QDir(appDir()).entryList({QStringLiteral("*.dat")}, QDir::Files);
        QVERIFY2(payloads.isEmpty(), qPrintable(payloads.join(' ')));
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("coder")));
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("media")));
        QVERIFY(QFile::link(EncoderProgram(), m_dir->filePath(QStringLiteral("coder/ffmpeg"))));
        m_answers.Clear();
        m_answers.AnswerYes = true;
    }

    void cleanup()
    {
        m_form.reset();
        m_emu.reset();
        m_dir.reset();
    }

    void wireBytes_data()
    {
        QTest::addColumn<QList<QByteArray>>("clips");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("lastPercent");
        QTest::newRow("two clips") << QList<QByteArray>{Hex("80 81 7F"), Hex("01 FF")}
                                   << Hex("43 44 80 81 7F 00 44 01 FF 00 00") << "50.00%";
        QTest::newRow("empty list") << QList<QByteArray>{} << Hex("43 00") << "";
        QTest::newRow("empty payload") << QList<QByteArray>{QByteArray()} << Hex("43 44 00 00") << "";
        QTest::newRow("zero samples become 01") << QList<QByteArray>{Hex("00 80 FF 00 01")}
                                                << Hex("43 44 01 80 FF 01 01 00 00") << "80.00%";
        QTest::newRow("same file twice") << QList<QByteArray>{Hex("10 20"), Hex("10 20")}
                                         << Hex("43 44 10 20 00 44 10 20 00 00") << "50.00%";
    }

    void wireBytes()
    {
        QFETCH(QList<QByteArray>, clips);
        QFETCH(QByteArray, wire);
        QVERIFY(startEmulator());
        QVERIFY(openWindow());
        QStringList files;
        for (int i = 0; i < clips.size(); ++i) {
            files << media(QStringLiteral("clip%1.wav").arg(i));
            QVERIFY(WriteWav(files.last(), clips.at(i)));
        }
        addFiles(files);
        QSignalSpy fileProgress(m_form->pbFile, &QProgressBar::valueChanged);
        QVERIFY(fileProgress.isValid());

        QCOMPARE(upload(wire.size()), wire);
        QCOMPARE(m_answers.Texts, QStringList{QStringLiteral("Kész!")});
        QCOMPARE(m_answers.Titles, QStringList{QStringLiteral("Ravelon - Uploader")});
        QCOMPARE(m_form->lStatus->text(), QStringLiteral("Kész!"));
        QTEST(m_form->lPercent->text(), "lastPercent");
        QCOMPARE(m_form->pbFile->value(), clips.size());
        QList<int> shown;
        for (const QList<QVariant>& args : fileProgress)
            shown << args.at(0).toInt();
        QList<int> expected;
        for (int i = 1; i <= clips.size(); ++i)
            expected << i;
        QCOMPARE(shown, expected);
        for (int i = 0; i < clips.size(); ++i)
            QVERIFY(QFile::exists(appDir() + QStringLiteral("tmp_%1.wav").arg(i)));
        verifyIdleAgain();
    }

    void waitsForTheAcknowledgementBeforeSending()
    {
        QVERIFY(startEmulator({"--ack-delay", "600"}));
        QVERIFY(openWindow());
        QVERIFY(WriteWav(media("a.wav"), Hex("55 66")));
        addFiles({media("a.wav")});
        QCOMPARE(upload(6), Hex("43 44 55 66 00 00"));
        // Nothing came after the erase command until the device had answered it.
        QVERIFY(m_emu->WaitForEvent(QStringLiteral("upload-end")));
        double erase = -1, clip = -1;
        for (const QString& line : m_emu->Events()) {
            const int t = line.indexOf(QStringLiteral("t="));
            if (t < 0)
                continue;
            const double at = line.mid(t + 2).section(' ', 0, 0).toDouble();
            if (line.startsWith(QStringLiteral("erase")))
                erase = at;
            else if (line.startsWith(QStringLiteral("clip 1 start")) && clip < 0)
                clip = at;
        }
        QVERIFY2(erase >= 0 && clip >= 0, qPrintable(m_emu->Events().join('\n')));
        QVERIFY2(clip - erase >= 0.6, qPrintable(QStringLiteral("erase %1, first clip %2").arg(erase).arg(clip)));
    }

    void realMediaArriveSampleForSample()
    {
        QVERIFY(startEmulator());
        QVERIFY(openWindow());
        const QString wav = media("tone.wav");
        const QString mp3 = media("tagged song.mp3");
        const QString avi = media("film.avi");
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
        addFiles({wav, mp3, avi});
        qsizetype total = 2;
        for (const QByteArray& e : expected)
            total += e.size() + 2;
        const QByteArray wire = upload(total);
        QList<QByteArray> clips;
        QVERIFY(splitUpload(wire, &clips));
        QCOMPARE(clips.size(), 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(clips.at(i) == expected.at(i), qPrintable(QStringLiteral("clip %1: %2 bytes, expected %3")
                                                                   .arg(i)
                                                                   .arg(clips.at(i).size())
                                                                   .arg(expected.at(i).size())));
        QCOMPARE(m_answers.Texts, QStringList{QStringLiteral("Kész!")});
        verifyIdleAgain();
    }

    void englishRun()
    {
        QVERIFY(startEmulator());
        QVERIFY(openWindow());
        QTest::mouseClick(m_form->btnLang, Qt::LeftButton);
        QCOMPARE(upload(2), Hex("43 00"));
        QCOMPARE(m_answers.Texts, QStringList{QStringLiteral("Success!")});
    }

    void failedConversionErasesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not media") << "text";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("deleted after adding") << "deleted";
        QTest::newRow("stale converted file of an earlier run") << "stale";
    }

    void failedConversionErasesNothing()
    {
        QFETCH(QString, kind);
        QVERIFY(startEmulator());
        QVERIFY(openWindow());
        QVERIFY(WriteWav(media("good.wav"), Hex("11 22 33")));
        const QString bad = media("bad file.mp3");
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (kind != QLatin1String("empty"))
            f.write("this is not sound\n");
        f.close();
        if (kind == QLatin1String("deleted"))
            QFile::remove(bad);
        if (kind == QLatin1String("stale"))
            QVERIFY(WriteWav(appDir() + QStringLiteral("tmp_1.wav"), Hex("99 99 99")));
        addFiles({media("good.wav"), bad});

        const QByteArray wire = upload();
        QVERIFY2(wire.isEmpty(), wire.toHex(' ').constData());
        QCOMPARE(m_answers.Texts.size(), 1);
        QVERIFY2(m_answers.Texts.first().contains(bad), qPrintable(m_answers.Texts.first()));
        QVERIFY(m_answers.Texts.first().contains(QStringLiteral("Semmi sem lett elküldve")));
        QVERIFY(!QFile::exists(appDir() + QStringLiteral("tmp_1.wav")));
        verifyIdleAgain();
        QCOMPARE(m_form->lStatus->text(), QString());
    }

    void deviceUnpluggedMidPayloadThenBack()
    {
        QVERIFY(startEmulator({"--vanish-after", "3000"}));
        QVERIFY(openWindow());
        QVERIFY(WriteWav(media("long.wav"), QByteArray(20000, char(0x42))));
        addFiles({media("long.wav")});
        upload();
        QCOMPARE(m_answers.Texts.size(), 1);
        QVERIFY2(m_answers.Texts.first().contains(QStringLiteral("törölve")), qPrintable(m_answers.Texts.first()));
        verifyIdleAgain();

        // The device is back: the same list goes up whole, behind the two zero bytes that close the upload the
        // first run cut off inside its payload.
        QVERIFY(startEmulator());
        const QByteArray wire = upload(2 + 20000 + 4);
        QVERIFY2(wire.startsWith(Hex("00 00 43")), wire.left(8).toHex(' ').constData());
        QList<QByteArray> clips;
        QVERIFY(splitUpload(wire.mid(2), &clips));
        QCOMPARE(clips, QList<QByteArray>{QByteArray(20000, char(0x42))});
        QCOMPARE(m_answers.Texts, QStringList{QStringLiteral("Kész!")});
        verifyIdleAgain();
    }

    void noAcknowledgementEndsTheWait()
    {
        QVERIFY(startEmulator({"--ack", "none"}));
        QVERIFY(openWindow(1500));
        QVERIFY(WriteWav(media("a.wav"), Hex("01 02")));
        addFiles({media("a.wav")});
        QCOMPARE(upload(), Hex("43"));
        QCOMPARE(m_answers.Texts.size(), 1);
        QVERIFY2(m_answers.Texts.first().contains(QStringLiteral("COM1")), qPrintable(m_answers.Texts.first()));
        QVERIFY(m_answers.Texts.first().contains(QStringLiteral("1.5")));
        verifyIdleAgain();
    }

    void writeThatCannotCompleteIsAnError()
    {
        QVERIFY(startEmulator({"--stop-reading-after", "2000"}));
        QVERIFY(openWindow());
        QVERIFY(WriteWav(media("a.wav"), QByteArray(200000, char(0x42))));
        addFiles({media("a.wav")});
        upload();
        QCOMPARE(m_answers.Texts.size(), 1);
        QVERIFY2(m_answers.Texts.first().contains(QStringLiteral("COM1")), qPrintable(m_answers.Texts.first()));
        verifyIdleAgain();
    }

    void secondClickOffersToCancel_data()
    {
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<bool>("duringErase");
        QTest::newRow("cancel during the erase wait") << true << true;
        QTest::newRow("cancel while sending") << true << false;
        QTest::newRow("do not cancel") << false << false;
    }

    void secondClickOffersToCancel()
    {
        QFETCH(bool, answerYes);
        QFETCH(bool, duringErase);
        QVERIFY(startEmulator(duringErase ? QStringList{"--ack", "none"} : QStringList{}));
        QVERIFY(openWindow(30000));
        const QByteArray samples(duringErase ? 10 : 1500000, char(0x42));
        QVERIFY(WriteWav(media("a.wav"), samples));
        addFiles({media("a.wav")});
        m_answers.AnswerYes = answerYes;
        // Clicks Start again once the run is in the phase under test.
        QTimer again;
        again.setInterval(20);
        connect(&again, &QTimer::timeout, this, [&] {
            const bool sending = m_form->pb->maximum() == samples.size() && m_form->pb->value() > 1000;
            const bool erasing = m_form->UploadRunning() && m_emu->Received().mid(m_before).startsWith('\x43');
            if (duringErase ? erasing : sending) {
                again.stop();
                m_form->btnStart->click();
            }
        });
        again.start();
        const QByteArray wire = upload(answerYes ? 0 : samples.size() + 4);
        QCOMPARE(m_answers.Questions, 1);
        if (answerYes) {
            QCOMPARE(m_answers.Texts.size(), 1);
            QVERIFY2(m_answers.Texts.first().contains(QStringLiteral("megszakítva")), qPrintable(m_answers.Texts.first()));
            QVERIFY2(m_answers.Texts.first().contains(QStringLiteral("már törölve")), qPrintable(m_answers.Texts.first()));
            // The cut-off upload is closed at once: the payload (00), then the upload (00); during the erase wait
            // the upload alone. Nothing else follows.
            QVERIFY(m_emu->WaitForReceived(m_before + (duringErase ? 2 : 4)));
            const QByteArray sent = m_emu->Received().mid(m_before);
            const QByteArray closing = duringErase ? Hex("00") : Hex("00 00");
            QVERIFY2(sent.endsWith(closing), sent.right(8).toHex(' ').constData());
            QByteArray cut = sent.chopped(closing.size());
            QVERIFY(cut.startsWith(duringErase ? Hex("43") : Hex("43 44")));
            QVERIFY(cut.size() < samples.size() + 2);
            QCOMPARE(cut.mid(2), QByteArray(cut.size() - 2, char(0x42)));
        } else {
            QCOMPARE(m_answers.Texts, QStringList{QStringLiteral("Kész!")});
            QList<QByteArray> clips;
            QVERIFY(splitUpload(wire, &clips));
            QCOMPARE(clips, QList<QByteArray>{samples});
        }
        verifyIdleAgain();
    }

    void closingTheWindowStopsTheRun()
    {
        QVERIFY(startEmulator());
        QVERIFY(openWindow());
        const QByteArray samples(1500000, char(0x42));
        QVERIFY(WriteWav(media("a.wav"), samples));
        addFiles({media("a.wav")});
        QTimer closer;
        closer.setInterval(20);
        connect(&closer, &QTimer::timeout, this, [&] {
            if (m_form->pb->maximum() == samples.size() && m_form->pb->value() > 1000) {
                closer.stop();
                m_form->close();
            }
        });
        closer.start();
        const QByteArray wire = upload();
        QVERIFY(!m_form->isVisible());
        QVERIFY(m_answers.Texts.isEmpty());
        // The upload was cut inside the payload and closed: its part of the payload, then 00 00.
        QVERIFY(wire.startsWith(Hex("43 44")));
        QVERIFY(m_emu->WaitForReceived(m_before + 4));
        const QByteArray sent = m_emu->Received().mid(m_before);
        QVERIFY2(sent.endsWith(Hex("00 00")) && sent.size() < samples.size() + 4, sent.right(8).toHex(' ').constData());
        verifyIdleAgain();
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TApplication::Initialize();
    TApplication::setQuitOnLastWindowClosed(false);
    TestUpload test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_upload.moc"
