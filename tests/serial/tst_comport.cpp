// The port layer on real pseudo-terminals: line settings, byte transparency, open failures, received characters,
// writes that cannot go out or wait for a slow line, and closing without losing output.
#include "base/Cancel.h"
#include "base/Errors.h"
#include "serial/ComPort.h"
#include "serial/LineSettings.h"
#include "serial/PortNames.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/Media.h"
#include "tests/support/Workbench.h"

#include "RawPty.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <ctime>
#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

namespace {

QByteArray allByteValues()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    return all;
}

// A payload as the upload sends it: every byte value but 00, in an order that is not periodic.
QByteArray payloadOf(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(1 + x % 255);
    }
    return bytes;
}

// Processor time this process has used so far, in nanoseconds.
qint64 processorNs()
{
    timespec t = {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Counts the activations of every notifier that announces room to write.
class TWriteNoticeCounter : public QObject
{
public:
    int Count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::SockAct) {
            const auto* notifier = qobject_cast<QSocketNotifier*>(watched);
            if (notifier && notifier->type() == QSocketNotifier::Write)
                ++Count;
        }
        return false;
    }
};

// The state letter of a process in /proc ("T" once it is stopped).
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() ? text.at(close + 2) : '?';
}

// The comport_writer program in a process of its own; killed when the test ends, also when it is stopped.
class TWriterProcess
{
public:
    TWriterProcess(const QString& port, const QString& payloadFile)
    {
        m_process.setProgram(QStringLiteral(COMPORT_WRITER_PATH));
        m_process.setArguments({port, payloadFile});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }
    ~TWriterProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    TWriterProcess(const TWriterProcess&) = delete;
    TWriterProcess& operator=(const TWriterProcess&) = delete;

    QProcess& Process() { return m_process; }
    // The value of the output line "name value", empty when there is none.
    QString Line(const QString& name)
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        for (const QString& line : m_output.split(QLatin1Char('\n'))) {
            if (line.startsWith(name + QLatin1Char(' ')))
                return line.mid(name.size() + 1);
        }
        return {};
    }
    QString Output() const { return m_output; }

private:
    QProcess m_process;
    QString m_output;
};

} // namespace

class TestComPort : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lineSettingsAreTheDevicesOnTheTty();
    void bytesPassUnchanged_data();
    void bytesPassUnchanged();
    void inputFromBeforeOpenIsDiscarded();

    void openFailures_data();
    void openFailures();
    void openRefusesPortHeldByAnotherComPort();
    void openRefusesPortLockedByAnotherProcess();
    void openExplainsMissingPermission();
    void exclusivityEndsWithTheProgram_data();
    void exclusivityEndsWithTheProgram();

    void uucpLocks_data();
    void uucpLocks();
    void unreadableLockRefusesThePort_data();
    void unreadableLockRefusesThePort();
    void lockFolderThatTakesNoFile();
    void settingsAreRestoredOnClose_data();
    void settingsAreRestoredOnClose();
    void ownTerminalsAreRefused_data();
    void ownTerminalsAreRefused();

    void asyncAnnouncesEachArrivalOnce();
    void asyncInputKeepsTheNewestBytesWhenFull();
    void plainModeAnnouncesNothing();

    void closeDeliversEverythingWritten();
    void writeToStalledReader_data();
    void writeToStalledReader();
    void blockedWriteEndsWhenCancelled();
    void vanishedDeviceIsReported_data();
    void vanishedDeviceIsReported();
    void questionWhileAWriteWaits_data();
    void questionWhileAWriteWaits();
    void writesAtTheLinePace_data();
    void writesAtTheLinePace();

private:
    // A ports folder in which COMn links can be made, and the names that resolve through it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString portsDir() const { return m_dir->filePath(QStringLiteral("ports")); }
    TPortNames names() const { return TPortNames(portsDir(), {}); }
    // A scratch system root with a lock folder (/run/lock, and /var/lock as a folder of its own when asked) and a
    // process table, and the names that read it.
    QString root() const { return m_dir->filePath(QStringLiteral("root")); }
    void makeRoot(bool separateVarLock = false);
    TPortNames rootedNames() const { return TPortNames(portsDir(), {}, TSystemRoot(root())); }
    void link(const QString& name, const QString& target)
    {
        QVERIFY(QFile::link(target, QDir(portsDir()).filePath(name)));
    }
    // Writes until the system refuses more (the reader stopped reading); the port must be open and plain.
    static void fillOutputQueue(TComPort& port, TRawPty& pty);
};

void TestComPort::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("ports")));
}

void TestComPort::cleanup()
{
    m_dir.reset();
}

void TestComPort::makeRoot(bool separateVarLock)
{
    QStringList folders{QStringLiteral("run/lock"), QStringLiteral("proc/1")};
    if (separateVarLock)
        folders << QStringLiteral("var/lock");
    for (const QString& folder : folders)
        QVERIFY(QDir(root()).mkpath(folder));
    for (const char* folder : {"/run/lock", "/var/lock"})
        ::chmod(QFile::encodeName(root() + QLatin1String(folder)).constData(), 01777);
}

