// ravelon-upload run as a child process, as a user or a script runs it, against emulated devices on
// pseudo-terminals and the real ffmpeg: the wire on each device, faults that end one device's upload alone, Ctrl-C
// in each phase, the dry run and the list of ports.
#include "serial/OpenUploads.h"
#include "tests/serial/RawPty.h"
#include "tests/support/Media.h"
#include "tests/support/Workbench.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

#include <csignal>
#include <grp.h>
#include <memory>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

constexpr uid_t Nobody = 65534;
constexpr int NotBecome = 121; // the exit status of a child that could not become nobody

// One run of the command line: its output collected while the test waits, killed (with its children's
// cleanup) should the test end first.
class TCli
{
public:
    // asNobody: run as the user nobody, who needs a copy of the program it can reach (userCopy in the tests).
    TCli(const QProcessEnvironment& environment, const QStringList& arguments, bool asNobody = false,
         const QString& program = QStringLiteral(RAVELON_UPLOAD_PATH))
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessEnvironment(environment);
        m_process.setChildProcessModifier([asNobody] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
                ::_exit(NotBecome);
        });
        m_process.start();
    }
    ~TCli()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The command line run by /bin/sh, so that its arguments can be bytes that are not UTF-8 (a glob, printf):
    // script is the part after the program's name.
    static std::unique_ptr<TCli> Shell(const QProcessEnvironment& environment, const QString& script)
    {
        return std::make_unique<TCli>(environment,
                                      QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + script,
                                                  QStringLiteral(RAVELON_UPLOAD_PATH)},
                                      false, QStringLiteral("/bin/sh"));
    }

    qint64 Pid() const { return m_process.processId(); }
    QProcess& Process() { return m_process; }
    bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000)
    {
        return QTest::qWaitFor(
                   [&] {
                       collect();
                       return done() || m_process.state() == QProcess::NotRunning;
                   },
                   timeoutMs) &&
               done();
    }
    // Waits for the end; the exit status, or -1 when it did not end normally in time.
    int Finish(int timeoutMs = 30000)
    {
        const bool ended = QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
        collect();
        if (m_process.error() == QProcess::FailedToStart)
            qWarning("cannot start %s: %s", qPrintable(m_process.program()), qPrintable(m_process.errorString()));
        else if (ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == NotBecome)
            qWarning("%s could not become the user nobody", qPrintable(m_process.program()));
        if (!ended || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    void Signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    const QString& Out() const { return m_out; }
    const QString& Err() const { return m_err; }
    QString Report() const { return QStringLiteral("stdout:\n%1\nstderr:\n%2").arg(m_out, m_err); }
    // The first stdout line that starts with these words after blanks (after the line from, when given), or an
    // empty text.
    QString LineStartingWith(const QString& words, const QString& from = {}) const
    {
        bool after = from.isEmpty();
        for (const QString& line : m_out.split(QLatin1Char('\n'))) {
            if (after && line.trimmed().startsWith(words))
                return line.trimmed();
            after = after || line == from;
        }
        return {};
    }
    // The summary's line for a port.
    QString SummaryOf(const QString& port) const
    {
        return LineStartingWith(port + QLatin1Char(' '), QStringLiteral("Summary:"));
    }

private:
    void collect()
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        m_err += QString::fromUtf8(m_process.readAllStandardError());
    }

    QProcess m_process;
    QString m_out;
    QString m_err;
};

