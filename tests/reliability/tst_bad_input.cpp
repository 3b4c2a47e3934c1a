// Bad input in the real window, with the device emulator and the real ffmpeg: files that cannot be converted,
// names that try to be arguments or placeholders, a long list, port names that name no serial port. A fault found
// before the erase command leaves the device as it was and names the file or the port; a good file with a hostile
// name goes up sample for sample.
#include "app/Application.h"
#include "app/frmMain.h"
#include "tests/support/Window.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Every file below folder with a digest of its content: what "nothing else touched" compares.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray digest = info.isDir() ? QByteArray("folder") : QByteArray::number(info.size());
        QFile file(path);
        if (info.isFile() && file.open(QIODevice::ReadOnly))
            digest += QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
        files.insert(path, digest);
    }
    return files;
}

// A listening UNIX socket bound at path: a name in the folder that no program can open as a file.
class TSocketFile
{
public:
    explicit TSocketFile(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::copy(name.begin(), name.end(), address.sun_path);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_fd, 1) == 0)
            m_bound = true;
    }
    ~TSocketFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TSocketFile(const TSocketFile&) = delete;
    TSocketFile& operator=(const TSocketFile&) = delete;
    bool Bound() const { return m_bound; }

private:
    int m_fd = -1;
    bool m_bound = false;
};

enum class TBadFile
{
    TruncatedToTheTag,
    Folder,
    Socket,
    NoReadPermission,
};

} // namespace

Q_DECLARE_METATYPE(TBadFile)

class TestBadInput : public QObject
{
    Q_OBJECT

    std::unique_ptr<TWindowRig> m_rig;

    // Opens the window with the device found; the bytes it got while being found are not part of any run. False
    // when the device did not start (the emulator said why) or the window did not find it.
    bool openWindow() { return m_rig->StartDevice() && m_rig->OpenWindow(); }

    QByteArray receivedSince(qsizetype before) const { return m_rig->Device()->Received().mid(before); }

    // Uploads the files and checks that the device got exactly these clips.
    void verifyUploaded(const QStringList& files, const QList<QByteArray>& payloads)
    {
        m_rig->SetList(files);
        const qsizetype before = m_rig->Device()->Received().size();
        const qsizetype ends = m_rig->Device()->EventsStartingWith(QStringLiteral("upload-end")).size();
        m_rig->PressStart();
        QCOMPARE(m_rig->Answers.Texts, QStringList{QStringLiteral("Success!")});
        QVERIFY(m_rig->Device()->WaitForEvents(QStringLiteral("upload-end"), int(ends) + 1));
        // A payload holds no 00: taken as samples, it goes on the wire as it is.
        for (const QByteArray& p : payloads)
            QVERIFY(!p.contains('\0'));
        const QByteArray wire = WireOf(payloads);
        const QByteArray got = receivedSince(before);
        QVERIFY2(got == wire,
                 qPrintable(QStringLiteral("%1 bytes received, %2 expected").arg(got.size()).arg(wire.size())));
        QCOMPARE(SavedClips(m_rig->Device()->SaveDir()), payloads);
        QVERIFY2(m_rig->IdleProblems().isEmpty(), qPrintable(m_rig->IdleProblems()));
    }

private slots:
    void init()
    {
        m_rig = std::make_unique<TWindowRig>();
        QVERIFY(m_rig->IsValid());
    }

    void cleanup() { m_rig.reset(); }

    // Files the encoder cannot turn into sound, behind a good one: the run stops before the erase command with a
    // message that names the file, leaves no work folder behind and the media folder as it was.
    void fileThatCannotBeConverted_data()
    {
        QTest::addColumn<TBadFile>("kind");
        QTest::addColumn<QString>("cause"); // a part of the message
        QTest::newRow("MP3 cut off inside its tag") << TBadFile::TruncatedToTheTag << "the encoder failed";
        QTest::newRow("a folder") << TBadFile::Folder << "Is a directory";
        QTest::newRow("a socket, which nobody can read") << TBadFile::Socket << "No such device or address";
        QTest::newRow("no read permission") << TBadFile::NoReadPermission << "Permission denied";
    }