namespace {

// A terminal's settings as a comparable value.
QByteArray settingsOf(int fd)
{
    termios t = {};
    if (::tcgetattr(fd, &t) != 0)
        return "(no settings)";
    return QByteArray(reinterpret_cast<const char*>(&t), sizeof t);
}

// Cooked, echoing, 9600 baud, with odd control characters: nothing like the device's settings.
void setDistinctSettings(int fd)
{
    termios t = {};
    QCOMPARE(::tcgetattr(fd, &t), 0);
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB;
    t.c_cc[VMIN] = 3;
    t.c_cc[VTIME] = 7;
    QCOMPARE(::cfsetspeed(&t, B9600), 0);
    QCOMPARE(::tcsetattr(fd, TCSANOW, &t), 0);
}

QByteArray asciiPid(qint64 pid)
{
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

QByteArray binaryPid(int pid)
{
    return QByteArray(reinterpret_cast<const char*>(&pid), sizeof pid);
}

} // namespace

void TestComPort::lineSettingsAreTheDevicesOnTheTty()
{
    // The table itself: what the device expects on the wire.
    QCOMPARE(DeviceLineSettings.BaudRate, 115200);
    QCOMPARE(DeviceLineSettings.DataBits, 8);
    QVERIFY(DeviceLineSettings.Parity == TLineSettings::TParity::None);
    QCOMPARE(DeviceLineSettings.StopBits, 1);
    QVERIFY(!DeviceLineSettings.HardwareFlowControl);
    QVERIFY(!DeviceLineSettings.SoftwareFlowControl);
    QVERIFY(!DeviceLineSettings.Dtr);
    QVERIFY(!DeviceLineSettings.Rts);
    QVERIFY(!DeviceLineSettings.HangUpOnClose);
    QCOMPARE(DeviceLineSettings.ReadMinChars, 0);
    QCOMPARE(DeviceLineSettings.ReadTimeoutDeciseconds, 0);
    QCOMPARE(DeviceLineSettings.WriteStallLimitMs, 4000);

    // What the terminal reports once the port is open (the master reports the slave's settings).
    TRawPty pty;
    QVERIFY(pty.IsValid());
    TComPort port(nullptr, names());
    port.Port = pty.SlavePath();
    port.BaudRate = br115200;
    port.Open();
    QVERIFY(port.Connected());
    termios t = {};
    QCOMPARE(::tcgetattr(pty.Master(), &t), 0);

    QCOMPARE(cfgetispeed(&t), speed_t(B115200));
    QCOMPARE(cfgetospeed(&t), speed_t(B115200));
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(bool(t.c_cflag & PARENB), DeviceLineSettings.Parity != TLineSettings::TParity::None);
    QCOMPARE(bool(t.c_cflag & CSTOPB), DeviceLineSettings.StopBits == 2);
    QCOMPARE(bool(t.c_cflag & CRTSCTS), DeviceLineSettings.HardwareFlowControl);
    QCOMPARE(bool(t.c_cflag & HUPCL), DeviceLineSettings.HangUpOnClose);
    QCOMPARE(bool(t.c_cflag & CLOCAL), DeviceLineSettings.IgnoreModemLines);
    QCOMPARE(bool(t.c_cflag & CREAD), DeviceLineSettings.Receiver);
    QCOMPARE(bool(t.c_iflag & (IXON | IXOFF | IXANY)), DeviceLineSettings.SoftwareFlowControl);
    // Raw: nothing translated, stripped, echoed, edited or turned into signals.
    QCOMPARE(t.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC), tcflag_t(0));
    QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
    QCOMPARE(t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), tcflag_t(0));
    QCOMPARE(int(t.c_cc[VMIN]), DeviceLineSettings.ReadMinChars);
    QCOMPARE(int(t.c_cc[VTIME]), DeviceLineSettings.ReadTimeoutDeciseconds);
    QCOMPARE(port.DevicePath(), pty.SlavePath());
}

void TestComPort::bytesPassUnchanged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("async");
    const QList<std::pair<const char*, QByteArray>> rows = {
        {"00 zero", QByteArray::fromHex("00")},
        {"01", QByteArray::fromHex("01")},
        {"0A line feed", QByteArray::fromHex("0a")},
        {"0D carriage return", QByteArray::fromHex("0d")},
        {"0D 0A", QByteArray::fromHex("0d0a")},
        {"11 XON", QByteArray::fromHex("11")},
        {"13 XOFF", QByteArray::fromHex("13")},
        {"03 04 1A 1C signal and end-of-file keys", QByteArray::fromHex("03041a1c")},
        {"7F FF", QByteArray::fromHex("7fff")},
        {"80 8A 8D high half", QByteArray::fromHex("808a8d")},
        {"all 256 values", allByteValues()},
    };
    for (const auto& [name, bytes] : rows) {
        QTest::addRow("%s, asynchronous", name) << bytes << true;
        QTest::addRow("%s, plain", name) << bytes << false;
    }
}

void TestComPort::bytesPassUnchanged()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, async);
    TRawPty pty;
    QVERIFY(pty.IsValid());
    TComPort port(nullptr, names());
    port.Port = pty.SlavePath();
    port.BaudRate = br115200;
    port.AsyncIO = async;
    port.Open();

    // Host to device, one write per byte as the upload does.
    for (char byte : bytes)
        QCOMPARE(port.WriteBytes(&byte, 1), 1);
    QCOMPARE(pty.Read(bytes.size(), 5000), bytes);
    QTest::qWait(50);
    QCOMPARE(pty.ReadNow(), QByteArray()); // nothing added: no CR before LF, no echo

    // Device to host.
    QVERIFY(pty.Write(bytes));
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QByteArray more;
            port.ReadAvailable(more, 1024);
            received += more;
            return received.size() >= bytes.size();
        }(),
        5000);
    QCOMPARE(received, bytes);
    QTest::qWait(50);
    QByteArray rest;
    QCOMPARE(port.ReadAvailable(rest, 1024), 0);
    QCOMPARE(pty.ReadNow(), QByteArray()); // nothing echoed back to the device
}

void TestComPort::inputFromBeforeOpenIsDiscarded()
{
    // A real port drops what arrives while it is closed; a stale "7" must not look like a fresh probe reply.
    TRawPty pty;
    QVERIFY(pty.IsValid());
    QVERIFY(pty.HoldSlave());
    TComPort port(nullptr, names());
    port.Port = pty.SlavePath();
    port.AsyncIO = false;
    port.Open();
    port.Close();
    QVERIFY(pty.Write(QByteArray::fromHex("3737")));
    QTest::qWait(50);
    port.Open();
    QTest::qWait(50);
    QByteArray reply;
    QCOMPARE(port.ReadAvailable(reply, 1024), 0);
    QVERIFY(pty.Write(QByteArray::fromHex("37")));
    QByteArray later;
    QTRY_VERIFY_WITH_TIMEOUT((port.ReadAvailable(reply, 1024), later += reply).size() > 0, 5000);
    QCOMPARE(later, QByteArray::fromHex("37"));
}

void TestComPort::openFailures_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("linkTarget"); // "" for no link, "dir"/"file" for a folder/file made here
    QTest::addColumn<QString>("expected");   // a part of the message besides the port's name

    QTest::newRow("name that resolves to nothing") << "COM77"
                                                   << ""
                                                   << "no such port";
    QTest::newRow("name that is not a port name") << "LPT1"
                                                  << ""
                                                  << "no such port";
    QTest::newRow("link to a missing device") << "COM5"
                                              << "/dev/pts/does-not-exist"
                                              << "not connected";
    QTest::newRow("link to a folder") << "COM6"
                                      << "dir"
                                      << "is not a serial port";
    QTest::newRow("link to a regular file") << "COM7"
                                            << "file"
                                            << "is not a serial port";
    QTest::newRow("path of a regular file") << "file"
                                            << ""
                                            << "is not a serial port";
    QTest::newRow("/dev/null") << "/dev/null"
                               << ""
                               << "is not a serial port";
    QTest::newRow("missing device path") << "/dev/ttyDoesNotExist9"
                                         << ""
                                         << "not connected";
}