// Processes named comm whose command line mentions text.
QStringList processesMentioning(const QString& comm, const QString& text)
{
    QStringList found;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!pid.at(0).isDigit())
            continue;
        QFile name(proc.filePath(pid + QStringLiteral("/comm")));
        QFile command(proc.filePath(pid + QStringLiteral("/cmdline")));
        if (!name.open(QIODevice::ReadOnly) || !command.open(QIODevice::ReadOnly))
            continue;
        if (name.readAll().trimmed() == comm.toUtf8() && command.readAll().contains(text.toUtf8()))
            found << pid;
    }
    return found;
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

    std::unique_ptr<TWorkbench> m_bench;

    QString runtimeDir() const { return m_bench->AppDir() + QStringLiteral("runtime"); }
    QString workRoot() const { return runtimeDir() + QStringLiteral("/ravelon-uploader"); }
    QString stateHome() const { return m_bench->AppDir() + QStringLiteral("state"); }
    QString stateFile() const { return stateHome() + QStringLiteral("/ravelon-uploader/open-uploads"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RAVELON_PORTS_DIR"), m_bench->PortsDir());
        env.insert(QStringLiteral("RAVELON_SYSTEM_PORTS"), QStringLiteral("0"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome());
        env.insert(QStringLiteral("HOME"), m_bench->AppDir() + QStringLiteral("home"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        env.remove(QStringLiteral("TERM"));
        return env;
    }

    // Everything the emulated device on port got, once it has had count bytes (or 10 s passed).
    QByteArray received(const QString& port, qsizetype count = 0) const
    {
        TEmulatorProcess* device = m_bench->Device(port);
        if (!device)
            return {};
        if (count > 0)
            device->WaitForReceived(count);
        return device->Received();
    }

    // After every run, however it ended: no work folder left, and no encoder still running.
    void verifyCleanAfterwards()
    {
        const QStringList work = QDir(workRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(work.isEmpty(), qPrintable(work.join(' ')));
        QVERIFY2(encoders().isEmpty(), "an encoder was left running");
    }

    // The encoders running on the workbench's media.
    QStringList encoders() const { return processesMentioning(QStringLiteral("ffmpeg"), m_bench->Media(QString())); }

    // The copy of the program that openBenchTo puts in the workbench, beside its coder/ffmpeg.
    QString userCopy() const { return m_bench->AppDir() + QStringLiteral("ravelon-upload"); }

    // Lets an ordinary user into the workbench: its folders, the media, the runtime and state folders as its own,
    // and a copy of the program to run (the build may lie where that user cannot go: a checkout in /root).
    void openBenchTo(uid_t uid)
    {
        for (const QString& dir : {m_bench->AppDir(), m_bench->Media(QString()), m_bench->PortsDir()})
            QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                   QFile::ReadOther | QFile::ExeOther));
        for (const QString& dir : {runtimeDir(), stateHome()})
            QVERIFY(::chown(QFile::encodeName(dir).constData(), uid, uid) == 0);
        for (const QString& file : QDir(m_bench->Media(QString())).entryList(QDir::Files))
            QVERIFY(QFile::setPermissions(m_bench->Media(file), QFile::ReadOwner | QFile::ReadOther));
        QVERIFY(QFile::copy(QStringLiteral(RAVELON_UPLOAD_PATH), userCopy()));
        QVERIFY(QFile::setPermissions(userCopy(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther));
        // The folders above the workbench must let that user through.
        for (QDir up(m_bench->AppDir()); !up.isRoot(); up.cdUp()) {
            struct stat info = {};
            QVERIFY(::stat(QFile::encodeName(up.path()).constData(), &info) == 0);
            QVERIFY2(info.st_mode & S_IXOTH, qPrintable(QStringLiteral("an ordinary user may not enter %1, where the "
                                                                       "workbench lies (TMPDIR)")
                                                            .arg(up.path())));
        }
    }

private slots:
    void init()
    {
        m_bench = std::make_unique<TWorkbench>();
        QVERIFY(m_bench->IsValid());
        QVERIFY(QDir().mkpath(runtimeDir()));
        QVERIFY(QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QDir().mkpath(stateHome()));
        QVERIFY(QDir().mkpath(m_bench->PortsDir()));
    }

    void cleanup() { m_bench.reset(); }

    void wireOnEachDevice_data()
    {
        QTest::addColumn<int>("devices");         // emulators on COM1, COM2 ...
        QTest::addColumn<QStringList>("options"); // before the files
        QTest::addColumn<QStringList>("receivers");
        QTest::addColumn<int>("probes"); // 56 before the erase command on each receiver
        QTest::addColumn<bool>("asNobody");
        QTest::newRow("one device, found as the window finds it")
            << 1 << QStringList{} << QStringList{"COM1"} << 2 << false;
        QTest::newRow("three devices, the first found takes the list")
            << 3 << QStringList{} << QStringList{"COM1"} << 2 << false;
        QTest::newRow("three devices, --all")
            << 3 << QStringList{"--all"} << QStringList{"COM1", "COM2", "COM3"} << 2 << false;
        QTest::newRow("three devices, each named with --port")
            << 3 << QStringList{"--port", "COM3", "--port", "COM1", "--port", "COM2"}
            << QStringList{"COM1", "COM2", "COM3"} << 1 << false;
        QTest::newRow("two devices, --all, as an ordinary user")
            << 2 << QStringList{"--all"} << QStringList{"COM1", "COM2"} << 2 << true;
    }

    void wireOnEachDevice()
    {
        QFETCH(int, devices);
        QFETCH(QStringList, options);
        QFETCH(QStringList, receivers);
        QFETCH(int, probes);
        QFETCH(bool, asNobody);
        if (asNobody && ::geteuid() != 0)
            QSKIP("an ordinary user already: the other rows run as one");
        const QList<QByteArray> samples{RandomSamples(7, 3000), RandomSamples(8, 1500), QByteArray()};
        const QStringList files = m_bench->WriteClips(samples);
        QCOMPARE(files.size(), samples.size());
        QStringList ports;
        for (int i = 1; i <= devices; ++i) {
            ports << QStringLiteral("COM%1").arg(i);
            TEmulatorProcess* device = m_bench->StartDevice({}, ports.last());
            QVERIFY(device);
            if (asNobody)
                QVERIFY(::chmod(QFile::encodeName(device->SlavePath()).constData(), 0666) == 0);
        }
        if (asNobody)
            openBenchTo(Nobody);

        TCli cli(environment(), QStringList{"--lang", "en"} + options + files, asNobody,
                 asNobody ? userCopy() : QStringLiteral(RAVELON_UPLOAD_PATH));
        QCOMPARE(cli.Finish(), 0);
        const QByteArray wire = QByteArray(probes - 1, char(0x56)) + WireOf(samples);
        for (const QString& port : ports) {
            if (!receivers.contains(port)) {
                QVERIFY2(received(port).isEmpty(), qPrintable(port));
                continue;
            }
            const QByteArray got = received(port, wire.size());
            QVERIFY2(got == wire, qPrintable(QStringLiteral("%1: %2 bytes, expected %3; starts %4")
                                                 .arg(port)
                                                 .arg(got.size())
                                                 .arg(wire.size())
                                                 .arg(QString::fromLatin1(got.left(8).toHex(' ')))));
            const QString summary = cli.SummaryOf(port);
            QVERIFY2(summary.contains(QStringLiteral("Success!")) && summary.contains(QStringLiteral("4500 of 4500")),
                     qPrintable(cli.Report()));
            QCOMPARE(
                TOpenUploads(stateFile()).ZerosFor(TOpenUploads::DeviceIdentity(m_bench->Device(port)->SlavePath())),
                0);
        }
        verifyCleanAfterwards();
    }

    // One device reached under two names (a link beside its own): it gets the list once, and nothing is reported
    // as failed because the second upload found the port taken by the first.
    void oneDeviceUnderTwoNames_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("probes"); // 56 before the erase command
        QTest::newRow("--all") << QStringList{"--all"} << 3;
        QTest::newRow("both named with --port") << QStringList{"--port", "COM1", "--port", "COM2"} << 1;
    }

    void oneDeviceUnderTwoNames()
    {
        QFETCH(QStringList, options);
        QFETCH(int, probes);
        const QList<QByteArray> samples{RandomSamples(11, 2500)};
        const QStringList files = m_bench->WriteClips(samples);
        TEmulatorProcess* device = m_bench->StartDevice({}, QStringLiteral("COM1"));
        QVERIFY(device);
        QVERIFY(QFile::link(device->SlavePath(), QDir(m_bench->PortsDir()).filePath(QStringLiteral("COM2"))));

        TCli cli(environment(), QStringList{"--lang", "en"} + options + files);
        QCOMPARE(cli.Finish(), 0);
        const QByteArray wire = QByteArray(probes - 1, char(0x56)) + WireOf(samples);
        QCOMPARE(received(QStringLiteral("COM1"), wire.size()), wire);
        QTest::qWait(200);
        QCOMPARE(received(QStringLiteral("COM1")), wire);
        QVERIFY2(cli.SummaryOf(QStringLiteral("COM1")).contains(QStringLiteral("Success!")), qPrintable(cli.Report()));
        QVERIFY2(cli.SummaryOf(QStringLiteral("COM2")).isEmpty(), qPrintable(cli.Report()));
        verifyCleanAfterwards();
    }

    // One of three devices vanishes inside its payload: its upload alone ends, the others get every byte. (The
    // payload is larger than what a pseudo-terminal holds, so the vanished line is met by a write, as a serial
    // port's would be met by the wait for the line to drain.)
    void oneOfThreeVanishes()
    {
        const QList<QByteArray> samples{RandomSamples(11, 100000)};
        const QStringList files = m_bench->WriteClips(samples);
        QVERIFY(m_bench->StartDevice({}, QStringLiteral("COM1")));
        QVERIFY(m_bench->StartDevice({"--vanish-after", "3000"}, QStringLiteral("COM2")));
        QVERIFY(m_bench->StartDevice({}, QStringLiteral("COM3")));
        const QString vanished = TOpenUploads::DeviceIdentity(m_bench->Device(QStringLiteral("COM2"))->SlavePath());

        TCli cli(environment(), QStringList{"--lang", "en", "--all"} + files);
        QCOMPARE(cli.Finish(), 1);
        const QByteArray wire = QByteArray(1, char(0x56)) + WireOf(samples);
        for (const QString port : {"COM1", "COM3"}) {
            QCOMPARE(received(port, wire.size()), wire);
            QVERIFY2(cli.SummaryOf(port).contains(QStringLiteral("Success!")), qPrintable(cli.Report()));
        }
        const QByteArray cut = received(QStringLiteral("COM2"));
        QCOMPARE(cut.size(), 3000);
        QVERIFY(cut.startsWith(Hex("56 56 56 43 44")));
        QCOMPARE(cut.mid(5), PayloadOf(samples.first()).left(3000 - 5));
        const QString summary = cli.SummaryOf(QStringLiteral("COM2"));
        QVERIFY2(summary.contains(QStringLiteral("failed")), qPrintable(cli.Report()));
        QVERIFY2(cli.Err().contains(QStringLiteral("COM2: ")) && cli.Err().contains(QStringLiteral("disconnected")),
                 qPrintable(cli.Report()));
        // The cut-off upload is remembered for that device alone, to be closed before its next probe.
        QCOMPARE(TOpenUploads(stateFile()).ZerosFor(vanished), 2);
        verifyCleanAfterwards();
    }

    // A port named on the command line that answers the probe wrongly is not erased; the other one is served.
    void namedPortThatAnswersWrongly()
    {
        const QList<QByteArray> samples{RandomSamples(3, 2000)};
        const QStringList files = m_bench->WriteClips(samples);
        QVERIFY(m_bench->StartDevice({}, QStringLiteral("COM1")));
        QVERIFY(m_bench->StartDevice({"--probe-reply", "31"}, QStringLiteral("COM2")));
        TCli cli(environment(), QStringList{"--lang", "en", "--port", "COM2", "--port", "COM1"} + files);
        QCOMPARE(cli.Finish(), 1);
        const QByteArray wire = WireOf(samples);
        QCOMPARE(received(QStringLiteral("COM1"), wire.size()), wire);
        QTest::qWait(200);
        QCOMPARE(received(QStringLiteral("COM2")), Hex("56"));
        QVERIFY2(cli.SummaryOf(QStringLiteral("COM2")).contains(QStringLiteral("failed")), qPrintable(cli.Report()));
        QVERIFY2(cli.Err().contains(QStringLiteral("COM2 is not a Tonalix: it answered 31")), qPrintable(cli.Report()));
        // The advice is the command line's own: there is no Start button to press.
        QVERIFY2(cli.Err().contains(QStringLiteral("then run the command again.")) &&
                     !cli.Err().contains(QStringLiteral("Start")),
                 qPrintable(cli.Report()));
        verifyCleanAfterwards();
    }

    void evenVolume()
    {
        // Samples 7E..82 rise and fall around the middle: a clip peaking at -36 dBFS.
        QByteArray quiet;
        for (int i = 0; i < 44100; ++i)
            quiet.append(char(0x80 + qRound(2 * std::sin(i * 0.0627))));
        const QStringList files = m_bench->WriteClips({quiet});
        QVERIFY(m_bench->StartDevice());
        TCli cli(environment(), QStringList{"--lang", "en", "--even-volume"} + files);
        QCOMPARE(cli.Finish(), 0);
        QVERIFY(m_bench->Device()->WaitForEvent(QStringLiteral("upload-end")));
        const QString end = m_bench->Device()->EventsStartingWith(QStringLiteral("clip 1 end")).value(0);
        // Lifted until its true peak is at -1 dBTP, as long as it was. Between the steps of so coarse a clip the
        // true peak stands some 0.5 dB above the samples' peak.
        QVERIFY2(end.contains(QStringLiteral(" duration=1.000000 ")), qPrintable(end));
        const double peak = end.section(QStringLiteral(" peak="), 1).section(QLatin1Char(' '), 0, 0).toDouble();
        QVERIFY2(peak > -2.5 && peak < -0.9, qPrintable(end));
        verifyCleanAfterwards();
    }

    void fileThatCannotBeConverted()
    {
        QVERIFY(m_bench->StartDevice());
        const QStringList files = m_bench->WriteClips({Hex("10 20")});
        QFile bad(m_bench->Media(QStringLiteral("not sound.mp3")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("this is not sound\n");
        bad.close();
        TCli cli(environment(), QStringList{"--lang", "en"} + files + QStringList{bad.fileName()});
        QCOMPARE(cli.Finish(), 4);
        QVERIFY2(cli.Err().contains(bad.fileName()) && cli.Err().contains(QStringLiteral("Nothing was sent")),
                 qPrintable(cli.Report()));
        QVERIFY2(cli.Err().contains(QStringLiteral("then run the command again.")), qPrintable(cli.Report()));
        // Every file is converted before any device is looked for: not even a probe went out.
        QTest::qWait(100);
        QCOMPARE(received(QStringLiteral("COM1")), QByteArray());
        QVERIFY2(!cli.Out().contains(QStringLiteral("Looking for")), qPrintable(cli.Report()));
        verifyCleanAfterwards();
    }

    // Ctrl-C in each phase: what was open on the device is closed with its zero bytes, the work files go, and the
    // exit status says so.
    void interruptInEachPhase_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QStringList>("device");
        QTest::newRow("converting") << "converting" << QStringList{};
        QTest::newRow("waiting for the erase acknowledgement") << "erase wait" << QStringList{"--ack", "none"};
        QTest::newRow("sending") << "sending" << QStringList{"--pace", "11520"};
    }

    void interruptInEachPhase()
    {
        QFETCH(QString, phase);
        QFETCH(QStringList, device);
        TEmulatorProcess* emulator = m_bench->StartDevice(device);
        QVERIFY(emulator);
        // Conversion: many files, so that ffmpeg runs for a while. Sending: one clip of several seconds on the line.
        QList<QByteArray> samples;
        if (phase == QLatin1String("converting")) {
            for (int i = 0; i < 40; ++i)
                samples << RandomSamples(quint32(i), 40000);
        } else {
            samples << RandomSamples(5, 80000);
        }
        const QStringList files = m_bench->WriteClips(samples);
        QCOMPARE(files.size(), samples.size());

        TCli cli(environment(), QStringList{"--lang", "en"} + files);
        bool there = false;
        if (phase == QLatin1String("converting"))
            there = cli.WaitFor([&] { return !encoders().isEmpty(); });
        else if (phase == QLatin1String("erase wait"))
            there = cli.WaitFor([&] { return !emulator->EventsStartingWith(QStringLiteral("erase")).isEmpty(); });
        else
            there = cli.WaitFor([&] { return emulator->Received().size() > 5000; });
        QVERIFY2(there, qPrintable(cli.Report()));
        cli.Signal(SIGINT);
        QCOMPARE(cli.Finish(), 130);
        QVERIFY2(cli.Err().contains(QStringLiteral("Cancelling")), qPrintable(cli.Report()));

        if (phase == QLatin1String("converting")) {
            QTest::qWait(100);
            QCOMPARE(received(QStringLiteral("COM1")), QByteArray());
        } else {
            // The device saw its upload end as the protocol ends one.
            QVERIFY2(emulator->WaitForEvent(QStringLiteral("upload-end")), qPrintable(emulator->Events().join('\n')));
            const QByteArray wire = received(QStringLiteral("COM1"));
            if (phase == QLatin1String("erase wait")) {
                QCOMPARE(wire, Hex("56 56 56 43 00"));
            } else {
                QVERIFY2(wire.startsWith(Hex("56 56 56 43 44")) && wire.endsWith(Hex("00 00")),
                         wire.left(8).toHex(' ').constData());
                const QByteArray sent = wire.mid(5).chopped(2);
                QVERIFY(sent.size() > 5000 && sent.size() < samples.first().size());
                QCOMPARE(sent, PayloadOf(samples.first()).left(sent.size()));
            }
            QVERIFY2(cli.SummaryOf(QStringLiteral("COM1")).contains(QStringLiteral("cancelled")),
                     qPrintable(cli.Report()));
        }
        QCOMPARE(TOpenUploads(stateFile()).ZerosFor(TOpenUploads::DeviceIdentity(emulator->SlavePath())), 0);
        verifyCleanAfterwards();
    }

    // The reader of the output goes away (| head -n 1): the upload goes on to its end, nothing more is written, and
    // the exit status is the upload's.
    void closedOutputEndsNothing()
    {
        TEmulatorProcess* device = m_bench->StartDevice({"--pace", "11520"});
        QVERIFY(device);
        const QList<QByteArray> samples{RandomSamples(21, 20000)};
        const QStringList files = m_bench->WriteClips(samples);
        TCli cli(environment(),
                 QStringList{"-c", "\"$0\" --lang en \"$@\" | head -n 1; exit ${PIPESTATUS[0]}",
                             QStringLiteral(RAVELON_UPLOAD_PATH)} +
                     files,
                 false, QStringLiteral("/bin/bash"));
        QCOMPARE(cli.Finish(), 0);
        QCOMPARE(cli.Out(), QStringLiteral("Coding in progress...\n"));
        const QByteArray wire = QByteArray(1, char(0x56)) + WireOf(samples);
        QCOMPARE(received(QStringLiteral("COM1"), wire.size()), wire);
        QVERIFY(device->WaitForEvent(QStringLiteral("upload-end")));
        verifyCleanAfterwards();
    }

    // File names as the system has them: control characters in a name are shown, never handed to the terminal,
    // and a name that is not UTF-8 (Latin-2 bytes) is converted and uploaded.
    void namesAsTheSystemHasThem()
    {
        QVERIFY(m_bench->StartDevice());
        const QList<QByteArray> samples{RandomSamples(31, 2000), RandomSamples(32, 1500)};
        const QStringList clips = m_bench->WriteClips(samples);
        QCOMPARE(clips.size(), 2);
        const QByteArray media = QFile::encodeName(m_bench->Media(QString()));
        QCOMPARE(::rename(QFile::encodeName(clips.at(0)).constData(),
                          (media + "/title\x1b]0;pwned\x07\x1b[2J.wav").constData()),
                 0);
        QCOMPARE(::rename(QFile::encodeName(clips.at(1)).constData(), (media + "/hangosbemond\xe1s.wav").constData()),
                 0);
        const QString folder = QStringLiteral("'%1'").arg(m_bench->Media(QString()));
        const QString names = QStringLiteral("%1/title* %1/hangos*").arg(folder);

        const auto dry = TCli::Shell(environment(), QStringLiteral("--lang en --dry-run ") + names);
        QCOMPARE(dry->Finish(), 0);
        QVERIFY2(dry->Out().contains(QStringLiteral("/title\\x1B]0;pwned\\x07\\x1B[2J.wav: 2000 bytes")) &&
                     dry->Out().contains(QStringLiteral("/hangosbemond\\xE1s.wav: 1500 bytes")),
                 qPrintable(dry->Report()));
        QVERIFY2(!dry->Out().contains(QChar(0x1b)) && !dry->Out().contains(QChar(0x07)), qPrintable(dry->Report()));

        const auto upload = TCli::Shell(environment(), QStringLiteral("--lang en ") + names);
        QCOMPARE(upload->Finish(), 0);
        const QByteArray wire = QByteArray(1, char(0x56)) + WireOf(samples);
        QCOMPARE(received(QStringLiteral("COM1"), wire.size()), wire);
        verifyCleanAfterwards();
    }

    // ravelon-upload killed (kill -9) in the middle of a clip on the emulator's terminal, which the emulator keeps
    // open: nothing of the killed run holds the port, its work folder goes at the next start, and the next run
    // first closes the cut-off upload with the zero bytes remembered for the device, then leaves the list whole.
    void killedUploadLocksNothing()
    {
        TEmulatorProcess* device = m_bench->StartDevice({"--pace", "11520"});
        QVERIFY(device);
        const QList<QByteArray> samples{RandomSamples(41, 60000)};
        const QStringList files = m_bench->WriteClips(samples);
        const QString identity = TOpenUploads::DeviceIdentity(device->SlavePath());
        {
            TCli killed(environment(), QStringList{"--lang", "en"} + files);
            QVERIFY2(killed.WaitFor([&] { return device->Received().size() > 5000; }), qPrintable(killed.Report()));
            killed.Signal(SIGKILL);
            QCOMPARE(killed.Finish(), -1);
        }
        // What the killed run had handed to the terminal still arrives, at the line's pace; then the line is quiet.
        qsizetype before = -1;
        for (int look = 0; look < 40 && device->Received().size() != before; ++look) {
            before = device->Received().size();
            QTest::qWait(500);
        }
        QVERIFY(before < 60000);
        QCOMPARE(TOpenUploads(stateFile()).ZerosFor(identity), 2);
        QCOMPARE(QDir(workRoot()).entryList({QStringLiteral("run-*")}, QDir::Dirs | QDir::Hidden).size(), 1);

        TCli next(environment(), QStringList{"--lang", "en"} + files);
        QVERIFY2(next.Finish(60000) == 0, qPrintable(next.Report() + device->Events().join('\n')));
        // Two ends of an upload: the cut-off one's, closed by the zero bytes, and the new one's.
        QVERIFY(device->WaitForEvents(QStringLiteral("upload-end"), 2, 30000));
        const QByteArray after = device->Received().mid(before);
        // The closing zero bytes come before anything else the device gets.
        QVERIFY2(after.startsWith(Hex("00 00 56")), after.left(8).toHex(' ').constData());
        QVERIFY2(after.endsWith(WireOf(samples).mid(1)),
                 qPrintable(QStringLiteral("%1 bytes: %2 ... %3")
                                .arg(after.size())
                                .arg(QString::fromLatin1(after.left(12).toHex(' ')),
                                     QString::fromLatin1(after.right(6).toHex(' ')))));
        QCOMPARE(SavedClips(device->SaveDir()), QList<QByteArray>{PayloadOf(samples.first())});
        QCOMPARE(TOpenUploads(stateFile()).ZerosFor(identity), 0);
        verifyCleanAfterwards();
    }

    // Odd things where the note of cut-off uploads and its lock belong: nothing waits on them or reads them whole,
    // each is named; the upload goes ahead where its note can take their place, and otherwise erases nothing.
    void oddStateFiles_data()
    {
        QTest::addColumn<QString>("where"); // "state" or "lock"
        QTest::addColumn<QString>("what");  // "fifo", "folder" or "huge"
        QTest::addColumn<bool>("uploads");
        QTest::addColumn<QString>("says");
        QTest::newRow("a named pipe as the note") << "state"
                                                  << "fifo" << true << "is a named pipe, not a regular file";
        QTest::newRow("a folder as the note") << "state"
                                              << "folder" << false << "is a folder, not a regular file";
        QTest::newRow("150 MB as the note") << "state"
                                            << "huge" << true << "holds 150000000 bytes";
        QTest::newRow("a named pipe as the lock") << "lock"
                                                  << "fifo" << false << "is a named pipe, not a regular file";
        QTest::newRow("a folder as the lock") << "lock"
                                              << "folder" << false << "is a folder, not a regular file";
    }

    void oddStateFiles()
    {
        QFETCH(QString, where);
        QFETCH(QString, what);
        QFETCH(bool, uploads);
        QFETCH(QString, says);
        TEmulatorProcess* device = m_bench->StartDevice();
        QVERIFY(device);
        const QList<QByteArray> samples{RandomSamples(51, 3000)};
        const QStringList files = m_bench->WriteClips(samples);
        const QString odd = where == QLatin1String("state") ? stateFile() : stateFile() + QStringLiteral(".lock");
        QVERIFY(QDir().mkpath(QFileInfo(odd).path()));
        const QByteArray oddName = QFile::encodeName(odd);
        if (what == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(oddName.constData(), 0600), 0);
        else if (what == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(odd));
        else
            QVERIFY(WriteFile(odd, QByteArray()) && ::truncate(oddName.constData(), 150000000) == 0);

        const QString named = QStringLiteral("\"%1\" %2").arg(odd, says);
        {
            TCli list(environment(), {"--lang", "en", "--list"});
            QCOMPARE(list.Finish(), 0);
            QVERIFY2(list.Err().contains(named), qPrintable(list.Report()));
        }
        TCli cli(environment(), QStringList{"--lang", "en"} + files);
        if (uploads) {
            QCOMPARE(cli.Finish(), 0);
            // The probe of --list, the one that found the device, then the upload.
            const QByteArray wire = QByteArray(2, char(0x56)) + WireOf(samples);
            QCOMPARE(received(QStringLiteral("COM1"), wire.size()), wire);
            // The note took the odd thing's place.
            QVERIFY(QFileInfo(stateFile()).isFile() && QFileInfo(stateFile()).size() < 1000);
        } else {
            QCOMPARE(cli.Finish(), 1);
            QVERIFY2(cli.Err().contains(QStringLiteral("cannot note that an upload to COM1 is under way, so it did "
                                                       "not erase the device: ") +
                                        named),
                     qPrintable(cli.Report()));
            QTest::qWait(100);
            QVERIFY(!received(QStringLiteral("COM1")).contains('\x43'));
        }
        verifyCleanAfterwards();
    }

    // Messages say what the program saw: the cause the system gave, and the folder it concerns, with advice that
    // fits it (never a script that only a checkout has).
    void messagesSayWhatWasSeen_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("a read-only home")
            << "read-only home" << 4 << "/home/.cache/ravelon-uploader\": Read-only file system.";
        QTest::newRow("a full disk where the work folders go") << "full disk" << 4 << "/runtime/ravelon-uploader/run-";
    }

    void messagesSayWhatWasSeen()
    {
        QFETCH(QString, situation);
        QFETCH(int, status);
        QFETCH(QString, says);
        if (::geteuid() != 0)
            QSKIP("mounting a file system needs the superuser");
        QVERIFY(m_bench->StartDevice());
        // A clip whose converted file (about 130 KB) does not fit into 64 KB.
        const QStringList files = m_bench->WriteClips({RandomSamples(61, 3 * 44100)});
        QProcessEnvironment env = environment();
        const QString home = m_bench->AppDir() + QStringLiteral("home");
        QString mounted;
        if (situation == QLatin1String("read-only home")) {
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            env.remove(QStringLiteral("XDG_CACHE_HOME"));
            mounted = home;
            QVERIFY(QDir().mkpath(home));
            QCOMPARE(::mount("tmpfs", QFile::encodeName(home).constData(), "tmpfs", MS_RDONLY, "size=64k"), 0);
        } else {
            mounted = runtimeDir();
            QCOMPARE(::mount("tmpfs", QFile::encodeName(mounted).constData(), "tmpfs", 0, "size=64k,mode=0700"), 0);
        }
        TCli cli(env, QStringList{"--lang", "en"} + files);
        const int got = cli.Finish();
        const QStringList left = QDir(workRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QCOMPARE(::umount(QFile::encodeName(mounted).constData()), 0);
        QCOMPARE(got, status);
        QVERIFY2(cli.Err().contains(says), qPrintable(cli.Report()));
        if (situation == QLatin1String("full disk"))
            QVERIFY2(cli.Err().contains(QStringLiteral("\" is full (No space left on device)")),
                     qPrintable(cli.Report()));
        QVERIFY2(!cli.Err().contains(QStringLiteral("setup")) && !cli.Err().contains(QStringLiteral("laid out")) &&
                     !cli.Err().contains(QStringLiteral("No such file")),
                 qPrintable(cli.Report()));
        QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
        QTest::qWait(100);
        QCOMPARE(received(QStringLiteral("COM1")), QByteArray());
    }

    void dryRunSizesAreThePayloads()
    {
        QVERIFY(m_bench->StartDevice());
        const QList<QByteArray> samples{Hex("00 80 FF"), QByteArray(), RandomSamples(9, 11520)};
        const QStringList files = m_bench->WriteClips(samples);
        TCli cli(environment(), QStringList{"--lang", "en", "--dry-run"} + files);
        QCOMPARE(cli.Finish(), 0);
        qint64 total = 0;
        for (int i = 0; i < samples.size(); ++i) {
            const qint64 size = PayloadOf(samples.at(i)).size();
            total += size;
            const QString line = cli.LineStartingWith(QStringLiteral("%1. %2: ").arg(i + 1).arg(files.at(i)));
            QVERIFY2(line.contains(QStringLiteral(": %1 bytes, ").arg(size)), qPrintable(cli.Report()));
            // How long it plays: 44100 samples a second.
            QVERIFY2(line.contains(QStringLiteral(" bytes, %1 s of sound, ").arg(double(size) / 44100, 0, 'f', 1)),
                     qPrintable(cli.Report()));
        }
        QVERIFY2(cli.LineStartingWith(QStringLiteral("Total: %1 bytes, ").arg(total)).contains(QStringLiteral("1.0 s")),
                 qPrintable(cli.Report()));
        // No port opened: not even a probe.
        QTest::qWait(100);
        QCOMPARE(received(QStringLiteral("COM1")), QByteArray());
        verifyCleanAfterwards();
    }

    // --list on a scratch set of ports: what is on each, and the hint the window would show.
    void listOfPorts()
    {
        QVERIFY(m_bench->StartDevice({}, QStringLiteral("COM1")));
        QVERIFY(m_bench->StartDevice({"--probe-reply", "31 37"}, QStringLiteral("COM2")));
        // A port that another program holds, and only it.
        TRawPty held;
        QVERIFY(held.IsValid());
        TLockHolder holder;
        QVERIFY(holder.Hold(held.SlavePath()));
        TRawPty silent;
        QVERIFY(silent.IsValid() && silent.HoldSlave());
        const QDir ports(m_bench->PortsDir());
        QVERIFY(QFile::link(held.SlavePath(), ports.filePath(QStringLiteral("COM3"))));
        QVERIFY(QFile::link(silent.SlavePath(), ports.filePath(QStringLiteral("COM4"))));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), ports.filePath(QStringLiteral("COM5"))));
        QVERIFY(QFile::link(m_bench->AppDir() + QStringLiteral("unplugged"), ports.filePath(QStringLiteral("COM6"))));

        // Each port: the device its name leads to, and what was found there.
        const QList<std::tuple<QString, QString, QString>> expected{
            {"COM1", m_bench->Device("COM1")->SlavePath(), QStringLiteral("Tonalix")},
            {"COM2", m_bench->Device("COM2")->SlavePath(), QStringLiteral("another device: it answered 31 37")},
            {"COM3", held.SlavePath(), QStringLiteral("held by another program: sleep, pid %1").arg(holder.Pid())},
            {"COM4", silent.SlavePath(), QStringLiteral("no answer to the probe")},
            {"COM5", QStringLiteral("/dev/null"), QStringLiteral("not a serial port")},
            {"COM6", ports.filePath(QStringLiteral("COM6")), QStringLiteral("gone")},
        };
        {
            TCli cli(environment(), {"--lang", "en", "--list"});
            QCOMPARE(cli.Finish(), 0);
            for (const auto& [port, device, words] : expected) {
                const QStringList columns =
                    cli.LineStartingWith(port + QLatin1Char(' ')).split(QRegularExpression(QStringLiteral("\\s{2,}")));
                QVERIFY2(columns.size() == 3 && columns.at(1) == device && columns.at(2).startsWith(words),
                         qPrintable(cli.Report()));
            }
            QVERIFY2(cli.Out().contains(QStringLiteral("\nTonalix detected on COM1!\n")), qPrintable(cli.Report()));
        }
        // Without the Tonalix: the window's hint, and the status says no device.
        m_bench->StopDevice(QStringLiteral("COM1"));
        TCli cli(environment(), {"--lang", "en", "--list"});
        QCOMPARE(cli.Finish(), 3);
        QVERIFY2(cli.Out().contains(
                     QStringLiteral("COM3 is in use by sleep (pid %1). Close that program.").arg(holder.Pid())),
                 qPrintable(cli.Report()));
        QVERIFY(!cli.Out().contains(QStringLiteral("detected")));
        // Nothing but probes went to the ports that opened.
        QCOMPARE(received(QStringLiteral("COM2")), Hex("56 56"));
        char nothing[8];
        QCOMPARE(::read(held.Master(), nothing, sizeof nothing), ssize_t(-1));
    }

    // A user outside the dialout group: every port refused, and the window's hint says what to do.
    void listAsAUserWithoutAccess()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to run the program as another user");
        QVERIFY(m_bench->StartDevice());
        openBenchTo(Nobody);
        TCli cli(environment(), {"--lang", "hu", "--list"}, true, userCopy());
        QCOMPARE(cli.Finish(), 3);
        QVERIFY2(cli.LineStartingWith(QStringLiteral("COM1 ")).contains(QStringLiteral("nincs hozzáférési jog")),
                 qPrintable(cli.Report()));
        // The pseudo-terminal lets its group write only: joining a group would not help, and the hint does not say so.
        QVERIFY2(cli.Out().contains(QStringLiteral("Nincs joga a(z) COM1 porthoz")) &&
                     cli.Out().contains(QStringLiteral("a csoportja sem használhatja")) &&
                     !cli.Out().contains(QStringLiteral("usermod")),
                 qPrintable(cli.Report()));
        QCOMPARE(received(QStringLiteral("COM1")), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
