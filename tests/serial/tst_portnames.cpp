// Which device file a port name opens, and what the system tells about each serial device, on machines laid out in
// scratch folders.
#include "serial/OpenUploads.h"
#include "serial/PortInfo.h"
#include "serial/PortNames.h"
#include "tests/support/Media.h"
#include "tests/support/ScratchMachine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

// Qt Test runs each private slot as a test function, and a slot ending in _data supplies the rows
// that the slot of the same name without the suffix reads with QFETCH.
class TestPortNames : public QObject
{
    Q_OBJECT

private slots:
    void devicePath_data();
    void devicePath();
    void systemDevicesInComOrder_data();
    void systemDevicesInComOrder();
    void namesFollowTheSystem();
    void facts_data();
    void facts();
    void identityFollowsTheAdapter();
    void takenAdapter();
    void access_data();
    void access();
    void portsFolderFromEnvironment();
};

// The rows pin down the resolution rules. COMn is the n-th system device, counting from 1. A link
// of that name in the ports folder wins over the system device, a pinned name wins as well, and a
// path passes through unchanged. Anything else, including zero, a leading zero, lower case,
// trailing text and an overflowing number, gives an empty path.
void TestPortNames::devicePath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // "<ports>/" stands for the ports folder

    QTest::newRow("COM1: first system device") << "COM1"
                                               << "/dev/ttyUSB0";
    QTest::newRow("COM3: third system device") << "COM3"
                                               << "/dev/ttyS0";
    QTest::newRow("COM4: beyond the system devices") << "COM4"
                                                     << "";
    // By position COM2 would be /dev/ttyUSB1. The link's own path is expected, not its target
    // /dev/null.
    QTest::newRow("COM2: the link wins") << "COM2"
                                         << "<ports>/COM2";
    // The link's target is never created, so only the link itself exists.
    QTest::newRow("COM12: a dangling link still wins") << "COM12"
                                                       << "<ports>/COM12";
    QTest::newRow("COM7: pinned to its device") << "COM7"
                                                << "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    QTest::newRow("device path as it stands") << "/dev/ttyACM7"
                                              << "/dev/ttyACM7";
    QTest::newRow("relative path as it stands") << "ports/COM2"
                                                << "ports/COM2";
    QTest::newRow("COM0") << "COM0"
                          << "";
    QTest::newRow("leading zero") << "COM01"
                                  << "";
    QTest::newRow("lower case") << "com1"
                                << "";
    QTest::newRow("trailing text") << "COM1x"
                                   << "";
    QTest::newRow("empty") << ""
                           << "";
    // A number too large for any integer must give no device rather than wrap round to a small
    // one.
    QTest::newRow("huge number") << "COM99999999999999999999999"
                                 << "";
}