void TestComPort::openFailures()
{
    QFETCH(QString, port);
    QFETCH(QString, linkTarget);
    QFETCH(QString, expected);

    const QString folder = m_dir->filePath(QStringLiteral("folder"));
    const QString file = m_dir->filePath(QStringLiteral("file"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(WriteFile(file, "data"));
    if (port == QLatin1String("file"))
        port = file;
    if (linkTarget == QLatin1String("dir"))
        linkTarget = folder;
    else if (linkTarget == QLatin1String("file"))
        linkTarget = file;
    if (!linkTarget.isEmpty())
        link(port, linkTarget);

    const int descriptors = OpenDescriptors();
    for (bool async : {true, false}) {
        TComPort com(nullptr, names());
        com.Port = port;
        com.BaudRate = br115200;
        com.AsyncIO = async;
        try {
            com.Open();
            QFAIL("Open succeeded");
        } catch (const EComPortExt& e) {
            QVERIFY2(e.Message().contains(port), qPrintable(e.Message()));
            QVERIFY2(e.Message().contains(expected), qPrintable(e.Message()));
        }
        QVERIFY(!com.Connected());
    }
    QCOMPARE(OpenDescriptors(), descriptors);
    QCOMPARE(ReadFile(file), QByteArray("data"));
}

void TestComPort::openRefusesPortHeldByAnotherComPort()
{
    TRawPty pty;
    QVERIFY(pty.IsValid());
    link(QStringLiteral("COM3"), pty.SlavePath());
    TComPort first(nullptr, names());
    first.Port = QStringLiteral("COM3");
    first.BaudRate = br115200;
    first.Open();

    // The same device, by its link and by its path.
    for (const QString& name : {QStringLiteral("COM3"), pty.SlavePath()}) {
        TComPort second(nullptr, names());
        second.Port = name;
        second.BaudRate = br115200;
        try {
            second.Open();
            QFAIL("the second object opened a port that is in use");
        } catch (const EComPortExt& e) {
            QVERIFY2(e.Message().contains(name), qPrintable(e.Message()));
            QVERIFY2(e.Message().contains(QLatin1String("another program is using it")), qPrintable(e.Message()));
        }
        QVERIFY(!second.Connected());
    }
    // The holder is undisturbed and keeps working.
    const char byte = 0x56;
    QCOMPARE(first.WriteBytes(&byte, 1), 1);
    QCOMPARE(pty.Read(1, 5000), QByteArray::fromHex("56"));

    // Once released, the port can be opened again.
    first.Close();
    TComPort third(nullptr, names());
    third.Port = QStringLiteral("COM3");
    third.Open();
    QVERIFY(third.Connected());
}

void TestComPort::openRefusesPortLockedByAnotherProcess()
{
    TRawPty pty;
    QVERIFY(pty.IsValid());
    link(QStringLiteral("COM2"), pty.SlavePath());
    // A holder whose name is longer than the 15 characters the kernel keeps of it.
    const QString program = m_dir->filePath(QStringLiteral("serial-bridge-of-the-lab"));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    TLockHolder holder;
    QVERIFY2(holder.Hold(pty.SlavePath(), program),
             "another process holds the device (needs the flock program, util-linux)");

    TComPort port(nullptr, names());
    port.Port = QStringLiteral("COM2");
    port.BaudRate = br115200;
    try {
        port.Open();
        QFAIL("opened a port locked by another process");
    } catch (const EComPortExt& e) {
        QVERIFY2(e.Message().contains(QLatin1String("COM2")), qPrintable(e.Message()));
        QVERIFY2(e.Message().contains(QLatin1String("another program is using it")), qPrintable(e.Message()));
        // The holder, as the process table tells (the flock program has become the copy of sleep), its name whole.
        QVERIFY2(e.Message().contains(QStringLiteral("(serial-bridge-of-the-lab, pid %1)").arg(holder.Pid())),
                 qPrintable(e.Message()));
    }
    QVERIFY(!port.Connected());
}

void TestComPort::openExplainsMissingPermission()
{
    TRawPty pty;
    QVERIFY(pty.IsValid());
    const QByteArray slave = QFile::encodeName(pty.SlavePath());
    // Root is refused too once it checks files as an ordinary user (the file-system user id, this thread only).
    QCOMPARE(::chmod(slave.constData(), ::geteuid() == 0 ? 0600 : 0000), 0);
    QString message;
    {
        TOrdinaryUser user;
        if (!user.Become())
            QSKIP("cannot change the file-system user id here");
        try {
            TComPort port(nullptr, names());
            port.Port = pty.SlavePath();
            port.Open();
        } catch (const EComPortExt& e) {
            message = e.Message();
        }
    }
    QVERIFY2(message.contains(pty.SlavePath()), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("permission denied")), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("dialout")), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("sudo usermod -aG dialout $USER")), qPrintable(message));
}

// What keeps other programs out of a port ends with the program that held it, however it ends, also on a
// pseudo-terminal that a bridge keeps open (socat, ser2net, a virtual machine, the emulator): the terminal's
// exclusive mark, which stays with the terminal, is neither set there nor believed. One that a program left is
// cleared by the superuser's next open, and named for an ordinary user, who cannot open the terminal then, with
// the program that keeps the terminal open.
void TestComPort::exclusivityEndsWithTheProgram_data()
{
    QTest::addColumn<QString>("left"); // what the earlier program left
    QTest::newRow("a writer killed (kill -9) in the middle of a write") << "killed writer";
    QTest::newRow("an exclusive mark, without a lock, left by a program that ended") << "stale mark";
}

