// Port enumeration and device detection in the real window, on pseudo-terminals and the device emulator.
#include "app/Application.h"
#include "app/frmMain.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/Window.h"

#include "RawPty.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <sys/file.h>
#include <sys/ioctl.h>

// Each test builds the real main window over a fresh temporary ports folder. Pseudo-terminals or
// emulator processes are linked into that folder under COM names, and the detection timer is
// driven by hand through tick().
class TestPortsWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void enumerationListsThePortsThatOpen();
    void enumerationWithoutPorts();
    void probeReplies_data();
    void probeReplies();
    void deviceOnTheThirdPortIsFoundInOrder();
    void detectionRunsOnTheTimerAfterShow();
    void lateReplyIsMissedAndNotTakenLater();
    void devicePluggedInLaterIsFound();

private:
    // A new folder is made by init() for each test function and removed in cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<TMessageBoxAnswerer> m_boxes; // closes message boxes that appear (none is expected)
    // The emulators are kept here so that they outlive the test body and are stopped in cleanup().
    std::vector<std::unique_ptr<TEmulatorProcess>> m_emulators;

    QString portsDir() const { return m_dir->filePath(QStringLiteral("ports")); }
    TForm1& form();
    // Shows the window (which lists the ports) and holds detection, so that the test drives the ticks.
    TForm1& showHeld();
    // One detection tick, as Timer2 would run it; the timer is held again afterwards. Returns whether the tick
    // left detection armed.
    bool tick();
    TEmulatorProcess& emulator(const QString& port, const QStringList& args);
    void link(const QString& name, const QString& target)
    {
        QVERIFY(QFile::link(target, QDir(portsDir()).filePath(name)));
    }
};

// Qt Test calls init() before every test function, so each test starts with an empty ports folder
// and a fresh message-box watcher.
void TestPortsWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("ports")));
    m_boxes = std::make_unique<TMessageBoxAnswerer>();
}

// The window and the emulators both use ports in the folder, so they are released before the
// folder is removed. Any message box that appeared fails the test, with its texts shown.
void TestPortsWindow::cleanup()
{
    m_form.reset();
    m_emulators.clear();
    m_dir.reset();
    QVERIFY2(m_boxes->Texts.isEmpty(), qPrintable(m_boxes->Texts.join(QLatin1Char('\n'))));
}

// The window is made on first use, so a test can lay out its ports before the window lists them.
TForm1& TestPortsWindow::form()
{
    if (!m_form) {
        m_form = std::make_unique<TForm1>(TestEnvironment(m_dir->path()));
    }
    return *m_form;
}

TForm1& TestPortsWindow::showHeld()
{
    TForm1& f = form();
    f.show();
    // The timer is stopped right after show, before it can fire, so no detection runs until a
    // tick.
    f.Timer2->stop();
    return f;
}

bool TestPortsWindow::tick()
{
    TForm1& f = form();
    // The handler always starts from a stopped timer. Whatever isActive reports afterwards was set
    // by the handler itself.
    f.Timer2->stop();
    // Called directly with Timer2 as the sender, just as the timer's signal would call it.
    f.Timer2Timer(f.Timer2);
    const bool armed = f.Timer2->isActive();
    f.Timer2->stop();
    return armed;
}

TEmulatorProcess& TestPortsWindow::emulator(const QString& port, const QStringList& args)
{
    TEmulatorProcess::Options options;
    options.Port = port;
    options.PortsDir = portsDir();
    options.ExtraArgs = args;
    m_emulators.push_back(std::make_unique<TEmulatorProcess>(options));
    TEmulatorProcess& e = *m_emulators.back();
    // Without the emulator every later check would fail or hang, so the whole run stops.
    if (!e.Start())
        qFatal("the device emulator did not start on %s", qPrintable(port));
    return e;
}