void TestPortNames::devicePath()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ports = dir.filePath(QStringLiteral("ports"));
    QVERIFY(QDir().mkpath(ports));
    // This link has a real target.
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), ports + QStringLiteral("/COM2")));
    // Nothing is ever made at "gone", so COM12 dangles.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), ports + QStringLiteral("/COM12")));
    // The ports folder is only known at run time, so the placeholder in the expected value is
    // filled in here.
    expected.replace(QLatin1String("<ports>"), ports);

    // The system devices are passed in explicitly rather than read from the machine. Pinned yields
    // names in which COM7 is fixed to the by-id path.
    const TPortNames names = TPortNames(ports, {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyS0"})
                                 .Pinned(QStringLiteral("COM7"), QStringLiteral("/dev/serial/by-id/"
                                                                                "usb-FTDI_FT232R_USB_UART_A50285BI-"
                                                                                "if00-port0"));
    QCOMPARE(names.DevicePath(name), expected);
}

void TestPortNames::systemDevicesInComOrder_data()
{
    QTest::addColumn<QStringList>("devices"); // in /dev; "ttySn-" is a ttyS port with no UART behind it
    QTest::addColumn<QStringList>("expected");
    // The expected list orders the devices as ttyUSB, then ttyACM, then ttyS, then rfcomm. Within
    // a group the order is numeric, so USB2 comes before USB10. Entries with no number (ttyUSBx,
    // ttyS) and other tty names (tty0, ttyprintk) are dropped.
    QTest::newRow("groups, then numbers") << QStringList{"ttyS1",   "ttyUSB10", "rfcomm0", "ttyS0", "ttyUSB2",
                                                         "ttyACM0", "ttyUSBx",  "ttyS",    "tty0",  "ttyprintk"}
                                          << QStringList{"ttyUSB2", "ttyUSB10", "ttyACM0", "ttyS0", "ttyS1", "rfcomm0"};
    // Only ttyS0 has a UART behind it, so ttyS1 to ttyS3 are left out while the USB device still
    // comes first.
    QTest::newRow("a PC: four legacy ports, a UART behind the first only, and a CH340")
        << QStringList{"ttyS0", "ttyS1-", "ttyS2-", "ttyS3-", "ttyUSB0"} << QStringList{"ttyUSB0", "ttyS0"};
    QTest::newRow("no UART anywhere") << QStringList{"ttyS0-", "ttyS1-"} << QStringList{};
    QTest::newRow("nothing") << QStringList{} << QStringList{};
}

void TestPortNames::systemDevicesInComOrder()
{
    QFETCH(QStringList, devices);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TScratchMachine machine(dir.path());
    for (QString name : devices) {
        // A trailing '-' in a row marks a legacy port with no UART. It is stripped before the name
        // is used.
        const bool noUart = name.endsWith(QLatin1Char('-'));
        name.remove(QLatin1Char('-'));
        // Only ttyS followed by something goes through AddLegacyPort, which takes the port number
        // and whether a UART is present. A bare "ttyS" has size 4 and becomes a plain link like
        // every other name.
        if (name.startsWith(QLatin1String("ttyS")) && name.size() > 4)
            QVERIFY(machine.AddLegacyPort(name.mid(4).toInt(), !noUart, QStringLiteral("/dev/null")));
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), machine.Path(QStringLiteral("/dev/") + name)));
    }
    // Expected names are turned into paths under the scratch root, because that is how the devices
    // are reported.
    for (QString& name : expected)
        name = machine.Path(QStringLiteral("/dev/") + name);
    // The free function and the names object built by the machine must give the same list.
    QCOMPARE(PortInfo::SystemDevices(TSystemRoot(machine.Root())), expected);
    QCOMPARE(machine.Names().SystemDevices(), expected);
}

// COM numbers follow the devices there are now; a snapshot keeps those of its moment; a pinned name keeps its device.
void TestPortNames::namesFollowTheSystem()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TScratchMachine machine(dir.path());
    const TPortNames live = machine.Names();
    // With no devices plugged in, COM1 resolves to nothing.
    QCOMPARE(live.DevicePath(QStringLiteral("COM1")), QString());
    QVERIFY(machine.Plug(TScratchMachine::Acm(0, QStringLiteral("1-2")), QStringLiteral("/dev/null")));
    const QString acm = machine.Path(QStringLiteral("/dev/ttyACM0"));
    // A live object sees the device plugged in after it was made.
    QCOMPARE(live.DevicePath(QStringLiteral("COM1")), acm);
    // The snapshot keeps the device list as it is at this moment, while live goes on reading the
    // machine.
    const TPortNames before = live.Snapshot();
    // Only COM1 is fixed. Every other name in pinned still follows the system.
    const TPortNames pinned = live.Pinned(QStringLiteral("COM1"), acm);

    // A CH340 comes before the Arduino in COM order.
    QVERIFY(machine.Plug(TScratchMachine::TUsbAdapter(), QStringLiteral("/dev/zero")));
    const QString usb = machine.Path(QStringLiteral("/dev/ttyUSB0"));
    // The new ttyUSB0 sorts before ttyACM0, so it takes COM1 and pushes the ACM device to COM2.
    QCOMPARE(live.DevicePath(QStringLiteral("COM1")), usb);
    QCOMPARE(live.DevicePath(QStringLiteral("COM2")), acm);
    QCOMPARE(before.DevicePath(QStringLiteral("COM1")), acm);
    QCOMPARE(before.DevicePath(QStringLiteral("COM2")), QString());
    QCOMPARE(pinned.DevicePath(QStringLiteral("COM1")), acm);
    // Live COM2 is now the ACM device too, so the same device answers to two names in pinned.
    QCOMPARE(pinned.DevicePath(QStringLiteral("COM2")), acm);

    machine.Pull(QStringLiteral("ttyACM0"));
    // Once pulled, the ACM device is no longer counted.
    QCOMPARE(live.SystemDevices(), QStringList{usb});
}