void TestComPort::exclusivityEndsWithTheProgram()
{
    QFETCH(QString, left);
    // The emulator is the bridge: it keeps the terminal open all along.
    TEmulatorProcess::Options options;
    options.PortsDir = portsDir();
    options.Port = QStringLiteral("COM4");
    options.ExtraArgs = {QStringLiteral("--pace"), QStringLiteral("11520")};
    TEmulatorProcess emulator(options);
    QVERIFY(emulator.Start());
    const QByteArray slave = QFile::encodeName(emulator.SlavePath());

    if (left == QLatin1String("killed writer")) {
        // Killed while it waits in a write, many seconds before its end at the line's pace.
        const QString file = m_dir->filePath(QStringLiteral("payload"));
        QVERIFY(WriteFile(file, payloadOf(200000)));
        TWriterProcess writer(emulator.LinkPath(), file);
        writer.Process().start();
        QVERIFY(emulator.WaitForReceived(3000, 10000));
        ::kill(pid_t(writer.Process().processId()), SIGKILL);
        QVERIFY(writer.Process().waitForFinished(5000));
    } else {
        // A program marked the terminal exclusive and ended without a lock left behind.
        const int marker = ::open(slave.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(marker >= 0);
        QCOMPARE(::ioctl(marker, TIOCEXCL), 0);
        ::close(marker);
    }

    TComPort port(nullptr, names());
    port.Port = QStringLiteral("COM4");
    port.BaudRate = br115200;
    QString message;
    try {
        port.Open();
    } catch (const EComPortExt& e) {
        message = e.Message();
    }
    if (left == QLatin1String("stale mark") && ::geteuid() != 0) {
        // An ordinary user cannot open a marked terminal at all: the mark is named, with what keeps it.
        QVERIFY2(message.contains(QLatin1String("still marked for one program only")) &&
                     message.contains(QStringLiteral("(tonalix-emulator, pid %1)").arg(emulator.Pid())) &&
                     message.contains(QLatin1String("restart that program")),
                 qPrintable(message));
        QVERIFY(!message.contains(QLatin1String("another program is using it")));
        return;
    }
    QVERIFY2(message.isEmpty(), qPrintable(message));
    QVERIFY(port.Connected());
    // Open, the port keeps others out by its lock alone; the terminal carries no mark that could outlive it.
    const int other = ::open(slave.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY2(other >= 0, "the terminal is marked exclusive");
    int exclusive = -1;
    QCOMPARE(::ioctl(other, TIOCGEXCL, &exclusive), 0);
    QCOMPARE(exclusive, 0);
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), -1);
    ::close(other);
    port.Close();
}

void TestComPort::uucpLocks_data()
{
    QTest::addColumn<QString>("folder");     // the lock folder the other program wrote to: "run" or "var"
    QTest::addColumn<QByteArray>("content"); // its lock file; empty: none
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("holder"); // how the refusal names the holder

    // Process 1 always runs; 99999999 never does.
    QTest::newRow("no lock file") << "run" << QByteArray() << false << "";
    QTest::newRow("running owner, pid as text") << "run" << asciiPid(1) << true << "minicom, pid 1";
    QTest::newRow("running owner, pid as text without padding") << "run" << QByteArray("1") << true << "minicom, pid 1";
    QTest::newRow("running owner, pid as binary int") << "run" << binaryPid(1) << true << "minicom, pid 1";
    QTest::newRow("running owner, pid then program and user")
        << "run" << QByteArray("         1 minicom ann\n") << true << "minicom, pid 1";
    QTest::newRow("running owner, separate /var/lock") << "var" << asciiPid(1) << true << "minicom, pid 1";
    QTest::newRow("stale: owner ended, pid as text") << "run" << asciiPid(99999999) << false << "";
    QTest::newRow("stale: owner ended, pid as binary int") << "run" << binaryPid(99999999) << false << "";
    QTest::newRow("stale: owner ended, pid then program and user")
        << "run" << QByteArray("  99999999 minicom ann\n") << false << "";
    QTest::newRow("stale: separate /var/lock") << "var" << asciiPid(99999999) << false << "";
    QTest::newRow("stale: no process number") << "run" << QByteArray("garbage\n") << false << "";
    QTest::newRow("stale: empty") << "run" << QByteArray("\n") << false << "";
    QTest::newRow("this program's own") << "run" << asciiPid(::getpid()) << false << "";
}

void TestComPort::uucpLocks()
{
    QFETCH(QString, folder);
    QFETCH(QByteArray, content);
    QFETCH(bool, held);
    QFETCH(QString, holder);
    makeRoot(true);
    QVERIFY(WriteFile(root() + QStringLiteral("/proc/1/comm"), "minicom\n"));
    TRawPty pty;
    QVERIFY(pty.IsValid());
    QVERIFY(pty.HoldSlave());
    setDistinctSettings(pty.Master());
    const QByteArray before = settingsOf(pty.Master());
    link(QStringLiteral("COM3"), pty.SlavePath());
    const QString name = QStringLiteral("LCK..") + QFileInfo(pty.SlavePath()).fileName();
    const QString theirs = root() + QStringLiteral("/%1/lock/").arg(folder) + name;
    if (!content.isEmpty())
        QVERIFY(WriteFile(theirs, content));

    TComPort port(nullptr, rootedNames());
    port.Port = QStringLiteral("COM3");
    port.BaudRate = br115200;
    if (held) {
        try {
            port.Open();
            QFAIL("opened a port that another program holds with a lock file");
        } catch (const EComPortExt& e) {
            QVERIFY2(e.Message().contains(QLatin1String("COM3")), qPrintable(e.Message()));
            QVERIFY2(e.Message().contains(QLatin1String("another program is using it")), qPrintable(e.Message()));
            QVERIFY2(e.Message().contains(holder), qPrintable(e.Message()));
            QVERIFY2(e.Message().contains(theirs), qPrintable(e.Message()));
        }
        QVERIFY(!port.Connected());
        // The other program's line is as it left it, and its lock file too.
        QCOMPARE(settingsOf(pty.Master()), before);
        QCOMPARE(pty.ReadNow(), QByteArray());
        QCOMPARE(ReadFile(theirs), content);
        QCOMPARE(QDir(root() + QStringLiteral("/run/lock")).entryList(QDir::Files).size() +
                     QDir(root() + QStringLiteral("/var/lock")).entryList(QDir::Files).size(),
                 qsizetype(1));
        return;
    }

    port.Open();
    QVERIFY(port.Connected());
    const char probe = 0x56;
    QCOMPARE(port.WriteBytes(&probe, 1), 1);
    QCOMPARE(pty.Read(1, 5000), QByteArray::fromHex("56"));
    // While the port is open, its lock file names this process in both folders, ten characters and a newline.
    const QStringList ours{root() + QStringLiteral("/run/lock/") + name, root() + QStringLiteral("/var/lock/") + name};
    QCOMPARE(port.LockFiles(), content == asciiPid(::getpid()) ? QStringList{ours.at(1)} : ours);
    for (const QString& file : ours)
        QCOMPARE(ReadFile(file), asciiPid(::getpid()));
    // No temporary file is left beside them.
    for (const char* dir : {"/run/lock", "/var/lock"})
        QCOMPARE(QDir(root() + QLatin1String(dir)).entryList(QDir::Files), QStringList{name});
    port.Close();
    for (const QString& file : ours) {
        const bool kept = content == asciiPid(::getpid()) && file == ours.at(0);
        QVERIFY2(QFile::exists(file) == kept, qPrintable(file));
    }
    QCOMPARE(settingsOf(pty.Master()), before);
}