void TestPortsWindow::enumerationListsThePortsThatOpen()
{
    // Free ports COM1, COM4, COM12; COM7 held by another process; COM0 and COM100 exist but are out of range;
    // COM05 is not a port name.
    std::map<QString, std::unique_ptr<TRawPty>> ptys;
    // Each name links to its own pseudo-terminal, so every port can be checked separately for
    // bytes written to it.
    for (const char* name : {"COM1", "COM4", "COM12", "COM7", "COM0", "COM100", "COM05"}) {
        auto pty = std::make_unique<TRawPty>();
        QVERIFY(pty->IsValid());
        link(QLatin1String(name), pty->SlavePath());
        ptys[QLatin1String(name)] = std::move(pty);
    }
    TRawPty& held = *ptys[QStringLiteral("COM7")];
    QVERIFY(held.HoldSlave());
    // These two bytes let the test check later that detection did not read or drain the held port.
    QVERIFY(held.Write(QByteArray::fromHex("0102"))); // waits unread in the holder's input
    TLockHolder holder;
    // The lock comes from another process, so the window cannot open the port exclusively.
    QVERIFY2(holder.Hold(held.SlavePath()), "another process holds the device (needs the flock program, util-linux)");

    TForm1& f = form();
    // Before show the combo still has its design-time entries.
    QCOMPARE(ComboEntries(f.cbPort), QStringList({"COM1", "COM2", "COM3"})); // the design's entries
    showHeld();
    // Only free names of the accepted form remain: the locked COM7, the out-of-range names and
    // COM05 are all left out.
    QCOMPARE(ComboEntries(f.cbPort), QStringList({"COM1", "COM4", "COM12"}));
    QCOMPARE(f.cbPort->currentIndex(), 0);
    QCOMPARE(f.cbPort->currentText(), QStringLiteral("COM1"));
    // The combo stays disabled, and no port is kept open, while detection is pending.
    QVERIFY(!f.cbPort->isEnabled());
    QCOMPARE(f.ComPort, nullptr);
    // Listing writes nothing.
    for (const auto& [name, pty] : ptys)
        QVERIFY2(pty->ReadNow().isEmpty(), qPrintable(name));

    // Two passes of detection probe the listed ports only; the held port is never touched.
    for (int i = 0; i < 6; ++i)
        QVERIFY(tick());
    // Each listed port received the probe byte once per pass, so twice.
    for (const char* name : {"COM1", "COM4", "COM12"})
        QCOMPARE(ptys[QLatin1String(name)]->ReadNow(), QByteArray::fromHex("5656"));
    for (const char* name : {"COM7", "COM0", "COM100", "COM05"})
        QVERIFY2(ptys[QLatin1String(name)]->ReadNow().isEmpty(), name);
    // The held slave is opened non-blocking, and FIONREAD counts the bytes still unread without
    // consuming them.
    const int look = ::open(QFile::encodeName(held.SlavePath()).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    QVERIFY(look >= 0);
    int waiting = 0;
    QCOMPARE(::ioctl(look, FIONREAD, &waiting), 0);
    ::close(look);
    QCOMPARE(waiting, 2); // what the holder has not read yet is still there
    QCOMPARE(f.ComPort, nullptr);
}

void TestPortsWindow::enumerationWithoutPorts()
{
    TForm1& f = showHeld();
    // With no ports the combo is empty, so its index is -1.
    QCOMPARE(f.cbPort->count(), 0);
    QCOMPARE(f.cbPort->currentText(), QString());
    QCOMPARE(f.cbPort->currentIndex(), -1);
    QVERIFY(!f.cbPort->isEnabled());

    // Detection probes the empty name, tick after tick.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(tick());
        QVERIFY(f.pWait->isVisible());
        QCOMPARE(f.pWait->Caption(), QStringLiteral("Detecting device on "));
        QCOMPARE(f.Timer2->Tag, 0);
        QVERIFY(!f.btnStart->isEnabled());
        QCOMPARE(f.lDetect->Caption(), QStringLiteral("..."));
        QCOMPARE(f.cbPort->count(), 0);
        QCOMPARE(f.ComPort, nullptr);
    }
}

// reply is what the emulator sends back, in hex bytes, or none. The rows count as found exactly
// when the first byte of the reply is 37.
void TestPortsWindow::probeReplies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("found");
    QTest::newRow("37") << "37" << true;
    QTest::newRow("37 78") << "37 78" << true;
    QTest::newRow("37 30") << "37 30" << true;
    QTest::newRow("31 37") << "31 37" << false;
    QTest::newRow("78 37") << "78 37" << false;
    QTest::newRow("no reply") << "none" << false;
}

