// What only the window shows of an upload: its controls during and after the run, the question of a second press
// of Start, closing the window during a run, drops onto the list while it runs.
#include "app/Application.h"
#include "app/frmMain.h"
#include "base/Interrupt.h"
#include "base/Languages.h"
#include "serial/ComPort.h"
#include "serial/OpenUploads.h"
#include "tests/support/Media.h"
#include "tests/support/Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

class TestUpload : public QObject
{
    Q_OBJECT

    std::unique_ptr<TWindowRig> m_rig;
    qsizetype m_before = 0;

    TForm1& form() const { return *m_rig->Form(); }
    TEmulatorProcess* device() const { return m_rig->Device(); }

    // Presses Start and returns what the device got during the run after the probe that confirmed it (the probes
    // of detection before the run left out too).
    QByteArray upload(qsizetype expectAtLeast = 0)
    {
        m_before = device()->Received().size();
        m_rig->PressStart();
        if (expectAtLeast > 0)
            device()->WaitForReceived(m_before + 2 + expectAtLeast, 10000);
        else
            QTest::qWait(200);
        return afterProbe(device()->Received().mid(m_before));
    }

    // The bytes after the two probes that confirm the device.
    static QByteArray afterProbe(const QByteArray& bytes)
    {
        return bytes.startsWith("\x56\x56") ? bytes.mid(2) : bytes;
    }

    bool sending(qsizetype size) const { return form().pb->maximum() == size && form().pb->value() > 1000; }

private slots:
    void init()
    {
        m_rig = std::make_unique<TWindowRig>();
        QVERIFY(m_rig->IsValid());
        m_rig->Answers.AnswerYes = true;
    }

    void cleanup() { m_rig.reset(); }