// A lock file that cannot be read is taken at its word, both when the port is used and when the port list only
// looks at it.
void TestComPort::unreadableLockRefusesThePort_data()
{
    QTest::addColumn<bool>("writeLockFile");
    QTest::newRow("used") << true;
    QTest::newRow("listed") << false;
}

void TestComPort::unreadableLockRefusesThePort()
{
    QFETCH(bool, writeLockFile);
    makeRoot(true);
    TRawPty pty;
    QVERIFY(pty.IsValid());
    QVERIFY(pty.HoldSlave());
    link(QStringLiteral("COM3"), pty.SlavePath());
    // A folder where the lock file should be: it opens, but nothing can be read from it, even by the superuser.
    const QString lock = root() + QStringLiteral("/run/lock/LCK..") + QFileInfo(pty.SlavePath()).fileName();
    QVERIFY(QDir().mkpath(lock));

    TComPort port(nullptr, rootedNames());
    port.Port = QStringLiteral("COM3");
    port.BaudRate = br115200;
    port.WriteLockFile = writeLockFile;
    try {
        port.Open();
        QFAIL("opened a port whose lock file cannot be read");
    } catch (const EComPortOpen& e) {
        QCOMPARE(e.Reason, TPortReason::Held);
        QCOMPARE(e.Holder.LockFile, lock);
        // Said as what it is: a lock file nobody can read, not a program that uses the port.
        QVERIFY2(e.Message().contains(QStringLiteral("its lock file %1 cannot be read (Is a directory)").arg(lock)),
                 qPrintable(e.Message()));
        QVERIFY2(!e.Message().contains(QLatin1String("another program is using it")), qPrintable(e.Message()));
    }
    QVERIFY(!port.Connected());
    QCOMPARE(pty.ReadNow(), QByteArray());
}

void TestComPort::lockFolderThatTakesNoFile()
{
    // A lock folder only root may write to: an ordinary user uses the port without a lock file. Not even its
    // owner may write to it (the test runs as the owner when it is not root).
    makeRoot();
    QCOMPARE(::chmod(QFile::encodeName(root() + QStringLiteral("/run/lock")).constData(), 0555), 0);
    for (const QString& dir : {m_dir->path(), root(), root() + QStringLiteral("/run")})
        QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
    TRawPty pty;
    QVERIFY(pty.IsValid());
    QCOMPARE(::chmod(QFile::encodeName(pty.SlavePath()).constData(), 0666), 0);
    link(QStringLiteral("COM3"), pty.SlavePath());
    QString message;
    QStringList locks;
    bool connected = false;
    {
        TOrdinaryUser user;
        if (!user.Become())
            QSKIP("cannot change the file-system user id here");
        TComPort port(nullptr, rootedNames());
        port.Port = QStringLiteral("COM3");
        try {
            port.Open();
            connected = port.Connected();
            locks = port.LockFiles();
            port.WriteBytes("\x56", 1);
        } catch (const EComPortExt& e) {
            message = e.Message();
        }
    }
    QVERIFY2(message.isEmpty(), qPrintable(message));
    QVERIFY(connected);
    QCOMPARE(locks, QStringList());
    QCOMPARE(QDir(root() + QStringLiteral("/run/lock")).entryList(QDir::Files), QStringList());
    QCOMPARE(pty.Read(1, 5000), QByteArray::fromHex("56"));
}

void TestComPort::settingsAreRestoredOnClose_data()
{
    QTest::addColumn<bool>("async");
    QTest::addColumn<bool>("release"); // released while open instead of closed
    QTest::newRow("asynchronous, closed") << true << false;
    QTest::newRow("plain, closed") << false << false;
    QTest::newRow("asynchronous, released while open") << true << true;
}

void TestComPort::settingsAreRestoredOnClose()
{
    QFETCH(bool, async);
    QFETCH(bool, release);
    TRawPty pty;
    QVERIFY(pty.IsValid());
    QVERIFY(pty.HoldSlave());
    setDistinctSettings(pty.Master());
    const QByteArray before = settingsOf(pty.Master());
    auto port = std::make_unique<TComPort>(nullptr, names());
    port->Port = pty.SlavePath();
    port->BaudRate = br115200;
    port->AsyncIO = async;
    for (int round = 0; round < 2; ++round) {
        port->Open();
        termios t = {};
        QCOMPARE(::tcgetattr(pty.Master(), &t), 0);
        QCOMPARE(cfgetospeed(&t), speed_t(B115200));
        QCOMPARE(t.c_lflag & (ICANON | ECHO), tcflag_t(0));
        const char byte = 0x43;
        QCOMPARE(port->WriteBytes(&byte, 1), 1);
        if (release && round == 1)
            port.reset();
        else
            port->Close();
        QCOMPARE(settingsOf(pty.Master()), before);
        QCOMPARE(pty.Read(1, 5000), QByteArray::fromHex("43"));
        if (!port)
            break;
    }
}

void TestComPort::ownTerminalsAreRefused_data()
{
    QTest::addColumn<QString>("terminal"); // "/dev/tty", or a pty made the controlling terminal / standard input
    QTest::newRow("/dev/tty") << "/dev/tty";
    QTest::newRow("/dev/console") << "/dev/console";
    QTest::newRow("/dev/tty0, a virtual console") << "/dev/tty0";
    QTest::newRow("controlling terminal") << "controlling";
    QTest::newRow("terminal on standard input") << "stdin";
}