void TestPortsWindow::probeReplies()
{
    QFETCH(QString, reply);
    QFETCH(bool, found);
    TEmulatorProcess& device = emulator(QStringLiteral("COM3"), {QStringLiteral("--probe-reply"), reply});
    TForm1& f = showHeld();
    QCOMPARE(ComboEntries(f.cbPort), QStringList({"COM3"}));

    // A found device stops detection after the first tick. Otherwise three ticks check that it
    // keeps going.
    const int ticks = found ? 1 : 3;
    for (int i = 0; i < ticks; ++i) {
        const bool armed = tick();
        QCOMPARE(armed, !found);
        // The port is not left open after a probe, whether or not the device was found.
        QCOMPARE(f.ComPort, nullptr);
    }
    // Exactly one probe byte per tick, nothing else.
    QVERIFY(device.WaitForReceived(ticks));
    // After the expected byte count arrives, a short wait lets any extra bytes show up before the
    // exact comparison.
    QTest::qWait(100);
    QCOMPARE(device.Received(), QByteArray(ticks, 0x56));

    if (found) {
        QCOMPARE(f.lDetect->Caption(), QStringLiteral("Tonalix detected on COM3!"));
        QVERIFY(f.pWait->isHidden());
        QVERIFY(f.btnStart->isEnabled());
        QVERIFY(f.cbPort->isEnabled());
        QCOMPARE(f.cbPort->currentText(), QStringLiteral("COM3"));
    } else {
        QCOMPARE(f.lDetect->Caption(), QStringLiteral("..."));
        QVERIFY(f.pWait->isVisible());
        QCOMPARE(f.pWait->Caption(), QStringLiteral("Detecting device on COM3"));
        QVERIFY(!f.btnStart->isEnabled());
        QVERIFY(!f.cbPort->isEnabled());
    }
}

void TestPortsWindow::deviceOnTheThirdPortIsFoundInOrder()
{
    TEmulatorProcess& first =
        emulator(QStringLiteral("COM1"), {QStringLiteral("--probe-reply"), QStringLiteral("none")});
    TEmulatorProcess& second =
        emulator(QStringLiteral("COM4"), {QStringLiteral("--probe-reply"), QStringLiteral("31 37")});
    TEmulatorProcess& third = emulator(QStringLiteral("COM12"), {});
    TForm1& f = showHeld();
    QCOMPARE(ComboEntries(f.cbPort), QStringList({"COM1", "COM4", "COM12"}));
    // The wait panel starts at (40,152) and is at (48,168) after every tick.
    QCOMPARE(f.pWait->geometry(), QRect(40, 152, 225, 41));

    const QStringList names = {"COM1", "COM4", "COM12"};
    for (int i = 0; i < 3; ++i) {
        // Tag holds the index of the next port to probe. It wraps to 0 after the last one, as (i +
        // 1) % 3 shows.
        QCOMPARE(f.Timer2->Tag, i);
        const bool armed = tick();
        QCOMPARE(armed, i < 2);
        QCOMPARE(f.pWait->geometry(), QRect(48, 168, 225, 41));
        QCOMPARE(f.Timer2->Tag, (i + 1) % 3);
        if (i < 2) {
            QCOMPARE(f.pWait->Caption(), QStringLiteral("Detecting device on ") + names[i]);
            QVERIFY(f.pWait->isVisible());
            QVERIFY(!f.btnStart->isEnabled());
            // The combo stays on the first entry until a device is found, and then moves to the
            // found port at index 2.
            QCOMPARE(f.cbPort->currentIndex(), 0);
        }
    }
    QCOMPARE(f.lDetect->Caption(), QStringLiteral("Tonalix detected on COM12!"));
    QVERIFY(f.pWait->isHidden());
    QVERIFY(f.btnStart->isEnabled());
    QVERIFY(f.cbPort->isEnabled());
    QCOMPARE(f.cbPort->currentIndex(), 2);
    QCOMPARE(f.cbPort->currentText(), QStringLiteral("COM12"));
    QVERIFY(!f.Timer2->isActive());
    // Each port is probed exactly once, in list order, before the third answers.
    for (TEmulatorProcess* e : {&first, &second, &third})
        QCOMPARE(e->Received(), QByteArray::fromHex("56"));
}

