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

#include <csignal>
#include <grp.h>
#include <memory>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

constexpr uid_t Nobody = 65534;

// One run of the command line: its output collected while the test waits, killed (with its children's
// cleanup) should the test end first.
class TCli
{
public:
    TCli(const QProcessEnvironment& environment, const QStringList& arguments, bool asNobody = false)
    {
        m_process.setProgram(QStringLiteral(RAVELON_UPLOAD_PATH));
        m_process.setArguments(arguments);
        m_process.setProcessEnvironment(environment);
        m_process.setChildProcessModifier([asNobody] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
                ::_exit(121);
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

    qint64 Pid() const { return m_process.processId(); }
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
        QVERIFY2(processesMentioning(QStringLiteral("ffmpeg"), runtimeDir()).isEmpty(), "an encoder was left running");
    }

    // Lets an ordinary user into the workbench: its folders, the media, the runtime and state folders as its own.
    void openBenchTo(uid_t uid)
    {
        for (const QString& dir : {m_bench->AppDir(), m_bench->Media(QString()), m_bench->PortsDir()})
            QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                   QFile::ReadOther | QFile::ExeOther));
        for (const QString& dir : {runtimeDir(), stateHome()})
            QVERIFY(::chown(QFile::encodeName(dir).constData(), uid, uid) == 0);
        for (const QString& file : QDir(m_bench->Media(QString())).entryList(QDir::Files))
            QVERIFY(QFile::setPermissions(m_bench->Media(file), QFile::ReadOwner | QFile::ReadOther));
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

        TCli cli(environment(), QStringList{"--lang", "en"} + options + files, asNobody);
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
        // Only the probe that found the device.
        QCOMPARE(received(QStringLiteral("COM1")), Hex("56"));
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
            there = cli.WaitFor([&] { return !processesMentioning(QStringLiteral("ffmpeg"), runtimeDir()).isEmpty(); });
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
            QCOMPARE(received(QStringLiteral("COM1")), Hex("56"));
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
        TCli cli(environment(), {"--lang", "hu", "--list"}, true);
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