void TestComPort::ownTerminalsAreRefused()
{
    QFETCH(QString, terminal);
    makeRoot();
    TRawPty pty;
    QVERIFY(pty.IsValid());
    QVERIFY(pty.HoldSlave());
    QByteArray before;
    QString path = terminal;
    int savedStdin = -1;
    if (terminal.startsWith(QLatin1Char('/'))) {
        if (!QFile::exists(terminal))
            QSKIP("no such device here");
    } else {
        path = pty.SlavePath();
        setDistinctSettings(pty.Master());
        before = settingsOf(pty.Master());
        if (terminal == QLatin1String("controlling")) {
            // The process table says this pty is the controlling terminal (field 7 of stat, the kernel's encoding).
            struct stat info = {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
            const qulonglong ttyNr = (minor(info.st_rdev) & 0xff) | (qulonglong(major(info.st_rdev)) << 8) |
                                     (qulonglong(minor(info.st_rdev) & ~0xffu) << 12);
            QVERIFY(QDir(root()).mkpath(QStringLiteral("proc/self")));
            QVERIFY(WriteFile(root() + QStringLiteral("/proc/self/stat"),
                              QStringLiteral("4321 (tst (x) y) S 1 4321 4321 %1 4321 0 0").arg(ttyNr).toLatin1()));
        } else {
            savedStdin = ::dup(STDIN_FILENO);
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
            QVERIFY(fd >= 0);
            ::dup2(fd, STDIN_FILENO);
            ::close(fd);
        }
    }
    QString message;
    bool connected = true;
    for (bool async : {true, false}) {
        TComPort port(nullptr, rootedNames());
        port.Port = path;
        port.AsyncIO = async;
        try {
            port.Open();
        } catch (const EComPortExt& e) {
            message = e.Message();
        }
        connected = port.Connected();
        if (connected)
            break;
    }
    if (savedStdin >= 0) {
        ::dup2(savedStdin, STDIN_FILENO);
        ::close(savedStdin);
    }
    QVERIFY(!connected);
    QVERIFY2(message.contains(path), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("your own terminal")), qPrintable(message));
    QCOMPARE(QDir(root() + QStringLiteral("/run/lock")).entryList(QDir::Files), QStringList());
    if (!before.isEmpty()) {
        QCOMPARE(settingsOf(pty.Master()), before);
        QCOMPARE(pty.ReadNow(), QByteArray());
    }
}

void TestComPort::asyncAnnouncesEachArrivalOnce()
{
    TRawPty pty;
    QVERIFY(pty.IsValid());
    TComPort port(nullptr, names());
    port.Port = pty.SlavePath();
    port.BaudRate = br115200;
    QList<int> counts;
    TComPort* sender = nullptr;
    // Like the upload's handler: notes the arrival, reads nothing.
    port.OnRxChar = [&](TComPort* from, int count) {
        sender = from;
        counts << count;
    };
    port.Open();
    QTest::qWait(50);
    QVERIFY(counts.isEmpty());

    QVERIFY(pty.Write(QByteArray::fromHex("414243")));
    QTRY_COMPARE_WITH_TIMEOUT(counts.size(), 1, 5000);
    QCOMPARE(sender, &port);
    QCOMPARE(counts.at(0), 3);
    // Unread characters do not announce themselves again.
    QTest::qWait(300);
    QCOMPARE(counts.size(), 1);

    QVERIFY(pty.Write(QByteArray::fromHex("4445")));
    QTRY_COMPARE_WITH_TIMEOUT(counts.size(), 2, 5000);
    QCOMPARE(counts.at(1), 5);
    QTest::qWait(300);
    QCOMPARE(counts.size(), 2);

    QByteArray str;
    QCOMPARE(port.ReadAvailable(str, 4), 4);
    QCOMPARE(str, QByteArray("ABCD"));
    QCOMPARE(port.ReadAvailable(str, 1024), 1);
    QCOMPARE(str, QByteArray("E"));
    QCOMPARE(port.ReadAvailable(str, 1024), 0);
    QVERIFY(str.isEmpty());
}

void TestComPort::asyncInputKeepsTheNewestBytesWhenFull()
{
    // A device sending noise for ever must not make the port grow without bound.
    TRawPty pty;
    QVERIFY(pty.IsValid());
    TComPort port(nullptr, names());
    port.Port = pty.SlavePath();
    int arrivals = 0;
    int lastCount = 0;
    port.OnRxChar = [&](TComPort*, int count) {
        ++arrivals;
        lastCount = count;
    };
    port.Open();
    QByteArray noise;
    for (int i = 0; i < 100000; ++i)
        noise.append(char((i * 7 + i / 256) & 0xff));
    QVERIFY(pty.Write(noise));
    QTRY_COMPARE_WITH_TIMEOUT(lastCount, 65536, 10000);
    QTest::qWait(100);
    QByteArray kept;
    QCOMPARE(port.ReadAvailable(kept, 1 << 20), 65536);
    QCOMPARE(kept, noise.right(65536));
    QVERIFY(arrivals > 1);
}

void TestComPort::plainModeAnnouncesNothing()
{
    TRawPty pty;
    QVERIFY(pty.IsValid());
    TComPort port(nullptr, names());
    port.Port = pty.SlavePath();
    port.BaudRate = br115200;
    port.AsyncIO = false;
    int announced = 0;
    port.OnRxChar = [&](TComPort*, int) { ++announced; };
    port.Open();

    // Nothing there: returns at once, empty.
    QByteArray str = "old";
    QCOMPARE(port.ReadAvailable(str, 1024), 0);
    QVERIFY(str.isEmpty());

    QVERIFY(pty.Write(QByteArray::fromHex("3778")));
    QTest::qWait(300);
    QCOMPARE(announced, 0);
    QCOMPARE(port.ReadAvailable(str, 1), 1);
    QCOMPARE(str, QByteArray::fromHex("37"));
    QCOMPARE(port.ReadAvailable(str, 1024), 1);
    QCOMPARE(str, QByteArray::fromHex("78"));
    QCOMPARE(announced, 0);
}

void TestComPort::closeDeliversEverythingWritten()
{
    QByteArray burst;
    for (int i = 0; i < 3000; ++i)
        burst.append(char(1 + i % 255));
    for (bool async : {true, false}) {
        TRawPty pty;
        QVERIFY(pty.IsValid());
        {
            TComPort port(nullptr, names());
            port.Port = pty.SlavePath();
            port.BaudRate = br115200;
            port.AsyncIO = async;
            port.Open();
            for (char byte : burst)
                port.WriteBytes(&byte, 1);
            port.Close();
            QVERIFY(!port.Connected());
            port.Open();
            port.WriteBytes("\0", 1);
        } // released while open: closes too
        QCOMPARE(pty.Read(burst.size() + 1, 5000), burst + QByteArray(1, '\0'));
    }
}

