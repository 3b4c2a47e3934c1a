// Many uploads in a row in the real window to the device emulator: lists of random length (empty ones too),
// clips of random size (empty ones too) with random samples (00 too). Every clip is checked byte for byte on the
// device; at the end no descriptor, encoder process, payload file, window object or widget is left over, and the
// heap has not grown.
//   RAVELON_SOAK_ROUNDS  number of uploads (default 30, well under a minute)
//   RAVELON_SOAK_SEED    seed of the lists (default fixed; the seed is printed, so a failing soak can be repeated)
#include "app/Application.h"
#include "app/frmMain.h"
#include "tests/support/Window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <malloc.h>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#define RAVELON_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RAVELON_OWN_ALLOCATOR 1
#endif
#endif

namespace {

int settingOr(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

// Bytes the program holds on the heap (the sanitizers bring allocators of their own, which this does not see).
qint64 heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

// One list: length 0 to 6 (0 every seventh round for sure), sizes from 0 to 20000 samples with the edges that
// matter (0, 1, a multiple of the 100-byte cadence, one past the 256-byte chunk) drawn more often.
QList<QByteArray> randomList(QRandomGenerator& random, int round)
{
    const int length = round % 7 == 3 ? 0 : random.bounded(7);
    QList<QByteArray> list;
    for (int i = 0; i < length; ++i) {
        static const int edges[] = {0, 1, 100, 257};
        const int size = random.bounded(4) == 0 ? edges[random.bounded(4)] : random.bounded(20001);
        QByteArray samples(size, Qt::Uninitialized);
        // Sound with silences, pure silence, or noise.
        const int kind = random.bounded(3);
        for (char& c : samples)
            c = kind == 1 ? char(0) : char(random.bounded(kind == 0 ? 4 : 256) * (kind == 0 ? 85 : 1));
        list << samples;
    }
    return list;
}

// The device emulator as COM1, writing its event lines and received bytes to files, so that nothing in this
// process grows with the number of uploads but what the program itself keeps.
class TQuietDevice
{
public:
    TQuietDevice(const QString& portsDir, const QString& folder) : m_folder(folder)
    {
        m_process.setProgram(TEmulatorProcess::Program());
        m_process.setArguments({"--port", "COM1", "--ports-dir", portsDir, "--events", path("events"), "--rx-log",
                                path("rx"), "--save-dir", SaveDir()});
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        m_link = QDir(portsDir).filePath(QStringLiteral("COM1"));
    }
    ~TQuietDevice()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    bool WaitReady()
    {
        return QTest::qWaitFor([&] { return Count("ready ") == 1; }, 10000);
    }
    QString SaveDir() const { return path("clips"); }
    QString SlavePath() const { return QFileInfo(m_link).symLinkTarget(); }
    // Event lines that start with prefix.
    int Count(const char* prefix) const
    {
        QFile events(path("events"));
        if (!events.open(QIODevice::ReadOnly))
            return 0;
        int n = 0;
        while (!events.atEnd())
            n += events.readLine().startsWith(prefix) ? 1 : 0;
        return n;
    }
    qint64 ReceivedSize() const { return QFileInfo(path("rx")).size(); }
    QByteArray ReceivedFrom(qint64 offset) const
    {
        QFile rx(path("rx"));
        if (!rx.open(QIODevice::ReadOnly) || !rx.seek(offset))
            return {};
        return rx.readAll();
    }

private:
    QString path(const char* name) const { return QDir(m_folder).filePath(QLatin1String(name)); }
    QString m_folder;
    QString m_link;
    QProcess m_process;
};

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void manyUploadsInARow()
    {
        const int rounds = settingOr("RAVELON_SOAK_ROUNDS", 30);
        const quint32 seed = quint32(settingOr("RAVELON_SOAK_SEED", 20240517));
        qInfo("soak: %d rounds, seed %u (RAVELON_SOAK_ROUNDS, RAVELON_SOAK_SEED)", rounds, seed);
        QRandomGenerator random(seed);

        TWindowRig rig;
        QVERIFY(rig.IsValid());
        QTemporaryDir deviceFolder;
        QVERIFY(deviceFolder.isValid());
        TQuietDevice quiet(rig.PortsDir(), deviceFolder.path());
        TQuietDevice* device = &quiet;
        QVERIFY(device->WaitReady());
        QVERIFY(rig.OpenWindow());

        // The state after some rounds, once what is made on first use (fonts, glyphs, styles, the message box's
        // pieces, the allocator's caches) exists: the heap in use climbs by some 150 KB over the first twenty
        // uploads, and stays within a few dozen KB of that for hundreds more.
        const int warmUp = qMin(10, rounds);
        int descriptors = -1;
        qint64 heap = -1;
        qsizetype objects = -1;
        qsizetype widgets = -1;
        for (int round = 0; round < rounds; ++round) {
            if (round == warmUp) {
                descriptors = OpenDescriptors();
                heap = heapInUse();
                objects = rig.Form()->findChildren<QObject*>().size();
                widgets = QApplication::allWidgets().size();
            }
            const QList<QByteArray> list = randomList(random, round);
            const QStringList files = rig.WriteClips(list, QStringLiteral("r%1_").arg(round));
            QCOMPARE(files.size(), list.size());
            rig.SetList(files);
            const qint64 before = device->ReceivedSize();
            rig.PressStart();
            const QString where =
                QStringLiteral("round %1 of %2, seed %3, %4 clips").arg(round).arg(rounds).arg(seed).arg(list.size());
            QVERIFY2(rig.Answers.Texts == QStringList{QStringLiteral("Success!")},
                     qPrintable(where + QStringLiteral(": ") + rig.Answers.Texts.join(QLatin1Char('|'))));
            QVERIFY2(QTest::qWaitFor([&] { return device->Count("upload-end") == round + 1; }, 10000),
                     qPrintable(where));

            const QByteArray wire = device->ReceivedFrom(before);
            QVERIFY2(
                wire == WireOf(list),
                qPrintable(
                    where +
                    QStringLiteral(": %1 bytes on the wire, %2 expected").arg(wire.size()).arg(WireOf(list).size())));
            const QList<QByteArray> clips = SavedClips(device->SaveDir());
            QVERIFY2(clips.size() == list.size(), qPrintable(where));
            for (int i = 0; i < list.size(); ++i)
                QVERIFY2(clips.at(i) == PayloadOf(list.at(i)),
                         qPrintable(where + QStringLiteral(": clip %1").arg(i + 1)));
            QVERIFY2(rig.IdleProblems(device->SlavePath()).isEmpty(),
                     qPrintable(where + QStringLiteral(": ") + rig.IdleProblems()));

            for (const QString& f : files)
                QFile::remove(f);
        }
        if (rounds <= warmUp)
            return;

        QCOMPARE(OpenDescriptors(), descriptors);
        QCOMPARE(rig.Form()->findChildren<QObject*>().size(), objects);
        QCOMPARE(QApplication::allWidgets().size(), widgets);
        QCOMPARE(ChildProcesses(QStringLiteral("ffmpeg")), QStringList());
        QCOMPARE(QDir(rig.AppDir()).entryList({QStringLiteral("*.dat")}, QDir::Files), QStringList());
#ifndef RAVELON_OWN_ALLOCATOR
        const qint64 grown = heapInUse() - heap;
        qInfo("soak: heap %+lld bytes after %d rounds", grown, rounds - warmUp);
        QVERIFY2(grown < 256 * 1024, qPrintable(QStringLiteral("the heap grew by %1 bytes").arg(grown)));
#endif
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TApplication::Initialize();
    TApplication::setQuitOnLastWindowClosed(false);
    TestSoak test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soak.moc"
