// The device emulator as a program, driven from the host's end of its pseudo-terminal like the uploader does.
#include "tests/support/EmulatorProcess.h"
#include "tests/support/Media.h"

#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The host's side of the line: the port opened through its link, raw, like the uploader's port layer does.
class THostPort
{
public:
    // Opens with O_NOCTTY so the pseudo-terminal never becomes this process's controlling
    // terminal. If the open fails, m_fd stays negative, isOpen() is false and the terminal setup
    // below is skipped.
    explicit THostPort(const QString& path, bool nonBlocking = false)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | (nonBlocking ? O_NONBLOCK : 0));
        if (m_fd < 0)
            return;
        // Raw mode turns off echo and byte translation, so every byte passes through unchanged in
        // both directions. The flush then drops anything queued before the test begins.
        termios tio{};
        ::tcgetattr(m_fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_fd, TCSANOW, &tio);
        ::tcflush(m_fd, TCIOFLUSH);
    }
    ~THostPort() { close(); }
    THostPort(const THostPort&) = delete;
    // Copying is removed so that exactly one object owns and closes the descriptor.
    THostPort& operator=(const THostPort&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Sets m_fd to -1, so a second call, including the one from the destructor, does nothing.
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Loops until every byte is written, because write() may accept only part of the buffer. An
    // interrupted call is retried, while an error or a zero count returns false. On a non-blocking
    // port a full line also returns false through EAGAIN, which is why the pacing tests call
    // ::write themselves.
    bool write(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // Reads until want bytes came or the time is up.
    QByteArray read(qsizetype want, int timeoutMs)
    {
        QByteArray got;
        const QDeadlineTimer deadline(timeoutMs);
        // Returns early with fewer bytes when the deadline passes, at end of file, or on an error
        // other than EINTR or EAGAIN. A poll that times out or is interrupted just loops back to
        // check the deadline.
        while (got.size() < want) {
            const qint64 left = deadline.remainingTime();
            if (left <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(left)) <= 0)
                continue;
            char buffer[4096];
            // Reads no more than is still wanted, so later bytes stay queued for the next call.
            // With want 2 and one byte available, the loop polls again for the second.
            const ssize_t n = ::read(m_fd, buffer, size_t(qMin<qsizetype>(sizeof buffer, want - got.size())));
            if (n > 0)
                got.append(buffer, n);
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                break;
        }
        return got;
    }

private:
    // -1 marks a port that failed to open or has been closed.
    int m_fd = -1;
};

// The number after "name=" in an event line.
double field(const QString& line, const QString& name)
{
    // The leading space makes the match start at a field boundary, so a short name cannot match
    // the tail of a longer field name.
    const qsizetype at = line.indexOf(QLatin1Char(' ') + name + QLatin1Char('='));
    // A missing field gives -1.
    if (at < 0)
        return -1;
    // Skips the space and the '=' (name.size() + 2) and takes the text up to the next space. For
    // "upload-end clips=2 bytes=5 t=1.25" and name t this gives 1.25. Text that is not a number
    // gives 0.
    return line.mid(at + name.size() + 2).section(QLatin1Char(' '), 0, 0).toDouble();
}

} // namespace

// Each test starts its own emulator through start(), with its port link in m_ports. cleanup()
// destroys that emulator after each test, so no emulator state carries from one test to the next.
class TestEmulator : public QObject
{
    Q_OBJECT

    QTemporaryDir m_ports;
    // Replaced by every start() and reset by cleanup().
    std::unique_ptr<TEmulatorProcess> m_emu;

    // Builds the options from a port name inside the temporary ports folder plus extra
    // command-line arguments. Returns whether the process became ready.
    bool start(const QStringList& extra = {}, const QString& port = QStringLiteral("COM1"))
    {
        TEmulatorProcess::Options options;
        options.Port = port;
        options.PortsDir = m_ports.path();
        options.ExtraArgs = extra;
        m_emu = std::make_unique<TEmulatorProcess>(options);
        return m_emu->Start();
    }