void TestComPort::fillOutputQueue(TComPort& port, TRawPty& pty)
{
    Q_UNUSED(pty);
    const char byte = 0x44;
    int written = 0;
    while (written < (1 << 22) && port.WriteBytes(&byte, 1) == 1)
        ++written;
    QVERIFY2(written > 0 && written < (1 << 22), "the output queue never filled");
}

void TestComPort::writeToStalledReader_data()
{
    QTest::addColumn<bool>("async");
    QTest::newRow("asynchronous: raises") << true;
    QTest::newRow("plain: returns 0") << false;
}

void TestComPort::writeToStalledReader()
{
    QFETCH(bool, async);
    TRawPty pty;
    QVERIFY(pty.IsValid());
    link(QStringLiteral("COM4"), pty.SlavePath());
    TComPort port(nullptr, names());
    port.Port = QStringLiteral("COM4");
    port.BaudRate = br115200;
    port.AsyncIO = async;
    port.Open();
    const char byte = 0x44;
    int written = 0;
    QString message;
    try {
        while (written < (1 << 22) && port.WriteBytes(&byte, 1) == 1)
            ++written;
    } catch (const EComPortExt& e) {
        message = e.Message();
    }
    QVERIFY(written > 0 && written < (1 << 22));
    if (async) {
        QVERIFY2(message.contains(QLatin1String("COM4")), qPrintable(message));
        QVERIFY2(message.contains(QLatin1String("timed out")), qPrintable(message));
    } else {
        QVERIFY2(message.isEmpty(), qPrintable(message));
    }
    QVERIFY(port.Connected());

    // Once the reader reads again, writing goes on and nothing written before was lost.
    QByteArray drained = pty.ReadNow();
    QTRY_VERIFY_WITH_TIMEOUT((drained += pty.ReadNow()).size() >= written, 5000);
    QCOMPARE(drained, QByteArray(written, 0x44));
    QCOMPARE(port.WriteBytes("\x43", 1), 1);
    QCOMPARE(pty.Read(1, 5000), QByteArray::fromHex("43"));
}

void TestComPort::blockedWriteEndsWhenCancelled()
{
    TRawPty pty;
    QVERIFY(pty.IsValid());
    TComPort port(nullptr, names());
    port.Port = pty.SlavePath();
    port.BaudRate = br115200;
    port.AsyncIO = false;
    port.Open();
    fillOutputQueue(port, pty);
    port.Close(); // bounded: nobody reads the queue
    port.AsyncIO = true;
    port.Open();

    TCancelToken token;
    port.SetCancelToken(&token);
    // The user cancels while the write waits: the window keeps processing events, so the cancel gets through.
    QTimer::singleShot(200, &token, &TCancelToken::Request);
    const char byte = 0x44;
    QString message;
    try {
        for (int i = 0; i < (1 << 22); ++i)
            port.WriteBytes(&byte, 1);
    } catch (const EComPortExt& e) {
        message = e.Message();
    }
    QVERIFY2(message.contains(QLatin1String("cancelled")), qPrintable(message));

    // A cancelled token stops the next blocked write before it waits.
    try {
        port.WriteBytes(&byte, 1);
        QFAIL("a write into the full queue returned");
    } catch (const EComPortExt& e) {
        QVERIFY2(e.Message().contains(QLatin1String("cancelled")), qPrintable(e.Message()));
    }
}

void TestComPort::vanishedDeviceIsReported_data()
{
    QTest::addColumn<bool>("async");
    QTest::newRow("asynchronous") << true;
    QTest::newRow("plain") << false;
}

void TestComPort::vanishedDeviceIsReported()
{
    QFETCH(bool, async);
    TRawPty pty;
    QVERIFY(pty.IsValid());
    link(QStringLiteral("COM8"), pty.SlavePath());
    TComPort port(nullptr, names());
    port.Port = QStringLiteral("COM8");
    port.BaudRate = br115200;
    port.AsyncIO = async;
    int announced = 0;
    port.OnRxChar = [&](TComPort*, int) { ++announced; };
    port.Open();
    pty.CloseMaster();

    const char byte = 0x44;
    if (async) {
        // The hang-up is noticed while events are processed, without a write.
        QTRY_VERIFY_WITH_TIMEOUT(port.Lost(), 5000);
        QCOMPARE(announced, 0);
        QVERIFY(port.Connected());
        try {
            port.WriteBytes(&byte, 1);
            QFAIL("a write to a vanished device returned");
        } catch (const EComPortExt& e) {
            QVERIFY2(e.Message().contains(QLatin1String("COM8")), qPrintable(e.Message()));
            QVERIFY2(e.Message().contains(QLatin1String("disconnected")), qPrintable(e.Message()));
        }
    } else {
        QCOMPARE(port.WriteBytes(&byte, 1), 0);
        QByteArray str;
        QCOMPARE(port.ReadAvailable(str, 1024), 0);
    }
    QVERIFY(!port.WaitDrained(1000));
    port.Close();
    QVERIFY(!port.Connected());
}

void TestComPort::questionWhileAWriteWaits_data()
{
    QTest::addColumn<bool>("messageBox"); // the window's question, or a bare nested event loop
    QTest::addColumn<bool>("cancel");     // the answer: give up the write, or let it go on
    QTest::newRow("message box, go on") << true << false;
    QTest::newRow("message box, cancel") << true << true;
    QTest::newRow("nested event loop, go on") << false << false;
    QTest::newRow("nested event loop, cancel") << false << true;
}

