// The port layer on real pseudo-terminals: line settings, byte transparency, open failures, received characters,
// writes that cannot go out, and closing without losing output.
#include "base/Cancel.h"
#include "base/Errors.h"
#include "serial/ComPort.h"
#include "serial/LineSettings.h"
#include "serial/PortNames.h"

#include "RawPty.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

namespace {

int openDescriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

QByteArray allByteValues()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    return all;
}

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

    void uucpLocks_data();
    void uucpLocks();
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

QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void writeContent(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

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
    QCOMPARE(DeviceLineSettings.WriteTimeoutMs(1), 1100);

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
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("data");
    }
    if (port == QLatin1String("file"))
        port = file;
    if (linkTarget == QLatin1String("dir"))
        linkTarget = folder;
    else if (linkTarget == QLatin1String("file"))
        linkTarget = file;
    if (!linkTarget.isEmpty())
        link(port, linkTarget);

    const int descriptors = openDescriptorCount();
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
    QCOMPARE(openDescriptorCount(), descriptors);
    QFile check(file);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("data"));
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
    TLockHolder holder;
    QVERIFY2(holder.Hold(pty.SlavePath()), "another process holds the device (needs the flock program, util-linux)");

    TComPort port(nullptr, names());
    port.Port = QStringLiteral("COM2");
    port.BaudRate = br115200;
    try {
        port.Open();
        QFAIL("opened a port locked by another process");
    } catch (const EComPortExt& e) {
        QVERIFY2(e.Message().contains(QLatin1String("COM2")), qPrintable(e.Message()));
        QVERIFY2(e.Message().contains(QLatin1String("another program is using it")), qPrintable(e.Message()));
        // The holder, as the process table tells (the flock program has become "sleep").
        QVERIFY2(e.Message().contains(QStringLiteral("sleep, pid %1").arg(holder.Pid())), qPrintable(e.Message()));
    }
    QVERIFY(!port.Connected());
}

void TestComPort::openExplainsMissingPermission()
{
    TRawPty pty;
    QVERIFY(pty.IsValid());
    const QByteArray slave = QFile::encodeName(pty.SlavePath());
    // Root is refused too once it checks files as an ordinary user (the file-system user id, this thread only).
    const bool root = ::geteuid() == 0;
    QCOMPARE(::chmod(slave.constData(), root ? 0600 : 0000), 0);
    if (root) {
        ::setfsuid(65534);
        if (::setfsuid(-1) != 65534)
            QSKIP("cannot change the file-system user id here");
    }
    QString message;
    try {
        TComPort port(nullptr, names());
        port.Port = pty.SlavePath();
        port.Open();
    } catch (const EComPortExt& e) {
        message = e.Message();
    }
    if (root)
        ::setfsuid(0);
    QVERIFY2(message.contains(pty.SlavePath()), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("permission denied")), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("dialout")), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("sudo usermod -aG dialout $USER")), qPrintable(message));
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
    QTest::newRow("running owner, separate /var/lock") << "var" << asciiPid(1) << true << "minicom, pid 1";
    QTest::newRow("stale: owner ended, pid as text") << "run" << asciiPid(99999999) << false << "";
    QTest::newRow("stale: owner ended, pid as binary int") << "run" << binaryPid(99999999) << false << "";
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
    {
        QFile comm(root() + QStringLiteral("/proc/1/comm"));
        QVERIFY(comm.open(QIODevice::WriteOnly));
        comm.write("minicom\n");
    }
    TRawPty pty;
    QVERIFY(pty.IsValid());
    QVERIFY(pty.HoldSlave());
    setDistinctSettings(pty.Master());
    const QByteArray before = settingsOf(pty.Master());
    link(QStringLiteral("COM3"), pty.SlavePath());
    const QString name = QStringLiteral("LCK..") + QFileInfo(pty.SlavePath()).fileName();
    const QString theirs = root() + QStringLiteral("/%1/lock/").arg(folder) + name;
    if (!content.isEmpty())
        writeContent(theirs, content);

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
        QCOMPARE(fileContent(theirs), content);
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
        QCOMPARE(fileContent(file), asciiPid(::getpid()));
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

void TestComPort::lockFolderThatTakesNoFile()
{
    // A lock folder only root may write to: an ordinary user uses the port without a lock file.
    makeRoot();
    QCOMPARE(::chmod(QFile::encodeName(root() + QStringLiteral("/run/lock")).constData(), 0755), 0);
    for (const QString& dir : {m_dir->path(), root(), root() + QStringLiteral("/run")})
        QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
    TRawPty pty;
    QVERIFY(pty.IsValid());
    QCOMPARE(::chmod(QFile::encodeName(pty.SlavePath()).constData(), 0666), 0);
    link(QStringLiteral("COM3"), pty.SlavePath());
    const bool root = ::geteuid() == 0;
    if (root) {
        ::setfsuid(65534);
        if (::setfsuid(-1) != 65534)
            QSKIP("cannot change the file-system user id here");
    }
    QString message;
    QStringList locks;
    bool connected = false;
    {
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
    if (root)
        ::setfsuid(0);
    QVERIFY2(message.isEmpty(), qPrintable(message));
    QVERIFY(connected);
    QCOMPARE(locks, QStringList());
    QCOMPARE(QDir(this->root() + QStringLiteral("/run/lock")).entryList(QDir::Files), QStringList());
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
            writeContent(root() + QStringLiteral("/proc/self/stat"),
                         QStringLiteral("4321 (tst (x) y) S 1 4321 4321 %1 4321 0 0").arg(ttyNr).toLatin1());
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

QTEST_GUILESS_MAIN(TestComPort)
#include "tst_comport.moc"
