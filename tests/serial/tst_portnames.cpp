// Which device file a port name opens.
#include "serial/PortNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestPortNames : public QObject
{
    Q_OBJECT

private slots:
    void devicePath_data();
    void devicePath();
    void systemDevicesInGroupAndNumberOrder();
    void portsFolderFromEnvironment();
};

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
    QTest::newRow("COM2: the link wins") << "COM2"
                                         << "<ports>/COM2";
    QTest::newRow("COM12: a dangling link still wins") << "COM12"
                                                       << "<ports>/COM12";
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
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), ports + QStringLiteral("/COM2")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), ports + QStringLiteral("/COM12")));
    expected.replace(QLatin1String("<ports>"), ports);

    const TPortNames names(ports, {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyS0"});
    QCOMPARE(names.DevicePath(name), expected);
}

void TestPortNames::systemDevicesInGroupAndNumberOrder()
{
    QTemporaryDir dev;
    QVERIFY(dev.isValid());
    for (const char* name :
         {"ttyS1", "ttyUSB10", "rfcomm0", "ttyS0", "ttyUSB2", "ttyACM0", "ttyUSBx", "ttyS", "tty0", "ttyprintk"}) {
        QFile f(dev.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QStringList expected;
    for (const char* name : {"ttyUSB2", "ttyUSB10", "ttyACM0", "ttyS0", "ttyS1", "rfcomm0"})
        expected << dev.filePath(QLatin1String(name));
    QCOMPARE(TPortNames::ListSystemDevices(dev.path()), expected);
}

void TestPortNames::portsFolderFromEnvironment()
{
    qputenv("RAVELON_PORTS_DIR", "/somewhere/ports");
    qputenv("RAVELON_SYSTEM_PORTS", "0");
    TPortNames names = TPortNames::FromEnvironment(QStringLiteral("/opt/ravelon/"));
    QCOMPARE(names.PortsDir(), QStringLiteral("/somewhere/ports"));
    QVERIFY(names.SystemDevices().isEmpty());

    qunsetenv("RAVELON_PORTS_DIR");
    names = TPortNames::FromEnvironment(QStringLiteral("/opt/ravelon/"));
    QCOMPARE(names.PortsDir(), QStringLiteral("/opt/ravelon/ports"));
}

QTEST_APPLESS_MAIN(TestPortNames)
#include "tst_portnames.moc"