    void controlsFollowTheRun_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QList<QByteArray>>("clips");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("lastPercent");
        QTest::addColumn<QString>("done");
        QTest::newRow("two clips") << false << QList<QByteArray>{Hex("80 81 7F"), Hex("01 FF")}
                                   << Hex("43 44 80 81 7F 00 44 01 FF 00 00") << "50.00%"
                                   << "Kész!";
        QTest::newRow("empty list, English") << true << QList<QByteArray>{} << Hex("43 00") << ""
                                             << "Success!";
    }

    void controlsFollowTheRun()
    {
        QFETCH(bool, english);
        QFETCH(QList<QByteArray>, clips);
        QFETCH(QByteArray, wire);
        QVERIFY(m_rig->StartDevice({"--ack-delay", "300"}));
        QVERIFY(m_rig->OpenWindow(5000, 5000, english));
        const QStringList files = m_rig->WriteClips(clips);
        m_rig->SetList(files);
        QSignalSpy fileProgress(form().pbFile, &QProgressBar::valueChanged);
        QVERIFY(fileProgress.isValid());

        // During the erase wait: the list buttons disabled, Start and the port box usable, ComPort the run's open
        // port; once the device has answered, RxFlag is set.
        bool looked = false;
        QTimer during;
        WhenRunReaches(
            during, [&] { return form().lStatus->text() == Languages::StageText(english, Languages::Stage::Erasing); },
            [&] {
                looked = true;
                for (QAbstractButton* b :
                     {static_cast<QAbstractButton*>(form().btnAdd), static_cast<QAbstractButton*>(form().btnDel),
                      static_cast<QAbstractButton*>(form().btnUp), static_cast<QAbstractButton*>(form().btnDown)})
                    QVERIFY(!b->isEnabled());
                QVERIFY(form().btnStart->isEnabled());
                QVERIFY(form().cbPort->isEnabled());
                QVERIFY(form().ComPort && form().ComPort->Connected());
                QVERIFY(!form().RxFlag);
                QVERIFY(form().UploadRunning());
            });

        QCOMPARE(upload(wire.size()), wire);
        QVERIFY(looked);
        QVERIFY(form().RxFlag);
        QFETCH(QString, done);
        QCOMPARE(m_rig->Answers.Texts, QStringList{done});
        QCOMPARE(m_rig->Answers.Titles, QStringList{QStringLiteral("Ravelon - Uploader")});
        QCOMPARE(form().lStatus->text(), done);
        QTEST(form().lPercent->text(), "lastPercent");
        QCOMPARE(form().pbFile->maximum(), clips.size());
        QCOMPARE(form().pbFile->value(), clips.size());
        QList<int> shown;
        for (const QList<QVariant>& args : fileProgress)
            shown << args.at(0).toInt();
        QList<int> expected;
        for (int i = 1; i <= clips.size(); ++i)
            expected << i;
        QCOMPARE(shown, expected);
        if (!clips.isEmpty())
            QCOMPARE(form().lbFiles->currentRow(), clips.size() - 1);
        QVERIFY2(m_rig->IdleProblems(device()->SlavePath()).isEmpty(), qPrintable(m_rig->IdleProblems()));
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
        QVERIFY(m_rig->StartDevice(duringErase ? QStringList{"--ack", "none"} : QStringList{}));
        QVERIFY(m_rig->OpenWindow(30000, 5000, false));
        const QByteArray samples(duringErase ? 10 : 1500000, char(0x42));
        const QStringList files = m_rig->WriteClips({samples});
        m_rig->SetList(files);
        m_rig->Answers.AnswerYes = answerYes;
        QTimer again;
        WhenRunReaches(
            again,
            [&] {
                return duringErase ? form().UploadRunning() && device()->Received().mid(m_before).contains('\x43')
                                   : sending(samples.size());
            },
            [&] { form().btnStart->click(); });
        const QByteArray wire = upload(answerYes ? 0 : samples.size() + 4);
        QCOMPARE(m_rig->Answers.Questions, 1);
        if (answerYes) {
            QCOMPARE(m_rig->Answers.Texts.size(), 1);
            QVERIFY2(m_rig->Answers.Texts.first().contains(QStringLiteral("megszakítva")),
                     qPrintable(m_rig->Answers.Texts.first()));
            QVERIFY2(m_rig->Answers.Texts.first().contains(QStringLiteral("már törölve")),
                     qPrintable(m_rig->Answers.Texts.first()));
            // The cut-off upload is closed at once: the payload (00), then the upload (00); during the erase wait
            // the upload alone. Nothing else follows.
            QVERIFY(device()->WaitForReceived(m_before + 2 + (duringErase ? 2 : 4)));
            const QByteArray sent = afterProbe(device()->Received().mid(m_before));
            const QByteArray closing = duringErase ? Hex("00") : Hex("00 00");
            QVERIFY2(sent.endsWith(closing), sent.right(8).toHex(' ').constData());
            QByteArray cut = sent.chopped(closing.size());
            QVERIFY(cut.startsWith(duringErase ? Hex("43") : Hex("43 44")));
            QVERIFY(cut.size() < samples.size() + 2);
            QCOMPARE(cut.mid(2), QByteArray(cut.size() - 2, char(0x42)));
            QCOMPARE(form().lStatus->text(), QString());
        } else {
            QCOMPARE(m_rig->Answers.Texts, QStringList{QStringLiteral("Kész!")});
            QList<QByteArray> clips;
            QVERIFY(SplitUpload(wire, &clips));
            QCOMPARE(clips, QList<QByteArray>{PayloadOf(samples)});
        }
        QVERIFY2(m_rig->IdleProblems(device()->SlavePath()).isEmpty(), qPrintable(m_rig->IdleProblems()));
    }

    void closingTheWindowStopsTheRun()
    {
        QVERIFY(m_rig->StartDevice());
        QVERIFY(m_rig->OpenWindow(5000, 5000, false));
        const QByteArray samples(1500000, char(0x42));
        m_rig->SetList(m_rig->WriteClips({samples}));
        QTimer closer;
        WhenRunReaches(
            closer, [&] { return sending(samples.size()); }, [&] { form().close(); });
        const QByteArray wire = upload();
        QVERIFY(!form().isVisible());
        QVERIFY(m_rig->Answers.Texts.isEmpty());
        // The upload was cut inside the payload and closed: its part of the payload, then 00 00.
        QVERIFY(wire.startsWith(Hex("43 44")));
        QVERIFY(device()->WaitForReceived(m_before + 2 + 4));
        const QByteArray sent = afterProbe(device()->Received().mid(m_before));
        QVERIFY2(sent.endsWith(Hex("00 00")) && sent.size() < samples.size() + 4, sent.right(8).toHex(' ').constData());
        QVERIFY2(m_rig->IdleProblems(device()->SlavePath()).isEmpty(), qPrintable(m_rig->IdleProblems()));
    }

    // SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, a closed terminal) end the program as closing the window
    // does, in each phase: the upload is ended on the device as a cancel ends it, no box stays or comes, the work
    // folder goes, and the window closes.
    void signalsEndTheProgramAsCloseDoes_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QStringList>("deviceOptions");
        QTest::addColumn<QByteArray>("wire"); // what the device got in the run (the two confirming probes first); its
                                              // start when it ends in 00 00
        QTest::newRow("SIGTERM while converting") << int(SIGTERM) << "converting" << QStringList{} << QByteArray();
        QTest::newRow("SIGHUP in the erase wait")
            << int(SIGHUP) << "erase wait" << QStringList{"--ack", "none"} << Hex("56 56 43 00");
        QTest::newRow("SIGINT while sending") << int(SIGINT) << "sending" << QStringList{} << Hex("56 56 43 44");
        QTest::newRow("SIGTERM with the cancel question open")
            << int(SIGTERM) << "question" << QStringList{} << Hex("56 56 43 44");
        QTest::newRow("SIGHUP with the final box open") << int(SIGHUP) << "final box" << QStringList{} << QByteArray();
        QTest::newRow("SIGTERM while idle") << int(SIGTERM) << "idle" << QStringList{} << QByteArray();
    }

    void signalsEndTheProgramAsCloseDoes()
    {
        QFETCH(int, signal);
        QFETCH(QString, phase);
        QFETCH(QStringList, deviceOptions);
        QFETCH(QByteArray, wire);
        QVERIFY(m_rig->StartDevice(deviceOptions));
        QVERIFY(m_rig->OpenWindow(30000, 5000, false));
        // As the program's start wires it.
        TInterrupt interrupt;
        connect(&interrupt, &TInterrupt::Interrupted, &form(), [this] { form().EndOnSignal(); });

        const QByteArray samples(phase == QLatin1String("final box") ? 3000 : 1500000, char(0x42));
        QStringList files = m_rig->WriteClips({samples});
        if (phase == QLatin1String("converting")) {
            // ffmpeg waits on a named pipe that nobody writes.
            const QString pipe = m_rig->Media(QStringLiteral("pipe.wav"));
            QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
            files << pipe;
        }
        m_rig->SetList(files);
        const auto raise = [signal] { ::kill(::getpid(), signal); };
        const auto boxOpen = [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (qobject_cast<QMessageBox*>(w) && w->isVisible())
                    return true;
            }
            return false;
        };
        QTimer when, whenAsked;
        if (phase == QLatin1String("converting")) {
            WhenRunReaches(
                when, [&] { return form().lbFiles->currentRow() == 1 && !ChildProcesses("ffmpeg").isEmpty(); }, raise);
        } else if (phase == QLatin1String("erase wait")) {
            WhenRunReaches(
                when, [&] { return device()->Received().mid(m_before).contains('\x43'); }, raise);
        } else if (phase == QLatin1String("sending")) {
            WhenRunReaches(
                when, [&] { return sending(samples.size()); }, raise);
        } else if (phase == QLatin1String("question")) {
            m_rig->Answers.Hold = true;
            // A second press of Start asks whether to cancel; the signal comes while the question is open.
            WhenRunReaches(
                when, [&] { return sending(samples.size()); }, [&] { form().btnStart->click(); });
            WhenRunReaches(whenAsked, boxOpen, raise);
        } else if (phase == QLatin1String("final box")) {
            m_rig->Answers.Hold = true;
            WhenRunReaches(when, boxOpen, raise);
        }
        if (phase == QLatin1String("idle")) {
            m_before = device()->Received().size();
            raise();
            QTRY_VERIFY_WITH_TIMEOUT(!form().isVisible(), 5000);
        } else {
            upload();
        }
        QVERIFY(!form().isVisible());
        QVERIFY(!boxOpen());
        QVERIFY2(m_rig->Answers.Texts.isEmpty(), qPrintable(m_rig->Answers.Texts.join('\n')));

        QTest::qWait(300);
        const QByteArray got = device()->Received().mid(m_before);
        if (phase == QLatin1String("final box")) {
            // The run had ended: the whole list is on the device.
            QCOMPARE(got, WireOf({samples}));
        } else if (wire.endsWith(Hex("44"))) {
            // Cut inside the payload and closed: its part of the payload, then 00 00.
            QVERIFY2(got.startsWith(wire) && got.endsWith(Hex("00 00")) && got.size() < samples.size(),
                     got.right(8).toHex(' ').constData());
        } else {
            QCOMPARE(got, wire);
        }
        if (!wire.isEmpty() || phase == QLatin1String("final box"))
            QVERIFY(device()->WaitForEvent(QStringLiteral("upload-end")));
        QCOMPARE(TOpenUploads(m_rig->StateFile()).ZerosFor(TOpenUploads::DeviceIdentity(device()->SlavePath())), 0);
        QVERIFY2(m_rig->IdleProblems(device()->SlavePath()).isEmpty(), qPrintable(m_rig->IdleProblems()));
    }

    // Work folders that a killed copy of the program left go when the window starts, not only at the next Start;
    // the folder of a copy that runs (it holds its folder's lock) stays.
    void leftWorkFoldersGoAtStart()
    {
        const QString root = m_rig->WorkRoot();
        const QString left = root + QStringLiteral("/run-4242-Ab12Cd");
        const QString live = root + QStringLiteral("/run-4243-Ef34Gh");
        for (const QString& folder : {left, live}) {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QVERIFY(WriteWav(folder + QStringLiteral("/tmp_0.wav"), Hex("10 20")));
        }
        QVERIFY(QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const int lock = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0);
        m_rig->ShowWindow();
        QVERIFY(!QFileInfo::exists(left));
        QVERIFY(QFileInfo::exists(live + QStringLiteral("/tmp_0.wav")));
        ::close(lock);
    }

    void dropsAreRefusedWhileAnUploadRuns()
    {
        QVERIFY(m_rig->StartDevice({"--ack-delay", "800"}));
        QVERIFY(m_rig->OpenWindow(5000, 5000, false));
        const QStringList files = m_rig->WriteClips({Hex("10 20 30")});
        const QString extra = m_rig->Media(QStringLiteral("extra.wav"));
        QVERIFY(WriteWav(extra, Hex("40")));
        m_rig->SetList(files);
        bool dropped = true;
        bool entered = true;
        QTimer during;
        WhenRunReaches(
            during, [&] { return form().UploadRunning() && device()->Received().mid(m_before).contains('\x43'); },
            [&] { dropped = DropOnList(form(), {QUrl::fromLocalFile(extra)}, &entered); });
        QCOMPARE(upload(7), Hex("43 44 10 20 30 00 00"));
        QVERIFY2(!dropped && !entered, "the list took a drop during the upload");
        QCOMPARE(form().lbFiles->count(), 1);

        // The run is over: the list takes drops again.
        QVERIFY(DropOnList(form(), {QUrl::fromLocalFile(extra)}, &entered));
        QVERIFY(entered);
        QCOMPARE(form().lbFiles->count(), 2);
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
