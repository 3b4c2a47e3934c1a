// Nothing but the listed sound, on the right device: private work files, the device confirmed at Start, every check
// before the erase command, cut-off uploads closed on the device they were cut off on, across restarts.
#include "app/Application.h"
#include "serial/ComPort.h"
#include "serial/OpenUploads.h"
#include "tests/support/Media.h"
#include "tests/support/RecordingView.h"
#include "tests/support/Window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class TestSafety : public QObject
{
    Q_OBJECT

    std::unique_ptr<TWindowRig> m_bench;

    TEmulatorProcess* device(const QString& port = QStringLiteral("COM1")) const { return m_bench->Device(port); }

private slots:
    void init()
    {
        m_bench = std::make_unique<TWindowRig>();
        QVERIFY(m_bench->IsValid());
    }

    void cleanup() { m_bench.reset(); }

    // Faults that exist before the erase command are found before it: the device keeps what it had.
    void faultsBeforeTheErase_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QStringList>("deviceOptions");
        QTest::addColumn<QString>("says"); // a part of the message, in English
        QTest::newRow("a device that answers the probe wrongly")
            << "list" << QStringList{"--probe-reply", "31 37"} << "is not a Tonalix: it answered 31 37";
        QTest::newRow("a device that talks NMEA")
            << "list" << QStringList{"--probe-reply", "24 47 50 52 4D 43"} << "it answered 24 47 50 52 4D 43";
        QTest::newRow("a device that does not answer")
            << "list" << QStringList{"--probe-reply", "none"} << "No Tonalix answered on COM1";
        QTest::newRow("a listed work file") << "work file" << QStringList{} << "is a work file of the program";
        QTest::newRow("a work file of a copy with another work root")
            << "other root" << QStringList{} << "is a work file of the program";
        QTest::newRow("the work folders' root is a link")
            << "root link" << QStringList{} << "is not a private folder of yours";
        QTest::newRow("a full disk") << "full disk" << QStringList{} << "No space left on device";
    }

    void faultsBeforeTheErase()
    {
        QFETCH(QString, situation);
        QFETCH(QStringList, deviceOptions);
        QFETCH(QString, says);
        QVERIFY(m_bench->StartDevice(deviceOptions));
        QStringList files = m_bench->WriteClips({RandomSamples(1, 3000)});
        QVERIFY(!files.isEmpty());

        const QString root = m_bench->WorkRoot();
        const QString elsewhere = m_bench->Media(QStringLiteral("elsewhere"));
        bool mounted = false;
        int otherLock = -1;
        if (situation == QLatin1String("work file") || situation == QLatin1String("other root")) {
            // A converted file of another copy of the program that is running, which holds its folder's lock (this
            // process stands for it), under this work root or under the root of a copy started elsewhere.
            const QString otherRoot = situation == QLatin1String("work file")
                                          ? root
                                          : m_bench->Media(QStringLiteral("cache/ravelon-uploader"));
            const QString other = otherRoot + QStringLiteral("/run-%1-a1B2c3").arg(::getpid());
            QVERIFY(QDir().mkpath(other));
            QVERIFY(QFile::setPermissions(otherRoot, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QVERIFY(QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QVERIFY(WriteWav(other + QStringLiteral("/tmp_0.wav"), Hex("10 20 30")));
            otherLock = ::open(QFile::encodeName(other).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            QVERIFY(otherLock >= 0 && ::flock(otherLock, LOCK_EX | LOCK_NB) == 0);
            files << other + QStringLiteral("/tmp_0.wav");
        } else if (situation == QLatin1String("root link")) {
            QVERIFY(QDir().mkpath(elsewhere));
            QVERIFY(QFile::link(elsewhere, root));
        } else if (situation == QLatin1String("full disk")) {
            if (::geteuid() != 0)
                QSKIP("mounting a small file system for the work folders needs the superuser");
            QVERIFY(QDir().mkpath(root));
            // Room for the converted file (about 11 KB with a 3-second clip) but not for its payload as well.
            files = m_bench->WriteClips({RandomSamples(2, 3 * 44100)});
            QVERIFY(::mount("tmpfs", QFile::encodeName(root).constData(), "tmpfs", 0, "size=200k,mode=0700") == 0);
            mounted = true;
        }

        TRecordingView view;
        const TUploadOutcome outcome = RunUpload(WorkbenchSettings(*m_bench), view, files, 1);
        if (mounted)
            QCOMPARE(::umount(QFile::encodeName(root).constData()), 0);
        if (otherLock >= 0)
            ::close(otherLock);
        QTest::qWait(100);

        QCOMPARE(outcome.Result, TUploadOutcome::Failed);
        QVERIFY(!outcome.DeviceErased);
        const QString message = outcome.Message.In(1);
        QVERIFY2(message.contains(says), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("already been erased")), qPrintable(message));
        // Nothing but probes reached the device: no erase command, no data.
        const QByteArray got = device()->Received();
        QVERIFY2(!got.contains('\x43') && !got.contains('\x44'), got.left(16).toHex(' ').constData());
        QVERIFY(view.Stages.indexOf(QStringLiteral("Erasing memory...")) < 0);
        if (situation == QLatin1String("root link"))
            QVERIFY(QDir(elsewhere).isEmpty());
        else if (situation == QLatin1String("work file"))
            QCOMPARE(m_bench->WorkFolders().size(), 1); // the other copy's, which it still holds
        else
            QVERIFY2(m_bench->WorkFolders().isEmpty(), qPrintable(m_bench->WorkFolders().join(' ')));
    }

    // Links and named pipes planted where the program used to write, and where it writes now: what they point to
    // stays as it was, and nothing waits for ever.
    void plantedLinksAndPipes()
    {
        QVERIFY(m_bench->StartDevice({"--stop-reading-after", "3000"}));
        const QStringList files = m_bench->WriteClips({RandomSamples(3, 40000)});
        const QString target = m_bench->Media(QStringLiteral("precious.txt"));
        QVERIFY(WriteFile(target, "keep me\n"));
        const QString app = m_bench->AppDir();
        QVERIFY(QFile::link(target, app + QStringLiteral("tmp_0.wav")));
        QVERIFY(QFile::link(target, app + QStringLiteral("tmp_0.dat")));
        QCOMPARE(::mkfifo(QFile::encodeName(app + QStringLiteral("tmp_1.dat")).constData(), 0600), 0);
        const QString state = m_bench->StateFile();
        QVERIFY(QDir().mkpath(QFileInfo(state).path()));
        QVERIFY(QFile::link(target, state));
        QVERIFY(QFile::link(target, state + QStringLiteral(".new")));

        // The device stops reading inside the clip: the run fails and remembers the cut-off upload in its state
        // file, which it writes anew rather than through the link.
        TRecordingView view;
        const TUploadOutcome outcome = RunUpload(WorkbenchSettings(*m_bench), view, files, 1);
        QCOMPARE(outcome.Result, TUploadOutcome::Failed);
        QCOMPARE(outcome.ZerosToCloseUpload, 2);
        QCOMPARE(ReadFile(target), QByteArray("keep me\n"));
        QVERIFY(!QFileInfo(state).isSymLink());
        const QString identity = TOpenUploads::DeviceIdentity(device()->SlavePath());
        QCOMPARE(TOpenUploads(state).ZerosFor(identity), 2);
        QVERIFY(QFileInfo(app + QStringLiteral("tmp_0.wav")).isSymLink());
        QVERIFY(QFileInfo(app + QStringLiteral("tmp_1.dat")).exists());
        QVERIFY(m_bench->WorkFolders().isEmpty());
    }

    // Things planted in the run's private work folder by another program of the user: a link or a named pipe in
    // the place of a file the run makes next is removed, never written through and never waited on; a payload
    // that is changed or replaced after it was made is found before the erase command.
    void plantedWorkFiles_data()
    {
        QTest::addColumn<QString>("name");    // the work file planted or changed
        QTest::addColumn<QString>("planted"); // "link", "null", "fifo", "other file", "other bytes"
        QTest::addColumn<QString>("refusal"); // a part of the message; empty when the upload goes through
        QTest::newRow("a link to the user's file as the next converted file") << "tmp_1.wav"
                                                                              << "link" << QString();
        QTest::newRow("a link to /dev/null as the next converted file") << "tmp_1.wav"
                                                                        << "null" << QString();
        QTest::newRow("a named pipe as the next converted file") << "tmp_1.wav"
                                                                 << "fifo" << QString();
        QTest::newRow("a named pipe as the next payload") << "tmp_1.dat"
                                                          << "fifo" << QString();
        QTest::newRow("a link to /dev/null as the next payload") << "tmp_1.dat"
                                                                 << "null" << QString();
        QTest::newRow("a payload made, then replaced by another file")
            << "tmp_0.dat"
            << "other file"
            << "was changed after it was prepared: another file has taken its place";
        QTest::newRow("a payload made, then its bytes changed") << "tmp_0.dat"
                                                                << "other bytes"
                                                                << "its bytes are no longer those that were prepared";
        QTest::newRow("a payload made, then replaced by a link to /dev/null")
            << "tmp_0.dat"
            << "null"
            << "it is a symbolic link, not a regular file";
    }

    void plantedWorkFiles()
    {
        QFETCH(QString, name);
        QFETCH(QString, planted);
        QFETCH(QString, refusal);
        QVERIFY(m_bench->StartDevice());
        const QList<QByteArray> list{RandomSamples(71, 3000), RandomSamples(72, 2000)};
        const QStringList files = m_bench->WriteClips(list);
        const QString precious = m_bench->Media(QStringLiteral("precious.txt"));
        QVERIFY(WriteFile(precious, "keep me\n"));

        // Before entry 0 is converted, for the files made later; once entry 1's payload is begun, for entry 0's.
        const bool later = name.startsWith(QLatin1String("tmp_1"));
        bool done = false;
        TRecordingView view;
        view.During = [&](TRecordingView& v) {
            const bool now = later ? v.Entries == QList<int>{0} : v.Stages.count(QStringLiteral("File check...")) == 2;
            if (done || !now || m_bench->WorkFolders().size() != 1)
                return;
            done = true;
            const QString file =
                m_bench->WorkRoot() + QLatin1Char('/') + m_bench->WorkFolders().first() + QLatin1Char('/') + name;
            const QByteArray bytes = QFile::encodeName(file);
            if (planted == QLatin1String("other bytes")) {
                QFile payload(file);
                QVERIFY(payload.open(QIODevice::ReadWrite));
                QVERIFY(payload.seek(100) && payload.write("\x7f", 1) == 1);
                return;
            }
            if (!later)
                QVERIFY(QFile::rename(file, file + QStringLiteral(".made")));
            if (planted == QLatin1String("link"))
                QVERIFY(QFile::link(precious, file));
            else if (planted == QLatin1String("null"))
                QVERIFY(QFile::link(QStringLiteral("/dev/null"), file));
            else if (planted == QLatin1String("fifo"))
                QCOMPARE(::mkfifo(bytes.constData(), 0600), 0);
            else
                QVERIFY(WriteFile(file, QByteArray(int(PayloadOf(list.first()).size()), '\x55')));
        };
        const TUploadOutcome outcome = RunUpload(WorkbenchSettings(*m_bench), view, files, 1);
        QVERIFY(done);
        QCOMPARE(ReadFile(precious), QByteArray("keep me\n"));
        QTest::qWait(100);
        if (refusal.isEmpty()) {
            QCOMPARE(outcome.Result, TUploadOutcome::Succeeded);
            QVERIFY(device()->WaitForEvent(QStringLiteral("upload-end")));
            QCOMPARE(device()->Received(), WireOf(list));
        } else {
            QCOMPARE(outcome.Result, TUploadOutcome::Failed);
            QVERIFY(!outcome.DeviceErased);
            const QString message = outcome.Message.In(1);
            QVERIFY2(message.contains(refusal) && message.contains(QStringLiteral("Nothing was sent")),
                     qPrintable(message));
            QVERIFY(!device()->Received().contains('\x43'));
        }
        QVERIFY2(m_bench->WorkFolders().isEmpty(), qPrintable(m_bench->WorkFolders().join(' ')));
    }

    // A device cut off inside a clip, then the program started again: detection closes the upload first, finds the
    // device, and the next Start leaves exactly the list on it.
    void cutOffThenRestart()
    {
        TEmulatorProcess* tonalix = m_bench->StartDevice({"--stop-reading-after", "5000"});
        QVERIFY(tonalix);
        const QList<QByteArray> list{RandomSamples(4, 30000), RandomSamples(5, 800)};
        const QStringList files = m_bench->WriteClips(list);
        QVERIFY(m_bench->OpenWindow(3000, 2000));
        m_bench->SetList(files);
        m_bench->PressStart();
        QCOMPARE(m_bench->Answers.Texts.size(), 1);
        QVERIFY2(m_bench->Answers.Texts.first().contains(QStringLiteral("stopped accepting data")),
                 qPrintable(m_bench->Answers.Texts.first()));
        // The device reads again what waits for it, and stays inside the clip.
        QVERIFY(tonalix->Command(QStringLiteral("resume-reading")));
        QTest::qWait(300);
        QCOMPARE(tonalix->EventsStartingWith(QStringLiteral("upload-end")).size(), 0);

        // The program ends and starts again: the remembered cut-off gets its zero bytes before the probe.
        m_bench->CloseWindow();
        const qsizetype before = tonalix->Received().size();
        QVERIFY(m_bench->OpenWindow(3000, 2000));
        QVERIFY2(tonalix->Received().mid(before).startsWith(Hex("00 00 56")),
                 tonalix->Received().mid(before).left(8).toHex(' ').constData());
        m_bench->SetList(files);
        m_bench->PressStart();
        QCOMPARE(m_bench->Answers.Texts, QStringList{QStringLiteral("Success!")});
        QVERIFY(tonalix->WaitForEvent(QStringLiteral("upload-end")));
        QList<QByteArray> expected;
        for (const QByteArray& s : list)
            expected << PayloadOf(s);
        QCOMPARE(SavedClips(tonalix->SaveDir()), expected);
        QCOMPARE(TOpenUploads(m_bench->StateFile()).ZerosFor(TOpenUploads::DeviceIdentity(tonalix->SlavePath())), 0);
        QVERIFY2(m_bench->IdleProblems(tonalix->SlavePath()).isEmpty(), qPrintable(m_bench->IdleProblems()));
    }

    // The zero bytes that close a cut-off upload go to the device it was cut off on, and never to another.
    void closingBytesOnlyForTheirDevice()
    {
        TEmulatorProcess* other = m_bench->StartDevice({}, QStringLiteral("COM2"));
        QVERIFY(other);
        TOpenUploads(m_bench->StateFile()).Remember(QStringLiteral("/dev/serial/by-id/usb-Elsewhere-port0"), 2);
        TRecordingView view;
        const TUploadOutcome outcome =
            RunUpload(WorkbenchSettings(*m_bench), view, m_bench->WriteClips({Hex("11 22")}), 1, "COM2");
        QCOMPARE(outcome.Result, TUploadOutcome::Succeeded);
        QTest::qWait(100);
        QCOMPARE(other->Received(), Hex("56 56 43 44 11 22 00 00"));
        QCOMPARE(TOpenUploads(m_bench->StateFile()).ZerosFor(QStringLiteral("/dev/serial/by-id/usb-Elsewhere-port0")),
                 2);
    }

    // Two copies of the program, each with its own device and list, started a moment apart: each device holds
    // exactly its own list. (Two runs in two threads of one process share even the process number.)
    void twoCopiesAtOnce()
    {
        TEmulatorProcess* first = m_bench->StartDevice({"--pace", "11520"}, QStringLiteral("COM1"));
        TEmulatorProcess* second = m_bench->StartDevice({"--pace", "11520"}, QStringLiteral("COM2"));
        QVERIFY(first && second);
        const QList<QByteArray> listA{RandomSamples(6, 9000), RandomSamples(7, 4000)};
        const QList<QByteArray> listB{RandomSamples(8, 7000)};
        const QStringList filesA = m_bench->WriteClips(listA, QStringLiteral("a"));
        const QStringList filesB = m_bench->WriteClips(listB, QStringLiteral("b"));
        QCOMPARE(filesA.size(), listA.size());
        QCOMPARE(filesB.size(), listB.size());

        const TUploadSettings settings = WorkbenchSettings(*m_bench);
        TUploadOutcome outcomeA, outcomeB;
        QThread* a = QThread::create([&] {
            TRecordingView view;
            outcomeA = RunUpload(settings, view, filesA, 1, QStringLiteral("COM1"));
        });
        QThread* b = QThread::create([&] {
            QThread::msleep(700);
            TRecordingView view;
            outcomeB = RunUpload(settings, view, filesB, 1, QStringLiteral("COM2"));
        });
        a->start();
        b->start();
        QVERIFY(QTest::qWaitFor([&] { return a->isFinished() && b->isFinished(); }, 60000));
        delete a;
        delete b;
        QCOMPARE(outcomeA.Result, TUploadOutcome::Succeeded);
        QCOMPARE(outcomeB.Result, TUploadOutcome::Succeeded);
        QVERIFY(first->WaitForEvent(QStringLiteral("upload-end")));
        QVERIFY(second->WaitForEvent(QStringLiteral("upload-end")));
        QCOMPARE(first->Received(), WireOf(listA));
        QCOMPARE(second->Received(), WireOf(listB));
        QVERIFY(m_bench->WorkFolders().isEmpty());
    }

    // Ports the program may not use: a terminal of the user's own, a port another program holds with a lock file.
    void portsNotToTouch_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("says");
        QTest::newRow("the user's terminal") << "/dev/tty"
                                             << "own terminal";
        QTest::newRow("a name that is no port") << "COM77"
                                                << "there is no such port";
    }

    void portsNotToTouch()
    {
        QFETCH(QString, port);
        QFETCH(QString, says);
        TRecordingView view;
        const TUploadOutcome outcome =
            RunUpload(WorkbenchSettings(*m_bench), view, m_bench->WriteClips({Hex("11")}), 1, port);
        QCOMPARE(outcome.Result, TUploadOutcome::Failed);
        QVERIFY2(outcome.Message.In(1).contains(says), qPrintable(outcome.Message.In(1)));
        // No port was ever held.
        QCOMPARE(view.Ports.count(nullptr), view.Ports.size());
        QCOMPARE(view.ListButtons.last(), true);
    }

    // Start with an empty list asks first; No leaves the device alone, Yes erases it.
    void emptyListAsksFirst_data()
    {
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("no") << false << QByteArray();
        QTest::newRow("yes") << true << Hex("56 56 43 00");
    }

    void emptyListAsksFirst()
    {
        QFETCH(bool, answerYes);
        QVERIFY(m_bench->StartDevice());
        TRecordingView view;
        view.AnswerYes = answerYes;
        const TUploadOutcome outcome = RunUpload(WorkbenchSettings(*m_bench), view, {}, 0);
        QCOMPARE(view.Questions, QStringList{QStringLiteral("A lista üres: törli az eszköz memóriáját?")});
        QCOMPARE(outcome.Result, answerYes ? TUploadOutcome::Succeeded : TUploadOutcome::Declined);
        QTest::qWait(100);
        QTEST(device()->Received(), "wire");
        if (!answerYes)
            QVERIFY(view.Ports.isEmpty() && view.ListButtons.isEmpty());
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TApplication::Initialize();
    TestSafety test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_safety.moc"