void TestComPort::questionWhileAWriteWaits()
{
    // A write waits for room; the window asks a question from a handler that runs inside that wait, and the device
    // makes room while the question is open. The write cannot return before the question does, and must not cost
    // processor time meanwhile.
    QFETCH(bool, messageBox);
    QFETCH(bool, cancel);
    TRawPty pty;
    QVERIFY(pty.IsValid());
    QVERIFY(pty.HoldSlave());
    const qsizetype queued = pty.FillSlaveQueue(char(0x44));
    QVERIFY(queued > 0);
    TComPort port(nullptr, names());
    port.Port = pty.SlavePath();
    port.BaudRate = br115200;
    port.Open();
    TCancelToken token;
    port.SetCancelToken(&token);
    TWriteNoticeCounter notices;
    qApp->installEventFilter(&notices);

    QByteArray wire;
    bool asked = false;
    qint64 processorMs = -1;
    int noticesWhileOpen = -1;
    QTimer::singleShot(100, [&] {
        asked = true;
        QMessageBox box(QMessageBox::Question, QStringLiteral("Ravelon - Uploader"),
                        QStringLiteral("Megszakítja a feltöltést?"), QMessageBox::Yes | QMessageBox::No);
        QEventLoop nested;
        qint64 startNs = 0;
        QTimer::singleShot(200, [&] { wire += pty.ReadNow(); }); // room to write
        QTimer::singleShot(400, [&] {
            startNs = processorNs();
            notices.Count = 0;
        });
        QTimer::singleShot(1400, [&] {
            processorMs = (processorNs() - startNs) / 1000000;
            noticesWhileOpen = notices.Count;
            if (messageBox)
                box.button(cancel ? QMessageBox::Yes : QMessageBox::No)->click();
            else
                nested.quit();
        });
        if (messageBox) {
            if (box.exec() == QMessageBox::Yes)
                token.Request();
        } else {
            nested.exec();
            if (cancel)
                token.Request();
        }
    });

    const QByteArray payload = payloadOf(3000);
    qsizetype sent = 0;
    QString message;
    try {
        for (char byte : payload) {
            QCOMPARE(port.WriteBytes(&byte, 1), 1);
            ++sent;
        }
    } catch (const EComPortExt& e) {
        message = e.Message();
    }
    qApp->removeEventFilter(&notices);
    QVERIFY(asked);
    QVERIFY2(noticesWhileOpen >= 0 && noticesWhileOpen <= 2, qPrintable(QString::number(noticesWhileOpen)));
    // A gross bound: a waiting write that spins takes a whole processor.
    QVERIFY2(processorMs >= 0 && processorMs < 300, qPrintable(QString::number(processorMs)));
    if (cancel) {
        QVERIFY2(message.contains(QLatin1String("cancelled")), qPrintable(message));
    } else {
        QVERIFY2(message.isEmpty(), qPrintable(message));
        QCOMPARE(sent, payload.size());
    }

    // The wire holds exactly what the writes reported as taken, whichever the answer.
    wire += pty.Read(queued + sent - wire.size(), 5000);
    QCOMPARE(wire, QByteArray(queued, char(0x44)) + payload.left(sent));
    QTest::qWait(50);
    QCOMPARE(pty.ReadNow(), QByteArray());
}

void TestComPort::writesAtTheLinePace_data()
{
    QTest::addColumn<QStringList>("device"); // the emulator's options besides its pace
    QTest::addColumn<int>("stopWriterAt");   // bytes received when the writing process is stopped for 3 s; 0: never
    QTest::addColumn<int>("deviceStopsAt");  // bytes the device takes before it stops reading; 0: it takes all
    // 200000 bytes are 17 s at the line's pace and cross about ten bursts of the pseudo-terminal's queue.
    QTest::newRow("paced at 11520 B/s in small bites") << QStringList{} << 0 << 0;
    QTest::newRow("paced, the writer stopped for 3 s") << QStringList{} << 40000 << 0;
    QTest::newRow("paced, then the device stops reading")
        << QStringList{QStringLiteral("--stop-reading-after"), QStringLiteral("50000")} << 0 << 50000;
}

void TestComPort::writesAtTheLinePace()
{
    // A bridge to a real 115200-baud line takes the host's bytes at 11520 per second in small bites, and a
    // pseudo-terminal hands room back to a waiting writer only in bursts of about 20 KB.
    QFETCH(QStringList, device);
    QFETCH(int, stopWriterAt);
    QFETCH(int, deviceStopsAt);
    TEmulatorProcess::Options options;
    options.PortsDir = portsDir();
    options.ExtraArgs = QStringList{QStringLiteral("--pace"), QStringLiteral("11520")} + device;
    TEmulatorProcess emulator(options);
    QVERIFY(emulator.Start());
    const QByteArray payload = payloadOf(200000);
    const QString file = m_dir->filePath(QStringLiteral("payload"));
    QVERIFY(WriteFile(file, payload));

    TWriterProcess writer(emulator.LinkPath(), file);
    writer.Process().start();
    QVERIFY(writer.Process().waitForStarted(10000));
    if (stopWriterAt > 0) {
        // Stopped in the middle of a write that waits for room (the queue holds far less than what is left).
        QVERIFY(emulator.WaitForReceived(stopWriterAt, 30000));
        const qint64 pid = writer.Process().processId();
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        QTRY_COMPARE_WITH_TIMEOUT(processState(pid), 'T', 5000);
        QTest::qWait(3000);
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
    }
    QVERIFY2(writer.Process().waitForFinished(60000), qPrintable(writer.Output()));
    const qsizetype written = writer.Line(QStringLiteral("wrote")).toLongLong();

    if (deviceStopsAt == 0) {
        QVERIFY2(writer.Line(QStringLiteral("error")).isEmpty(), qPrintable(writer.Output()));
        QCOMPARE(writer.Process().exitCode(), 0);
        QCOMPARE(written, payload.size());
        QVERIFY(emulator.WaitForReceived(payload.size(), 30000));
        QCOMPARE(emulator.Received(), payload);
        return;
    }
    // The device stopped: the write fails after the stall limit of the port layer (4 s; reported within 4.5 s of
    // the last byte taken), counted from the last byte the port took.
    QCOMPARE(writer.Process().exitCode(), 1);
    const QString error = writer.Line(QStringLiteral("error"));
    QVERIFY2(error.startsWith(QStringLiteral("Writing to serial port %1 timed out: the device stopped accepting data. ")
                                  .arg(emulator.LinkPath())),
             qPrintable(writer.Output()));
    const int stalledMs = writer.Line(QStringLiteral("since-last-byte-ms")).toInt();
    QVERIFY2(stalledMs >= 3900 && stalledMs <= 7000, qPrintable(writer.Output()));
    QCOMPARE(emulator.Received(), payload.left(deviceStopsAt));
    // Nothing the port took is lost: the device gets all of it once it reads again.
    QVERIFY(written > deviceStopsAt && written < payload.size());
    QVERIFY(emulator.Command(QStringLiteral("resume-reading")));
    QVERIFY(emulator.WaitForReceived(written, 30000));
    QTest::qWait(100);
    QCOMPARE(emulator.Received(), payload.left(written));
}

QTEST_MAIN(TestComPort)
#include "tst_comport.moc"