    void fileThatCannotBeConverted()
    {
        QFETCH(TBadFile, kind);
        QFETCH(QString, cause);
        if (kind == TBadFile::NoReadPermission && ::geteuid() == 0)
            QSKIP("root reads every file; the socket row covers a file that cannot be read");
        QVERIFY(openWindow());
        const QString good = m_rig->Media(QStringLiteral("good.wav"));
        QVERIFY(WriteWav(good, RandomSamples(7, 500)));

        QString bad;
        std::unique_ptr<TSocketFile> socket;
        switch (kind) {
        case TBadFile::TruncatedToTheTag: {
            const QString whole = m_rig->Media(QStringLiteral("whole.mp3"));
            QVERIFY(RunEncoder({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-metadata", "title=Hello",
                                "-acodec", "libmp3lame", whole}));
            bad = m_rig->Media(QStringLiteral("cut.mp3"));
            QFile in(whole);
            QFile out(bad);
            QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
            out.write(in.read(100));
            break;
        }
        case TBadFile::Folder:
            bad = m_rig->Media(QStringLiteral("folder.wav"));
            QVERIFY(QDir().mkpath(bad));
            break;
        case TBadFile::Socket:
            bad = m_rig->Media(QStringLiteral("socket.wav"));
            socket = std::make_unique<TSocketFile>(bad);
            QVERIFY(socket->Bound());
            break;
        case TBadFile::NoReadPermission:
            bad = m_rig->Media(QStringLiteral("locked.wav"));
            QVERIFY(WriteWav(bad, RandomSamples(8, 500)));
            QVERIFY(::chmod(QFile::encodeName(bad).constData(), 0) == 0);
            break;
        }
        m_rig->SetList({good, bad});
        const auto media = snapshot(m_rig->Media(QString()));
        const qsizetype before = m_rig->Device()->Received().size();

        m_rig->PressStart();
        QCOMPARE(m_rig->Answers.Texts.size(), 1);
        const QString message = m_rig->Answers.Texts.first();
        QVERIFY2(message.contains(QStringLiteral("\"%1\"").arg(bad)), qPrintable(message));
        QVERIFY2(message.contains(cause), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("Nothing was sent")), qPrintable(message));
        QCOMPARE(receivedSince(before), QByteArray());
        QVERIFY2(m_rig->IdleProblems().isEmpty(), qPrintable(m_rig->IdleProblems()));
        QCOMPARE(snapshot(m_rig->Media(QString())), media);