// layout selects one of the setups built in facts(). kernel is the expected kernel name, and
// described is the expected one-line summary. Empty values mean the file is no known serial
// device.
void TestPortNames::facts_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("port"); // the device file looked at, under the root, or through the ports folder
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<QString>("described");
    QTest::newRow("CH340 on ttyUSB0") << "ch340"
                                      << "/dev/ttyUSB0"
                                      << "ttyUSB0"
                                      << "ch341-uart, USB 1a86:7523 QinHeng Electronics USB Serial, by-id "
                                         "usb-QinHeng_Electronics_USB_Serial-if00-port0";
    // A by-id link to the device gives the same kernel name and summary as the device file itself.
    QTest::newRow("its by-id name") << "ch340"
                                    << "/dev/serial/by-id/usb-QinHeng_Electronics_USB_Serial-if00-port0"
                                    << "ttyUSB0"
                                    << "ch341-uart, USB 1a86:7523 QinHeng Electronics USB Serial, by-id "
                                       "usb-QinHeng_Electronics_USB_Serial-if00-port0";
    // The COM3 link is followed to the scratch ttyUSB1 before anything is looked up.
    QTest::newRow("FTDI with a serial number, through a COM link")
        << "ftdi"
        << "ports/COM3"
        << "ttyUSB1"
        << "ftdi_sio, USB 0403:6001 FTDI FT232R USB UART, SN A50285BI, by-id "
           "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    QTest::newRow("Arduino on ttyACM0") << "acm"
                                        << "/dev/ttyACM0"
                                        << "ttyACM0"
                                        << "cdc_acm, USB 2341:0043 Arduino (www.arduino.cc) 0043, SN "
                                           "85734323231351E0E1A1, by-id "
                                           "usb-Arduino_(www.arduino.cc)_0043_85734323231351E0E1A1-if00";
    // A mainboard UART has no USB data, so its summary is only the word serial.
    QTest::newRow("a UART on the mainboard") << "legacy"
                                             << "/dev/ttyS0"
                                             << "ttyS0"
                                             << "serial";
    // The link leads to the real /dev/ptmx, which is outside the scratch root and has no device
    // entry there.
    QTest::newRow("a pseudo-terminal") << "pty"
                                       << "ports/COM1"
                                       << ""
                                       << "";
}

void TestPortNames::facts()
{
    QFETCH(QString, layout);
    QFETCH(QString, port);
    QFETCH(QString, kernel);
    QFETCH(QString, described);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TScratchMachine machine(dir.path());
    // This folder lives in the temporary directory itself, not under the machine's root.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ports")));
    if (layout == QLatin1String("ch340")) {
        QVERIFY(machine.Plug(TScratchMachine::TUsbAdapter(), QStringLiteral("/dev/null")));
    } else if (layout == QLatin1String("ftdi")) {
        TScratchMachine::TUsbAdapter ftdi;
        ftdi.Tty = QStringLiteral("ttyUSB1");
        ftdi.VendorId = QStringLiteral("0403");
        ftdi.ProductId = QStringLiteral("6001");
        ftdi.Manufacturer = QStringLiteral("FTDI");
        ftdi.Product = QStringLiteral("FT232R USB UART");
        ftdi.Serial = QStringLiteral("A50285BI");
        ftdi.Driver = QStringLiteral("ftdi_sio");
        ftdi.UsbDriver = QStringLiteral("ftdi_sio");
        QVERIFY(machine.Plug(ftdi, QStringLiteral("/dev/null")));
        // The link points at the scratch path of the device, so following it stays inside the
        // scratch machine.
        QVERIFY(QFile::link(machine.Path(QStringLiteral("/dev/ttyUSB1")), dir.filePath(QStringLiteral("ports/COM3"))));
    } else if (layout == QLatin1String("acm")) {
        QVERIFY(machine.Plug(TScratchMachine::Acm(0, QStringLiteral("1-4")), QStringLiteral("/dev/null")));
    } else if (layout == QLatin1String("legacy")) {
        QVERIFY(machine.AddLegacyPort(0, true, QStringLiteral("/dev/null")));
    } else {
        // The remaining layout, pty, links COM1 to the host's pseudo-terminal multiplexer.
        QVERIFY(QFile::link(QStringLiteral("/dev/ptmx"), dir.filePath(QStringLiteral("ports/COM1"))));
    }
    // Paths starting with "ports/" are relative to the temporary directory. The others are system
    // paths, mapped under the scratch root.
    const QString path = port.startsWith(QLatin1String("ports/")) ? dir.filePath(port) : machine.Path(port);
    const TSystemRoot root(machine.Root());
    QCOMPARE(PortInfo::KernelName(root, path), kernel);
    QCOMPARE(PortInfo::Read(root, path).Describe(), described);
}