    // The upload's opening: erase command, then the acknowledgement read back.
    void erase(THostPort& port)
    {
        // After this exchange the emulator is inside an upload, so a following 44 opens a clip and
        // 00 bytes close it.
        QVERIFY(port.write(Hex("43")));
        QCOMPARE(port.read(1, 5000), Hex("41"));
    }

private slots:
    // QtTest runs this after every test function and data row, ending that row's emulator.
    void cleanup() { m_emu.reset(); }

    void probeReplies_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("reply");
        // The default reply is the single byte 37. "none" makes the emulator answer nothing, so
        // the expected reply is empty.
        QTest::newRow("default") << QStringList{} << Hex("37");
        QTest::newRow("7 and more") << QStringList{"--probe-reply", "37 78"} << Hex("37 78");
        QTest::newRow("wrong first byte") << QStringList{"--probe-reply", "3137"} << Hex("31 37");
        QTest::newRow("no answer") << QStringList{"--probe-reply", "none"} << QByteArray();
    }

    void probeReplies()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, reply);
        QVERIFY(start(args));
        // The link in the ports folder must point at the slave end of the emulator's
        // pseudo-terminal.
        QCOMPARE(QFileInfo(m_emu->LinkPath()).symLinkTarget(), m_emu->SlavePath());
        // The host opens and closes the port for every probe: the line must survive that.
        for (int round = 1; round <= 2; ++round) {
            THostPort port(m_emu->LinkPath());
            QVERIFY(port.isOpen());
            QVERIFY(port.write(Hex("56")));
            // WaitForEvents counts probe lines, so round 2 waits for a second line rather than
            // finding the first one again.
            QVERIFY(m_emu->WaitForEvents(QStringLiteral("probe t="), round));
            // With no reply expected, one byte is awaited for only 300 ms; the check is that
            // nothing arrives in that time.
            const QByteArray got = port.read(reply.isEmpty() ? 1 : reply.size(), reply.isEmpty() ? 300 : 5000);
            QCOMPARE(got, reply);
        }
        // Both rounds' probe bytes arrived exactly once, with nothing lost or added by reopening
        // the port.
        QCOMPARE(m_emu->Received(), Hex("56 56"));
    }

    void delayedReplies_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("reply");
        // Each row names a command byte, the delay options, and the reply that must arrive no
        // sooner than 300 ms after the command.
        QTest::newRow("erase acknowledged after 300 ms")
            << Hex("43") << QStringList{"--ack-delay", "300", "--ack", "41 42"} << Hex("41 42");
        QTest::newRow("probe answered after 300 ms") << Hex("56") << QStringList{"--probe-delay", "300"} << Hex("37");
    }

    void delayedReplies()
    {
        QFETCH(QByteArray, command);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, reply);
        QVERIFY(start(args));
        THostPort port(m_emu->LinkPath());
        QElapsedTimer clock;
        // The clock starts before the write, so the measured time covers the emulator's whole
        // delay.
        clock.start();
        QVERIFY(port.write(command));
        // The 10 s timeout leaves room for a slow machine; only the lower bound on the delay is
        // checked.
        QCOMPARE(port.read(reply.size(), 10000), reply);
        QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
    }

    void readingGoesOnWhileAReplyWaits()
    {
        // The 500 ms acknowledgement delay leaves time to parse the rest of the upload sent in the
        // same write: the erase, one clip holding 05, and the 00 that ends the upload.
        QVERIFY(start({"--ack-delay", "500"}));
        THostPort port(m_emu->LinkPath());
        QVERIFY(port.write(Hex("43 44 05 00 00")));
        QCOMPARE(port.read(1, 5000), Hex("41"));
        // Waits until the acknowledgement is logged, so the event snapshot below contains it.
        QVERIFY(m_emu->WaitForEvent(QStringLiteral("sent ack")));
        const QStringList events = m_emu->Events();
        qsizetype uploadEnd = -1;
        for (qsizetype i = 0; i < events.size() && uploadEnd < 0; ++i) {
            if (events[i].startsWith(QStringLiteral("upload-end ")))
                uploadEnd = i;
        }
        const qsizetype ack = events.indexOf(QStringLiteral("sent ack 41"));
        // indexOf gives -1 when no "sent ack 41" line exists, which also fails this check. On
        // failure the whole event list is printed.
        QVERIFY2(uploadEnd >= 0 && ack > uploadEnd, qPrintable(events.join(QLatin1Char('\n'))));
    }

    void controlCommands()
    {
        QVERIFY(start());
        THostPort port(m_emu->LinkPath());

        // Commands change the running emulator without a restart; here the probe reply becomes 31
        // 37.
        QVERIFY(m_emu->Command(QStringLiteral("probe-reply 31 37")));
        QVERIFY(port.write(Hex("56")));
        QCOMPARE(port.read(2, 5000), Hex("31 37"));

        // send pushes bytes to the host without any request.
        QVERIFY(m_emu->Command(QStringLiteral("send 12 34")));
        QCOMPARE(port.read(2, 5000), Hex("12 34"));

        // With ack none, the erase gets no reply within 300 ms but is still parsed, as the event
        // shows. The 00 then ends the upload with no clips.
        QVERIFY(m_emu->Command(QStringLiteral("ack none")));
        QVERIFY(port.write(Hex("43")));
        QVERIFY(m_emu->WaitForEvent(QStringLiteral("erase")));
        QCOMPARE(port.read(1, 300), QByteArray());
        QVERIFY(port.write(Hex("00")));
        QVERIFY(m_emu->WaitForEvent(QStringLiteral("upload-end clips=0 bytes=0")));

        // The new acknowledgement byte and the 200 ms delay both take effect on the next erase.
        QVERIFY(m_emu->Command(QStringLiteral("ack 55")));
        QVERIFY(m_emu->Command(QStringLiteral("ack-delay 200")));
        QVERIFY(port.write(Hex("43")));
        QCOMPARE(port.read(1, 5000), Hex("55"));

        // Each refused command logs a warning, and each expected warning must be declared
        // beforehand, once per message. An odd number of hex digits and an unknown command are
        // both refused, and the emulator keeps running.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("command .* was refused")));
        QVERIFY(!m_emu->Command(QStringLiteral("ack 5")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("command .* was refused")));
        QVERIFY(!m_emu->Command(QStringLiteral("warp 9")));
        QVERIFY(m_emu->Running());
    }

    void logsWhatArrives()
    {
        QVERIFY(start());
        THostPort port(m_emu->LinkPath());
        // This 41 comes before any erase, so it is logged as unexpected in the idle state yet
        // still counted among the received bytes.
        QVERIFY(port.write(Hex("41")));
        erase(port);
        // The host may pause anywhere, even inside a payload.
        const QList<QByteArray> pieces{Hex("44 80"), Hex("81 7f 00"), Hex("44"), Hex("01 ff 00"), Hex("00")};
        for (const QByteArray& piece : pieces) {
            // The 30 ms pauses make each piece arrive separately, so clip 1's payload spans a
            // pause and its first and last byte times differ.
            QTest::qSleep(30);
            QVERIFY(port.write(piece));
        }
        QVERIFY(m_emu->WaitForEvent(QStringLiteral("upload-end")));
        QCOMPARE(m_emu->Received(), Hex("41 43 44 80 81 7f 00 44 01 ff 00 00"));

        QCOMPARE(m_emu->EventsStartingWith(QStringLiteral("unexpected")).size(), 1);
        QVERIFY(m_emu->EventsStartingWith(QStringLiteral("unexpected"))
                    .first()
                    .startsWith("unexpected 0x41 state=idle t="));
        const QStringList ends = m_emu->EventsStartingWith(QStringLiteral("clip "));
        // Each clip logs two lines, its start and its end, so entries 1 and 3 are the ends of
        // clips 1 and 2.
        QCOMPARE(ends.size(), 4);
        QVERIFY2(ends[1].startsWith("clip 1 end bytes=3 "), qPrintable(ends[1]));
        QVERIFY2(ends[3].startsWith("clip 2 end bytes=2 "), qPrintable(ends[3]));
        QVERIFY(field(ends[1], "t_last") > field(ends[1], "t_first"));
        const QString end = m_emu->EventsStartingWith(QStringLiteral("upload-end")).first();
        // bytes=5 counts payload bytes only: 3 in clip 1 and 2 in clip 2.
        QVERIFY2(end.startsWith("upload-end clips=2 bytes=5 t="), qPrintable(end));
        QVERIFY(field(end, "t") > field(ends[3], "t_last"));
    }

    // Each clip's duration, peak and RMS level on its end line: enough to tell a quiet clip from one that was made
    // loud. A sample's level is its distance from 80 over 128.
    void logsTheLevelsOfEachClip_data()
    {
        // Duration is the sample count over 44100 per second: 3 samples give 0.000068 and 44100
        // give 1.000000. Levels are 20·log10 of the sample level. For 81 the level is 1/128,
        // giving -42.14, and 7f gives the same. The RMS of 0, 1/128 and 1/128 is sqrt(2/3)/128,
        // about 1.76 dB lower, so -43.91. 01 and ff are 127/128 from the middle, -0.07, and c0 is
        // 64/128, -6.02. Silence and an empty clip have level 0, whose logarithm is -inf.
        QTest::addColumn<QByteArray>("clip");
        QTest::addColumn<QString>("levels");
        QTest::newRow("one step either side of the middle")
            << Hex("80 81 7f") << "duration=0.000068 peak=-42.14 rms=-43.91";
        QTest::newRow("full scale, a square") << Hex("01 ff 01 ff") << "duration=0.000091 peak=-0.07 rms=-0.07";
        QTest::newRow("silence") << Hex("80 80") << "duration=0.000045 peak=-inf rms=-inf";
        QTest::newRow("no samples") << QByteArray() << "duration=0.000000 peak=-inf rms=-inf";
        QTest::newRow("a second of a half-scale square")
            << QByteArray(44100, char(0xc0)) << "duration=1.000000 peak=-6.02 rms=-6.02";
    }

    void logsTheLevelsOfEachClip()
    {
        QFETCH(QByteArray, clip);
        QFETCH(QString, levels);
        QVERIFY(start());
        THostPort port(m_emu->LinkPath());
        erase(port);
        // The first 00 ends the clip and the second ends the upload; the empty clip row sends 44
        // 00 00.
        QVERIFY(port.write(Hex("44") + clip + Hex("00 00")));
        QVERIFY(m_emu->WaitForEvent(QStringLiteral("upload-end")));
        // value(0) gives an empty string when no such line exists, which fails the check below
        // with the line printed.
        const QString end = m_emu->EventsStartingWith(QStringLiteral("clip 1 end")).value(0);
        QVERIFY2(end.endsWith(QLatin1Char(' ') + levels), qPrintable(end));
    }

    void savesTheClipsOfTheLatestUpload()
    {
        QVERIFY(start());
        THostPort port(m_emu->LinkPath());
        erase(port);
        // Three clips: 80 81 7f, 01 ff, and an empty one closed straight away.
        QVERIFY(port.write(Hex("44 80 81 7f 00 44 01 ff 00 44 00 00")));
        QVERIFY(m_emu->WaitForEvent(QStringLiteral("upload-end")));

        const QList<QByteArray> samples{Hex("80 81 7f"), Hex("01 ff"), QByteArray()};
        for (int i = 0; i < samples.size(); ++i) {
            // Files are numbered from 1 in upload order.
            QFile file(m_emu->SaveDir() + QStringLiteral("/clip_%1.wav").arg(i + 1));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
            const QByteArray wav = file.readAll();
            const quint32 n = quint32(samples[i].size());
            // The file is a 44-byte header followed by the samples exactly as sent, one unsigned
            // byte each.
            QCOMPARE(wav.size(), 44 + qsizetype(n));
            QCOMPARE(wav.left(4), QByteArray("RIFF"));
            // The RIFF size counts everything after its own 8 bytes: 36 more header bytes plus n
            // samples, so 39 for 3 samples.
            QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 4), 36 + n);
            QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
            QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 16), 16u);        // fmt chunk size
            QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 20), quint16(1)); // PCM
            QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 22), quint16(1)); // mono
            QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 24), 44100u);
            // The byte rate equals the sample rate because each frame is one channel of 8 bits.
            // For the same reason the block alignment at offset 32 is 1.
            QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 28), 44100u);
            QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 32), quint16(1));
            QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 34), quint16(8));
            QCOMPARE(wav.mid(36, 4), QByteArray("data"));
            QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 40), n);
            QCOMPARE(wav.mid(44), samples[i]);
        }

        // The next upload erases the device: only its own clip is left.
        QVERIFY(port.write(Hex("43")));
        QCOMPARE(port.read(1, 5000), Hex("41"));
        QVERIFY(port.write(Hex("44 aa 00 00")));
        QVERIFY(m_emu->WaitForEvents(QStringLiteral("upload-end"), 2));
        QDir dir(m_emu->SaveDir());
        // clip_2.wav and clip_3.wav from the first upload are gone, and clip_1.wav now holds the
        // new clip.
        QCOMPARE(dir.entryList(QDir::Files), QStringList{QStringLiteral("clip_1.wav")});
        QFile first(dir.filePath(QStringLiteral("clip_1.wav")));
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll().mid(44), Hex("aa"));
    }

    void vanishes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("byCommand");
        // In both rows the emulator leaves after 5 bytes: by the option, with 7 bytes sent, or by
        // the command once 5 have been received.
        QTest::newRow("after 5 bytes") << QStringList{"--vanish-after", "5"} << false;
        QTest::newRow("on command") << QStringList{} << true;
    }

    void vanishes()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, byCommand);
        QVERIFY(start(args));
        THostPort port(m_emu->LinkPath());
        QVERIFY(port.isOpen());
        if (byCommand) {
            QVERIFY(port.write(Hex("01 02 03 04 05")));
            // The command must come only after all five bytes are logged, or fewer would be
            // counted.
            QVERIFY(m_emu->WaitForReceived(5));
            QVERIFY(m_emu->Command(QStringLiteral("vanish")));
        } else {
            QVERIFY(port.write(Hex("01 02 03 04 05 06 07")));
        }
        QVERIFY(m_emu->WaitForFinished());
        QCOMPARE(m_emu->ExitCode(), 0);
        QCOMPARE(m_emu->EventsStartingWith(QStringLiteral("vanished")),
                 QStringList{QStringLiteral("vanished after=5")});
        // In the option row, bytes 06 and 07 are never received.
        QCOMPARE(m_emu->Received(), Hex("01 02 03 04 05"));
        QVERIFY(!QFileInfo(m_emu->LinkPath()).isSymLink());
        // Like an unplugged adapter: the open port now fails.
        errno = 0;
        // The emulator's process has ended and its end of the pseudo-terminal is closed, so a
        // write on the host's still-open descriptor fails with EIO.
        QCOMPARE(::write(port.fd(), "\x08", 1), ssize_t(-1));
        QCOMPARE(errno, EIO);
    }

    void stopsReadingAndResumes()
    {
        // The port is non-blocking so that a full line shows up as EAGAIN instead of hanging the
        // test.
        QVERIFY(start({"--stop-reading-after", "100"}));
        THostPort port(m_emu->LinkPath(), true);
        QVERIFY(port.isOpen());
        QByteArray sent;
        // Bytes 01 to 96 are all distinct and none is zero, so the first 100 received can be
        // compared exactly.
        for (int i = 0; i < 150; ++i)
            sent += char(1 + i);
        QVERIFY(port.write(sent));
        QVERIFY(m_emu->WaitForEvent(QStringLiteral("stopped-reading after=100")));

        // The line fills up and the host's writes can no longer complete.
        QByteArray chunk(4096, char(0x42));
        bool blocked = false;
        // Partial writes are appended to sent, keeping it equal to what the line accepted. The
        // 10000-round cap bounds the loop if the line never fills.
        for (int i = 0; i < 10000 && !blocked; ++i) {
            const ssize_t n = ::write(port.fd(), chunk.constData(), size_t(chunk.size()));
            if (n > 0)
                sent.append(chunk.constData(), n);
            blocked = n < 0 && errno == EAGAIN;
        }
        QVERIFY(blocked);
        // The emulator stopped at exactly 100 bytes, although far more is queued.
        QCOMPARE(m_emu->Received(), sent.left(100));

        QVERIFY(m_emu->Command(QStringLiteral("resume-reading")));
        // After resuming, every queued byte arrives in order.
        QVERIFY(m_emu->WaitForReceived(sent.size()));
        QCOMPARE(m_emu->Received(), sent);
    }

    void virtualLineClock()
    {
        QVERIFY(start());
        THostPort port(m_emu->LinkPath());
        erase(port);
        // 11520 characters are one second at 115200 baud, however fast the pseudo-terminal takes them.
        QVERIFY(port.write(Hex("44") + QByteArray(11518, char(0x80)) + Hex("00 00")));
        QVERIFY(m_emu->WaitForEvent(QStringLiteral("upload-end"), 20000));
        const QString end = m_emu->EventsStartingWith(QStringLiteral("clip 1 end")).value(0);
        QVERIFY2(end.startsWith(QStringLiteral("clip 1 end bytes=11518 ")), qPrintable(end));
        // The first sample is the 2nd character and the last is the 11519th, 11517 characters
        // apart. That is 11517 / 11520 = 0.9997 s on the virtual line; the bounds 0.9 and 1.2
        // leave slack.
        const double span = field(end, "t_last") - field(end, "t_first");
        QVERIFY2(span >= 0.9 && span <= 1.2, qPrintable(end));
        const double rate = field(end, "rate");
        // The rate may not exceed 11520 characters per second plus 0.5. The lower bound allows for
        // a loaded machine.
        QVERIFY2(rate >= 9000 && rate <= 11520.5, qPrintable(end));
    }

    void readsAtTheLinePace_data()
    {
        QTest::addColumn<int>("pace");
        QTest::addColumn<int>("samples");
        // Both clips are more than the pseudo-terminal's queue holds (about 20 KB), so the host's writes wait.
        QTest::newRow("11520 B/s, a 115200-baud line") << 11520 << 40000;
        QTest::newRow("8000 B/s") << 8000 << 30000;
    }

    void readsAtTheLinePace()
    {
        QFETCH(int, pace);
        QFETCH(int, samples);
        QVERIFY(start({"--pace", QString::number(pace)}));
        THostPort port(m_emu->LinkPath(), true);
        QVERIFY(port.isOpen());
        erase(port);
        const QByteArray clip = Hex("44") + QByteArray(samples, char(0x80)) + Hex("00 00");
        // Bytes already logged (the erase command) are subtracted, so received counts clip bytes
        // only.
        const qsizetype before = m_emu->Received().size();

        // The host writes as fast as the line lets it and watches what the device has read.
        QElapsedTimer clock;
        clock.start();
        qsizetype done = 0;
        qsizetype received = 0;
        double ahead = -1e9; // the most the device had read beyond what the line carries in the time so far
        bool waited = false;
        // The loop ends when the whole clip is logged or after 60 s.
        while (received < clip.size() && clock.elapsed() < 60000) {
            if (done < clip.size()) {
                const ssize_t n = ::write(port.fd(), clip.constData() + done, size_t(clip.size() - done));
                if (n > 0)
                    done += n;
                // waited records that at least one write met a full line, so the host really was
                // held back by the emulator's reading.
                waited = waited || (n < 0 && errno == EAGAIN);
                // Waits up to 10 ms for room on the line before the next attempt.
                pollfd p{port.fd(), POLLOUT, 0};
                ::poll(&p, 1, 10);
            } else {
                QTest::qSleep(10);
            }
            // Progress is measured from the size of the emulator's receive log.
            received = QFileInfo(m_emu->RxLogPath()).size() - before;
            // For example, at pace 8000 after 0.5 s the line carries 4000 bytes; 4100 logged means
            // 100 ahead.
            ahead = qMax(ahead, double(received) - pace * (double(clock.nsecsElapsed()) / 1e9));
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        QVERIFY(waited);
        // Never faster than the line: a bite or two read ahead at most (bites are at most 64 bytes).
        QVERIFY2(ahead <= 2 * 64, qPrintable(QString::number(ahead)));
        // For 40003 bytes at 11520 per second, less the 128 allowed ahead, this is at least (40003
        // - 128) / 11520 = 3.46 s.
        QVERIFY2(seconds >= double(clip.size() - 2 * 64) / pace, qPrintable(QString::number(seconds)));

        QVERIFY(m_emu->WaitForEvent(QStringLiteral("upload-end")));
        QCOMPARE(m_emu->Received(), Hex("43") + clip);
        const QString end = m_emu->EventsStartingWith(QStringLiteral("clip 1 end")).value(0);
        QVERIFY2(end.startsWith(QStringLiteral("clip 1 end bytes=%1 ").arg(samples)), qPrintable(end));
        // The virtual line shows the pace (a gross lower bound: a busy machine delays the emulator).
        const double rate = field(end, "rate");
        QVERIFY2(rate <= pace + 0.5 && rate >= pace / 2.0, qPrintable(end));
    }

    void noise()
    {
        // The noise bytes come without any request from the host; two repetitions of 55 aa are
        // read.
        QVERIFY(start({"--noise", "55 aa", "--noise-every", "20"}));
        THostPort port(m_emu->LinkPath());
        QCOMPARE(port.read(4, 5000), Hex("55 aa 55 aa"));
    }

    void endings_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("SIGTERM") << "terminate";
        QTest::newRow("quit command") << "quit";
    }

    void endings()
    {
        QFETCH(QString, how);
        // A stale link of the same name, left by an emulator that was killed, is replaced.
        QVERIFY(QFile::link(QStringLiteral("/dev/pts/nonexistent"), m_ports.filePath(QStringLiteral("COM5"))));
        QVERIFY(start({}, QStringLiteral("COM5")));
        // start() replaced the stale link with one to the live slave end.
        QCOMPARE(QFileInfo(m_emu->LinkPath()).symLinkTarget(), m_emu->SlavePath());
        if (how == QLatin1String("quit")) {
            QVERIFY(m_emu->Command(QStringLiteral("quit")));
            QVERIFY(m_emu->WaitForFinished());
        } else {
            // The row named after SIGTERM ends the emulator through Stop().
            m_emu->Stop();
        }
        QCOMPARE(m_emu->ExitCode(), 0);
        // Either way of ending exits with code 0 and removes the link.
        QVERIFY(!QFileInfo(m_emu->LinkPath()).isSymLink());
    }

    void refusesToReplaceAFile()
    {
        // A regular file, not a link, already has the port's name.
        QFile file(m_ports.filePath(QStringLiteral("COM6")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        file.close();
        TEmulatorProcess::Options options;
        options.Port = QStringLiteral("COM6");
        options.PortsDir = m_ports.path();
        TEmulatorProcess emu(options);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not get ready")));
        QVERIFY(!emu.Start());
        // Exit code 1 marks this refusal, as opposed to the 2 given for bad arguments.
        QCOMPARE(emu.ExitCode(), 1);
        // The file is left exactly as it was.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me"));
    }

    void rejectsBadArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        // Each row must be rejected before anything is created. The cases are a port name holding
        // a path, hex with an odd number of digits or a non-hex pair, noise without --noise-every,
        // a negative delay, an unknown option, an option missing its value, and a pace that is
        // zero or not a number.
        QTest::newRow("port name with a path") << QStringList{"--port", "../COM1"};
        QTest::newRow("odd hex digits") << QStringList{"--probe-reply", "3"};
        QTest::newRow("not hex") << QStringList{"--ack", "zz"};
        QTest::newRow("noise without a period") << QStringList{"--noise", "55"};
        QTest::newRow("negative delay") << QStringList{"--ack-delay", "-5"};
        QTest::newRow("unknown option") << QStringList{"--baud", "9600"};
        QTest::newRow("missing value") << QStringList{"--port"};
        QTest::newRow("pace of zero") << QStringList{"--pace", "0"};
        QTest::newRow("pace that is not a number") << QStringList{"--pace", "fast"};
    }

    void rejectsBadArguments()
    {
        QFETCH(QStringList, args);
        QTemporaryDir ports;
        QProcess process;
        // Runs the program directly, with the ports folder given first, so anything the program
        // created would land in this temporary folder.
        process.start(TEmulatorProcess::Program(), QStringList{"--ports-dir", ports.path()} + args);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(!process.readAllStandardError().isEmpty());
        // Hidden and system entries are listed too: the folder must be empty, with no link made.
        QCOMPARE(QDir(ports.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestEmulator)
#include "tst_emulator.moc"