        // Without the bad file the list goes up.
        verifyUploaded({good}, {PayloadOf(RandomSamples(7, 500))});
    }

    // An MP3 that ends in the middle of its sound: the encoder takes what is there, and the device gets exactly
    // that.
    void truncatedMp3SendsWhatItHolds()
    {
        QVERIFY(openWindow());
        const QString whole = m_rig->Media(QStringLiteral("whole.mp3"));
        QVERIFY(RunEncoder({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-acodec", "libmp3lame", whole}));
        const QString cut = m_rig->Media(QStringLiteral("cut.mp3"));
        QFile in(whole);
        QFile out(cut);
        QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
        out.write(in.read(in.size() / 2));
        out.close();
        const QByteArray expected = ExpectedPayload(cut);
        QVERIFY(expected.size() > 4000);
        verifyUploaded({cut}, {expected});
    }

    // A named pipe: the encoder waits for a writer that never comes. The run waits with it, and the user can
    // cancel it; the encoder is stopped and the device keeps what it had.
    void namedPipeWaitsUntilCancelled()
    {
        QVERIFY(openWindow());
        const QString fifo = m_rig->Media(QStringLiteral("pipe.wav"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        m_rig->SetList({fifo});
        const qsizetype before = m_rig->Device()->Received().size();
        QTimer cancel;
        cancel.setSingleShot(true);
        connect(&cancel, &QTimer::timeout, this, [&] {
            QVERIFY(m_rig->Form()->UploadRunning());
            QVERIFY(!ChildProcesses(QStringLiteral("ffmpeg")).isEmpty());
            m_rig->Form()->btnStart->click();
        });
        cancel.start(1000);
        m_rig->PressStart();
        QCOMPARE(m_rig->Answers.Questions, 1);
        QCOMPARE(m_rig->Answers.Texts.size(), 1);
        QVERIFY2(m_rig->Answers.Texts.first().contains(QStringLiteral("was not erased")),
                 qPrintable(m_rig->Answers.Texts.first()));
        QCOMPARE(receivedSince(before), QByteArray());
        QVERIFY2(m_rig->IdleProblems().isEmpty(), qPrintable(m_rig->IdleProblems()));
    }

    // Good sound behind names that look like options, placeholders, quoting or shell syntax, or that are long.
    void hostileNamesGoUpWhole_data()
    {
        QTest::addColumn<QString>("name"); // relative to the media folder
        QTest::newRow("line break") << "first\nsecond.wav";
        QTest::newRow("quotes") << "say \"hi\" it's.wav";
        QTest::newRow("input placeholder") << "%SRC%.wav";
        QTest::newRow("output placeholder") << "%DST%.wav";
        QTest::newRow("both placeholders, quoted") << "\"%SRC%\" \"%DST%\".wav";
        QTest::newRow("leading dash") << "-y -i x.wav";
        QTest::newRow("a lone dash") << "-";
        QTest::newRow("shell syntax") << "$(touch pwned);`id`|&.wav";
        QTest::newRow("non-ASCII") << "Árvíztűrő tükörfúrógép ♪ 音.wav";
        QTest::newRow("name of 255 bytes") << QString(251, QLatin1Char('n')) + ".wav";
        QString deep;
        for (int i = 0; i < 19; ++i)
            deep += QString(200, QChar(u'a' + i)) + QLatin1Char('/');
        QTest::newRow("path of almost 4000 characters") << deep + "deep.wav";
    }

    void hostileNamesGoUpWhole()
    {
        QFETCH(QString, name);
        QVERIFY(openWindow());
        const QString path = m_rig->Media(name);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(WriteWav(path, RandomSamples(11, 1200)));
        const auto before = snapshot(m_rig->Media(QString()));
        verifyUploaded({path}, {PayloadOf(RandomSamples(11, 1200))});
        QCOMPARE(snapshot(m_rig->Media(QString())), before);
        QVERIFY(!QFile::exists(m_rig->AppDir() + QStringLiteral("pwned")));
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
        // The row shows it, shortened to fit.
        const QString row = m_rig->Form()->lbFilesRowText(0);
        QVERIFY2(row.startsWith(QStringLiteral("IN1: ")) && row.endsWith(QFileInfo(path).fileName()), qPrintable(row));
    }

    // A hundred entries of every size, silence included: every clip arrives in its place.
    void hundredEntries()
    {
        QVERIFY(openWindow());
        QStringList files;
        QList<QByteArray> payloads;
        for (int i = 0; i < 100; ++i) {
            const QByteArray samples = RandomSamples(quint32(1000 + i), (i * 379) % 2000);
            files << m_rig->Media(QStringLiteral("clip %1.wav").arg(i));
            QVERIFY(WriteWav(files.last(), samples));
            payloads << PayloadOf(samples);
        }
        verifyUploaded(files, payloads);
        QCOMPARE(m_rig->Form()->pbFile->value(), 100);
        QCOMPARE(m_rig->Form()->pbFile->maximum(), 100);
    }

    // A port name typed into the box that names no serial port: the run stops before converting anything, names
    // the port, and leaves the device and the named file alone.
    void portThatIsNoSerialPort_data()
    {
        QTest::addColumn<QString>("port"); // "<media>/" stands for the media folder
        QTest::addColumn<QString>("cause");
        QTest::newRow("no such port") << "COM42"
                                      << "there is no such port";
        QTest::newRow("no such device") << "/dev/ttyRavelonNone"
                                        << "not connected";
        QTest::newRow("a folder") << "<media>/folder"
                                  << "is not a serial port";
        QTest::newRow("a regular file") << "<media>/file.wav"
                                        << "is not a serial port";
        QTest::newRow("/dev/null") << "/dev/null"
                                   << "is not a serial port";
        QTest::newRow("empty") << ""
                               << "no port name was given";
    }

    void portThatIsNoSerialPort()
    {
        QFETCH(QString, port);
        QFETCH(QString, cause);
        port.replace(QStringLiteral("<media>/"), m_rig->Media(QString()));
        QVERIFY(openWindow());
        QVERIFY(QDir().mkpath(m_rig->Media(QStringLiteral("folder"))));
        const QString file = m_rig->Media(QStringLiteral("file.wav"));
        QVERIFY(WriteWav(file, RandomSamples(5, 300)));
        m_rig->SetList({file});
        const auto before = snapshot(m_rig->AppDir());
        const qsizetype received = m_rig->Device()->Received().size();

        QVERIFY(m_rig->Form()->cbPort->isEnabled());
        m_rig->Form()->cbPort->setEditText(port);
        m_rig->PressStart();
        QCOMPARE(m_rig->Answers.Texts.size(), 1);
        const QString message = m_rig->Answers.Texts.first();
        QVERIFY2(message.contains(cause), qPrintable(message));
        if (!port.isEmpty())
            QVERIFY2(message.contains(port), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("Nothing was sent")), qPrintable(message));
        QVERIFY2(m_rig->IdleProblems().isEmpty(), qPrintable(m_rig->IdleProblems()));
        // Nothing converted, nothing written: not the file that stood for the port, not the program's folder.
        QCOMPARE(snapshot(m_rig->AppDir()), before);
        QCOMPARE(receivedSince(received), QByteArray());

        // The device's own name works again at once.
        m_rig->Form()->cbPort->setEditText(QStringLiteral("COM1"));
        verifyUploaded({file}, {PayloadOf(RandomSamples(5, 300))});
    }
};

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TApplication::Initialize();
    TApplication::setQuitOnLastWindowClosed(false);
    TestBadInput test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bad_input.moc"