// The identity Start goes by: the by-id name stays with the adapter through a new number, a device file does not.
void TestPortNames::identityFollowsTheAdapter()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TScratchMachine machine(dir.path());
    const TSystemRoot root(machine.Root());
    TScratchMachine::TUsbAdapter adapter;
    // A serial number is set so that it shows up in the by-id name, as _0001.
    adapter.Serial = QStringLiteral("0001");
    QVERIFY(machine.Plug(adapter, QStringLiteral("/dev/null")));
    // The identity comes back as a system path under /dev/serial/by-id, not as a path under the
    // scratch root.
    const QString identity = TOpenUploads::DeviceIdentity(machine.Path(QStringLiteral("/dev/ttyUSB0")), root);
    QCOMPARE(identity, QStringLiteral("/dev/serial/by-id/usb-QinHeng_Electronics_USB_Serial_0001-if00-port0"));
    // Locate maps the identity back to where it lies under the root.
    QCOMPARE(PortInfo::Locate(root, identity), machine.Path(identity));

    // Pulled, then plugged in again as ttyUSB1 (something else took ttyUSB0 meanwhile).
    machine.Pull(QStringLiteral("ttyUSB0"));
    // With the adapter gone, its by-id name no longer resolves.
    QCOMPARE(PortInfo::Locate(root, identity), QString());
    // Another device now occupies ttyUSB0, backed by /dev/zero.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), machine.Path(QStringLiteral("/dev/ttyUSB0"))));
    adapter.Tty = QStringLiteral("ttyUSB1");
    QVERIFY(machine.Plug(adapter, QStringLiteral("/dev/null")));
    QCOMPARE(PortInfo::Locate(root, identity), machine.Path(identity));
    // The chain ends at /dev/null, which backs the replugged adapter, and not at /dev/zero. So the
    // identity follows the adapter to ttyUSB1.
    QCOMPARE(TPortNames::FollowLinks(PortInfo::Locate(root, identity)), QStringLiteral("/dev/null"));

    // A device file stands for itself as long as it is there.
    QCOMPARE(PortInfo::Locate(root, QStringLiteral("/dev/null")), QStringLiteral("/dev/null"));
    // A missing file and an empty path both give no location.
    QCOMPARE(PortInfo::Locate(root, dir.filePath(QStringLiteral("gone"))), QString());
    QCOMPARE(PortInfo::Locate(root, QString()), QString());
}

// brltty claims common converter chips through the USB file system: the adapter has no serial port then.
void TestPortNames::takenAdapter()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TScratchMachine machine(dir.path());
    const TSystemRoot root(machine.Root());
    // An empty machine reports no taken adapter.
    QCOMPARE(PortInfo::TakenUsbAdapter(root), QString());
    // A device of another kind held the same way is no serial adapter.
    TScratchMachine::TUsbAdapter other;
    // Held the same way, but with this vendor and product pair the device is not reported, as the
    // check after it shows.
    other.VendorId = QStringLiteral("046d");
    other.ProductId = QStringLiteral("c52b");
    other.BusPort = QStringLiteral("1-3");
    QVERIFY(machine.AddTakenAdapter(other));
    QCOMPARE(PortInfo::TakenUsbAdapter(root), QString());
    // A CH340 bound to its own driver is not taken.
    QVERIFY(machine.Plug(TScratchMachine::TUsbAdapter(), QStringLiteral("/dev/null")));
    // A plugged-in adapter bound to its own serial driver is not reported either.
    QCOMPARE(PortInfo::TakenUsbAdapter(root), QString());
    TScratchMachine::TUsbAdapter cp2102;
    cp2102.VendorId = QStringLiteral("10c4");
    cp2102.ProductId = QStringLiteral("ea60");
    cp2102.Manufacturer = QStringLiteral("Silicon Labs");
    cp2102.Product = QStringLiteral("CP2102 USB to UART Bridge Controller");
    cp2102.BusPort = QStringLiteral("1-2");
    QVERIFY(machine.AddTakenAdapter(cp2102));
    // The report is vendor:product followed by the product string.
    QCOMPARE(PortInfo::TakenUsbAdapter(root), QStringLiteral("10c4:ea60 CP2102 USB to UART Bridge Controller"));
}