void TestPortsWindow::detectionRunsOnTheTimerAfterShow()
{
    TEmulatorProcess& first =
        emulator(QStringLiteral("COM2"), {QStringLiteral("--probe-reply"), QStringLiteral("none")});
    TEmulatorProcess& second =
        emulator(QStringLiteral("COM5"), {QStringLiteral("--probe-reply"), QStringLiteral("78 37")});
    TEmulatorProcess& third =
        emulator(QStringLiteral("COM9"), {QStringLiteral("--probe-reply"), QStringLiteral("37 78")});
    TForm1& f = form();
    f.show();
    // The real timer runs here, with no manual ticks, and up to 20 seconds are allowed for the
    // device on COM9 to be found.
    QTRY_COMPARE_WITH_TIMEOUT(f.lDetect->Caption(), QStringLiteral("Tonalix detected on COM9!"), 20000);
    QVERIFY(f.pWait->isHidden());
    QCOMPARE(f.pWait->geometry(), QRect(48, 168, 225, 41));
    QVERIFY(f.btnStart->isEnabled());
    QVERIFY(f.cbPort->isEnabled());
    QCOMPARE(f.cbPort->currentText(), QStringLiteral("COM9"));
    // Detection has stopped for good: no further probe reaches any port.
    QTest::qWait(500);
    QVERIFY(!f.Timer2->isActive());
    for (TEmulatorProcess* e : {&first, &second, &third})
        QCOMPARE(e->Received(), QByteArray::fromHex("56"));
    QCOMPARE(f.ComPort, nullptr);
}

void TestPortsWindow::lateReplyIsMissedAndNotTakenLater()
{
    TEmulatorProcess& device =
        emulator(QStringLiteral("COM1"), {QStringLiteral("--probe-delay"), QStringLiteral("300")});
    TForm1& f = showHeld();
    QVERIFY(tick());
    QCOMPARE(f.lDetect->Caption(), QStringLiteral("..."));
    // The answer comes while the port is closed; it must not pass for the answer to the next probe.
    QVERIFY(device.WaitForEvent(QStringLiteral("sent probe-reply")));
    // The late reply is given time to arrive before the next probe is sent.
    QTest::qWait(100);
    QVERIFY(tick());
    QCOMPARE(f.lDetect->Caption(), QStringLiteral("..."));
    QVERIFY(!f.btnStart->isEnabled());

    // A prompt device on the same port is found on the next pass.
    QVERIFY(device.Command(QStringLiteral("probe-delay 0")));
    QVERIFY(!tick());
    QCOMPARE(f.lDetect->Caption(), QStringLiteral("Tonalix detected on COM1!"));
    // Three ticks sent three probes, and the device was found only on the last.
    QCOMPARE(device.Received(), QByteArray::fromHex("565656"));
}

void TestPortsWindow::devicePluggedInLaterIsFound()
{
    TEmulatorProcess& other =
        emulator(QStringLiteral("COM1"), {QStringLiteral("--probe-reply"), QStringLiteral("none")});
    TForm1& f = showHeld();
    QCOMPARE(ComboEntries(f.cbPort), QStringList({"COM1"}));
    // With a single listed port, one tick is a whole pass.
    QVERIFY(tick()); // a full pass: nothing found
    QCOMPARE(ComboEntries(f.cbPort), QStringList({"COM1"}));

    // The device is plugged in on COM3.
    TEmulatorProcess& device = emulator(QStringLiteral("COM3"), {});
    // This tick probes COM1 and ends the pass, so the ports are listed again and COM3 appears. The
    // selection stays on COM1, and Tag goes back to 0.
    QVERIFY(tick()); // COM1 again; the pass ends and the ports are listed anew
    QCOMPARE(ComboEntries(f.cbPort), QStringList({"COM1", "COM3"}));
    QCOMPARE(f.cbPort->currentText(), QStringLiteral("COM1"));
    QVERIFY(!f.cbPort->isEnabled());
    QCOMPARE(f.Timer2->Tag, 0);
    QVERIFY(tick());  // COM1
    QVERIFY(!tick()); // COM3
    QCOMPARE(f.lDetect->Caption(), QStringLiteral("Tonalix detected on COM3!"));
    QCOMPARE(f.cbPort->currentText(), QStringLiteral("COM3"));
    // COM1 was probed on all three passes, COM3 once before it answered.
    QCOMPARE(other.Received(), QByteArray::fromHex("565656"));
    QCOMPARE(device.Received(), QByteArray::fromHex("56"));
}

int main(int argc, char** argv)
{
    // The test needs the program's own application object, set up by Initialize, before any window
    // is made. That is why main is written out here rather than generated.
    TApplication app(argc, argv);
    TApplication::Initialize();
    TestPortsWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ports_window.moc"