void TestPortNames::access_data()
{
    // mode is the device's permission bits. inGroupNow says whether the process's groups include
    // the device's group. listed says whether the user is listed as a member. rights is the
    // expected ls-style string, and groupMayUse says whether the group has both read and write.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("inGroupNow");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("rights");
    QTest::addColumn<bool>("groupMayUse");
    QTest::newRow("dialout may use it, the user is not in it") << 0660 << false << false << "crw-rw----" << true;
    // The user is listed as a member, but the current session's groups do not include the group
    // yet.
    QTest::newRow("added to dialout, not yet in this session") << 0660 << false << true << "crw-rw----" << true;
    QTest::newRow("in dialout now") << 0660 << true << true << "crw-rw----" << true;
    QTest::newRow("closed to its group") << 0600 << true << true << "crw-------" << false;
    // Read alone is not enough for the group to use the device.
    QTest::newRow("the group may only read") << 0640 << false << false << "crw-r-----" << false;
}

void TestPortNames::access()
{
    QFETCH(int, mode);
    QFETCH(bool, inGroupNow);
    QFETCH(bool, listed);
    QFETCH(QString, rights);
    QFETCH(bool, groupMayUse);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TScratchMachine machine(dir.path());
    // A pseudo-terminal of this test stands for the device; its group plays dialout.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // The slave side can only be named and used after grantpt and unlockpt succeed.
    QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    const QByteArray file = QFile::encodeName(slave);
    // The mode from the row is put on the slave. The rights string starts with c because the slave
    // is a character device.
    QCOMPARE(::chmod(file.constData(), mode_t(mode)), 0);
    // The group of dialout on Debian, where the test may give the device to it.
    if (::geteuid() == 0)
        QCOMPARE(::chown(file.constData(), uid_t(-1), gid_t(20)), 0);
    // The device's real group is read back, because it depends on whether chown ran.
    struct stat info = {};
    QCOMPARE(::stat(file.constData(), &info), 0);
    // The session's groups are uid-like id 1000 plus, when inGroupNow, the device's group. The
    // device's group id and the listed flag are passed to the scratch machine as well.
    QVERIFY(machine.SetUser(inGroupNow ? QList<uint>{1000, info.st_gid} : QList<uint>{1000}, info.st_gid, listed));
    // The scratch ttyUSB0 is a link to the real slave, so ReadAccess sees the slave's mode and
    // group.
    QVERIFY(QFile::link(slave, machine.Path(QStringLiteral("/dev/ttyUSB0"))));

    const TPortAccess access =
        PortInfo::ReadAccess(TSystemRoot(machine.Root()), machine.Path(QStringLiteral("/dev/ttyUSB0")));
    ::close(master);
    QVERIFY(access.Known);
    QCOMPARE(access.Mode, rights);
    QCOMPARE(access.Group, QStringLiteral("dialout"));
    QCOMPARE(access.GroupMayUse, groupMayUse);
    QCOMPARE(access.InGroupNow, inGroupNow);
    QCOMPARE(access.ListedInGroup, listed);
    // A path that does not exist gives an answer marked unknown.
    QCOMPARE(PortInfo::ReadAccess(TSystemRoot(machine.Root()), dir.filePath(QStringLiteral("gone"))).Known, false);
}

void TestPortNames::portsFolderFromEnvironment()
{
    // Both variables are set, so the ports folder and the system-port switch both come from the
    // environment.
    qputenv("RAVELON_PORTS_DIR", "/somewhere/ports");
    qputenv("RAVELON_SYSTEM_PORTS", "0");
    // The given folder is the fallback base. It is ignored here because RAVELON_PORTS_DIR is set.
    TPortNames names = TPortNames::FromEnvironment(QStringLiteral("/opt/ravelon/"));
    QCOMPARE(names.PortsDir(), QStringLiteral("/somewhere/ports"));
    QVERIFY(!names.HasSystemPorts());

    qunsetenv("RAVELON_PORTS_DIR");
    qunsetenv("RAVELON_SYSTEM_PORTS");
    names = TPortNames::FromEnvironment(QStringLiteral("/opt/ravelon/"));
    // Without the variable the ports folder is the base plus "ports". The base's trailing slash
    // gives no doubled slash.
    QCOMPARE(names.PortsDir(), QStringLiteral("/opt/ravelon/ports"));
    // The system's devices count (they are not listed here: this machine's own ports are never looked at).
    QVERIFY(names.HasSystemPorts());
    // System ports are left switched off in this process's environment after the slot ends.
    qputenv("RAVELON_SYSTEM_PORTS", "0");
}

// No application object is created. The classes exercised here run without a GUI or event loop.
QTEST_APPLESS_MAIN(TestPortNames)
#include "tst_portnames.moc"
