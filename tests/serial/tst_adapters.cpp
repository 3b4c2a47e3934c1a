// Real adapters as users plug them in, in the real window and ravelon-upload --list, on machines laid out in scratch
// folders: /dev entries that are links to pseudo-terminals, /sys as the kernel lays it out, /dev/serial/by-id, a
// process table. The ports folder stays empty: every device is reached the way a USB adapter is.
//
// Each row is a script of steps, one per line:
//   plug TTY WHAT [SERIAL]  an adapter on TTY (ttyUSBn: a CH340, ttyACMn: an Arduino, ttySn: a mainboard UART) with
//                           WHAT behind it: tonalix, off (a Tonalix that does not answer), silent, modem; SERIAL
//                           its serial number (a by-id name of its own)
//   noport ttySn            a legacy port the kernel keeps with no UART behind it (a pseudo-terminal that must never
//                           see a byte)
//   pull TTY                the adapter is pulled out (its device keeps running, to be plugged in again)
//   again TTY               the adapter pulled last is plugged in again as TTY
//   on TTY                  the Tonalix behind TTY is switched on
//   process PID NAME [TTY]  a process runs (holding TTY open); end PID: it ends
//   pass                    one whole detection pass, nothing found
//   found COMn TICKS        the Tonalix is found on COMn within that many ticks
//   hint KIND               the hint shown (none, NoPort, NoTonalix, ModemManager), in Hungarian and English
//   entries COMa,COMb       the port box's entries
//   tip COMn WORDS          the entry's tooltip has these words
//   start TTY | start gone  Start uploads a clip to the device behind TTY, and no other device gets anything but
//                           probes; or says the device found has gone and detection starts again
//   list LINE...            ravelon-upload --list prints these lines (regular expressions, one per port, "|" between)
#include "app/Application.h"
#include "app/frmMain.h"
#include "base/Languages.h"
#include "cli/CommandLine.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/Media.h"
#include "tests/support/ScratchMachine.h"
#include "tests/support/Window.h"
#include "tests/support/Workbench.h"

#include "RawPty.h"
#include "Talkers.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <map>
#include <memory>
#include <unistd.h>

namespace {

// One device behind an adapter: the Tonalix (the emulator), a silent line, or a modem.
struct TDevice
{
    std::unique_ptr<TEmulatorProcess> Tonalix;
    std::unique_ptr<TRawPty> Silent;
    std::unique_ptr<TTalker> Modem;
    TScratchMachine::TUsbAdapter Adapter;
    bool Legacy = false;
    QByteArray SilentGot; // what the silent line has got so far

    QString Path() const
    {
        if (Tonalix)
            return Tonalix->SlavePath();
        if (Silent)
            return Silent->SlavePath();
        return Modem->SlavePath();
    }
    // Everything the host has sent to this device.
    QByteArray Received()
    {
        if (Tonalix)
            return Tonalix->Received();
        if (Modem)
            return Modem->Received();
        SilentGot += Silent->ReadNow();
        return SilentGot;
    }
};

QStringList entries(const QComboBox* box)
{
    QStringList result;
    for (int i = 0; i < box->count(); ++i)
        result << box->itemText(i);
    return result;
}

} // namespace

class TestAdapters : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void machines_data();
    void machines();
    void plugging_data();
    void plugging();
    void startGoesToTheDetectedDevice_data();
    void startGoesToTheDetectedDevice();
    void listing_data();
    void listing();

private:
    void run(const QString& script);
    void step(const QStringList& words);
    bool tick();
    TForm1& form();
    void plug(const QString& tty, const QString& what, const QString& serial);
    void start(const QString& tty);
    void list(const QStringList& lines);
    void hint(const QString& kind);

    std::unique_ptr<TWorkbench> m_bench;
    std::unique_ptr<QTemporaryDir> m_dir; // the machine's root and the emulators' own folder
    std::unique_ptr<TScratchMachine> m_machine;
    std::unique_ptr<TMessageBoxAnswerer> m_boxes;
    std::unique_ptr<TForm1> m_form;
    std::map<QString, std::unique_ptr<TDevice>> m_devices; // by tty
    std::vector<std::unique_ptr<TDevice>> m_pulled;
    std::vector<std::unique_ptr<TRawPty>> m_noPorts; // behind ttyS ports with no UART
    QStringList m_files;                             // the list Start uploads
};

void TestAdapters::init()
{
    m_bench = std::make_unique<TWorkbench>();
    QVERIFY(m_bench->IsValid());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("root")));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("emulators")));
    m_machine = std::make_unique<TScratchMachine>(m_dir->filePath(QStringLiteral("root")));
    m_boxes = std::make_unique<TMessageBoxAnswerer>();
    m_files = m_bench->WriteClips({Hex("11 22 33")});
    QCOMPARE(m_files.size(), 1);
}

void TestAdapters::cleanup()
{
    m_form.reset();
    m_devices.clear();
    m_pulled.clear();
    m_noPorts.clear();
    m_machine.reset();
    m_dir.reset();
    m_bench.reset();
    m_boxes.reset();
}

TForm1& TestAdapters::form()
{
    if (!m_form) {
        TFormEnvironment env{m_bench->Environment(3000, 3000)};
        env.PortNames = m_machine->Names(m_bench->PortsDir());
        m_form = std::make_unique<TForm1>(env);
        m_form->show();
        m_form->Timer2->stop();
    }
    return *m_form;
}

bool TestAdapters::tick()
{
    TForm1& f = form();
    f.Timer2->stop();
    f.Timer2Timer(f.Timer2);
    const bool armed = f.Timer2->isActive();
    f.Timer2->stop();
    return armed;
}

void TestAdapters::plug(const QString& tty, const QString& what, const QString& serial)
{
    auto device = std::make_unique<TDevice>();
    if (what == QLatin1String("tonalix") || what == QLatin1String("off")) {
        TEmulatorProcess::Options options;
        options.Port = tty;
        options.PortsDir = m_dir->filePath(QStringLiteral("emulators"));
        if (what == QLatin1String("off"))
            options.ExtraArgs = {QStringLiteral("--probe-reply"), QStringLiteral("none")};
        device->Tonalix = std::make_unique<TEmulatorProcess>(options);
        QVERIFY(device->Tonalix->Start());
    } else if (what == QLatin1String("silent")) {
        device->Silent = std::make_unique<TRawPty>();
        QVERIFY(device->Silent->IsValid());
    } else {
        QCOMPARE(what, QStringLiteral("modem"));
        device->Modem = std::make_unique<TTalker>(TTalker::Kind::Modem, 115200);
        QVERIFY(device->Modem->IsValid());
    }
    if (tty.startsWith(QLatin1String("ttyS"))) {
        device->Legacy = true;
        QVERIFY(m_machine->AddLegacyPort(tty.mid(4).toInt(), true, device->Path()));
    } else {
        device->Adapter =
            tty.startsWith(QLatin1String("ttyACM"))
                ? TScratchMachine::Acm(tty.mid(6).toInt(), QStringLiteral("1-%1").arg(2 + m_devices.size()))
                : TScratchMachine::TUsbAdapter();
        device->Adapter.Tty = tty;
        if (!serial.isEmpty() || !tty.startsWith(QLatin1String("ttyACM")))
            device->Adapter.Serial = serial;
        if (!tty.startsWith(QLatin1String("ttyACM")))
            device->Adapter.BusPort = QStringLiteral("1-%1").arg(2 + m_devices.size());
        QVERIFY(m_machine->Plug(device->Adapter, device->Path()));
    }
    m_devices[tty] = std::move(device);
}

void TestAdapters::hint(const QString& kind)
{
    TForm1& f = form();
    const std::map<QString, QStringList> words{
        {QStringLiteral("none"), {QString(), QString()}},
        {QStringLiteral("NoPort"), {QStringLiteral("Nincs soros port"), QStringLiteral("No serial port")}},
        {QStringLiteral("NoTonalix"), {QStringLiteral("Nem található Tonalix"), QStringLiteral("No Tonalix found")}},
        {QStringLiteral("ModemManager"),
         {QStringLiteral("ModemManager (PID 600) modemként"), QStringLiteral("ModemManager (pid 600) is trying")}},
    };
    QVERIFY2(words.count(kind), qPrintable(kind));
    for (const int language : {Languages::Hungarian, Languages::English}) {
        if (f.btnLang->Tag != language)
            f.btnLang->click();
        const QString expected = words.at(kind).at(language == Languages::Hungarian ? 0 : 1);
        const QString shown = f.lStatus->Caption();
        if (expected.isEmpty())
            QVERIFY2(shown.isEmpty(), qPrintable(shown));
        else
            QVERIFY2(shown.contains(expected), qPrintable(shown));
    }
    f.btnLang->click();
    QCOMPARE(f.btnLang->Tag, Languages::Hungarian);
}

void TestAdapters::start(const QString& tty)
{
    TForm1& f = form();
    QVERIFY(f.btnStart->isEnabled());
    f.lbFiles->clear();
    f.lbFiles->addItems(m_files);
    std::map<QString, qsizetype> before;
    for (const auto& [name, device] : m_devices)
        before[name] = device->Received().size();
    m_boxes->Clear();
    QTest::mouseClick(f.btnStart, Qt::LeftButton);
    QTest::qWait(30);
    if (tty == QLatin1String("gone")) {
        QCOMPARE(m_boxes->Texts.size(), 1);
        QVERIFY2(m_boxes->Texts.first().contains(QStringLiteral("már nincs csatlakoztatva")),
                 qPrintable(m_boxes->Texts.first()));
        QCOMPARE(f.lDetect->Caption(), QStringLiteral("..."));
        QVERIFY(f.Timer2->isActive());
        QVERIFY(!f.btnStart->isEnabled());
        f.Timer2->stop();
    } else {
        QCOMPARE(m_boxes->Texts, QStringList{QStringLiteral("Kész!")});
        QVERIFY2(m_devices.count(tty), qPrintable(tty));
        TEmulatorProcess& device = *m_devices.at(tty)->Tonalix;
        QVERIFY(device.WaitForEvent(QStringLiteral("upload-end")));
        QVERIFY(device.Received().mid(before.at(tty)).endsWith(WireOf({Hex("11 22 33")})));
    }
    // Nothing but probes reached any other device.
    for (const auto& [name, device] : m_devices) {
        if (name == tty)
            continue;
        const QByteArray got = device->Received().mid(before[name]);
        QVERIFY2(!got.contains(char(0x43)), qPrintable(name + QLatin1Char(' ') + QString::fromLatin1(got.toHex(' '))));
    }
}

void TestAdapters::list(const QStringList& lines)
{
    TCliEnvironment env;
    static_cast<TUploadEnvironment&>(env) = m_bench->Environment(3000, 3000);
    env.PortNames = m_machine->Names(m_bench->PortsDir());
    QTemporaryFile output;
    QVERIFY(output.open());
    const int saved = ::dup(STDOUT_FILENO);
    QVERIFY(saved >= 0);
    ::dup2(output.handle(), STDOUT_FILENO);
    const int status =
        CommandLine::Run({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--list")}, env);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    Languages::SetAudience(Languages::Audience::Window);
    const QStringList printed = QString::fromUtf8(ReadFile(output.fileName())).split(QLatin1Char('\n'));
    const bool tonalix = std::any_of(lines.begin(), lines.end(),
                                     [](const QString& line) { return line.contains(QLatin1String("  Tonalix")); });
    QCOMPARE(status, tonalix ? 0 : 3);
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpression pattern(QLatin1Char('^') + lines.at(i) + QLatin1Char('$'));
        QVERIFY2(
            pattern.match(printed.value(i)).hasMatch(),
            qPrintable(QStringLiteral("line %1: %2\n%3").arg(i).arg(lines.at(i), printed.join(QLatin1Char('\n')))));
    }
}

void TestAdapters::step(const QStringList& words)
{
    const QString verb = words.value(0);
    const auto f = [this]() -> TForm1& { return form(); };
    if (verb == QLatin1String("plug")) {
        plug(words.value(1), words.value(2), words.value(3));
    } else if (verb == QLatin1String("noport")) {
        m_noPorts.push_back(std::make_unique<TRawPty>());
        QVERIFY(m_noPorts.back()->IsValid());
        QVERIFY(m_machine->AddLegacyPort(words.value(1).mid(4).toInt(), false, m_noPorts.back()->SlavePath()));
    } else if (verb == QLatin1String("pull")) {
        auto it = m_devices.find(words.value(1));
        QVERIFY(it != m_devices.end());
        if (it->second->Legacy)
            QVERIFY(QFile::remove(m_machine->Path(QStringLiteral("/dev/") + words.value(1))));
        else
            m_machine->Pull(words.value(1));
        m_pulled.push_back(std::move(it->second));
        m_devices.erase(it);
    } else if (verb == QLatin1String("again")) {
        QVERIFY(!m_pulled.empty());
        std::unique_ptr<TDevice> device = std::move(m_pulled.back());
        m_pulled.pop_back();
        device->Adapter.Tty = words.value(1);
        device->Adapter.BusPort = QStringLiteral("1-9");
        QVERIFY(m_machine->Plug(device->Adapter, device->Path()));
        m_devices[words.value(1)] = std::move(device);
    } else if (verb == QLatin1String("on")) {
        QVERIFY(m_devices.at(words.value(1))->Tonalix->Command(QStringLiteral("probe-reply 37")));
    } else if (verb == QLatin1String("process")) {
        const QStringList files = words.size() > 3 ? QStringList{m_devices.at(words.value(3))->Path()} : QStringList{};
        QVERIFY(m_machine->AddProcess(words.value(1).toLongLong(), words.value(2), files));
    } else if (verb == QLatin1String("end")) {
        m_machine->RemoveProcess(words.value(1).toLongLong());
    } else if (verb == QLatin1String("pass")) {
        for (int i = 0; i < qMax(1, f().cbPort->count()); ++i)
            QVERIFY(tick());
    } else if (verb == QLatin1String("found")) {
        bool found = false;
        for (int i = 0; i < words.value(2).toInt() && !found; ++i)
            found = !tick();
        QVERIFY2(found, qPrintable(f().pWait->Caption() + QStringLiteral(" / ") + f().lStatus->Caption()));
        QCOMPARE(f().lDetect->Caption(), QStringLiteral("Tonalix detected on %1!").arg(words.value(1)));
        QCOMPARE(f().cbPort->currentText(), words.value(1));
        QVERIFY(f().btnStart->isEnabled());
        QVERIFY(f().cbPort->isEnabled());
    } else if (verb == QLatin1String("hint")) {
        hint(words.value(1));
    } else if (verb == QLatin1String("entries")) {
        QCOMPARE(entries(f().cbPort), words.value(1).split(QLatin1Char(','), Qt::SkipEmptyParts));
    } else if (verb == QLatin1String("tip")) {
        const int index = f().cbPort->findText(words.value(1));
        QVERIFY(index >= 0);
        const QString tip = f().cbPort->itemData(index, Qt::ToolTipRole).toString();
        for (const QString& word : words.mid(2))
            QVERIFY2(tip.contains(word), qPrintable(tip));
    } else if (verb == QLatin1String("start")) {
        start(words.value(1));
    } else if (verb == QLatin1String("list")) {
        list(words.mid(1).join(QLatin1Char(' ')).split(QLatin1Char('|')));
    } else {
        QFAIL(qPrintable(QStringLiteral("no such step: ") + verb));
    }
}

void TestAdapters::run(const QString& script)
{
    for (const QString& line : script.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The lines --list must print keep their spaces.
        const QString trimmed = line.trimmed();
        const QStringList words = trimmed.startsWith(QLatin1String("list "))
                                      ? QStringList{QStringLiteral("list"), trimmed.mid(5)}
                                      : trimmed.simplified().split(QLatin1Char(' '));
        step(words);
        if (QTest::currentTestFailed())
            qWarning("at the step: %s", qPrintable(line.simplified()));
        if (QTest::currentTestFailed())
            return;
    }
    // The legacy ports with no UART behind them were never opened, and got no byte.
    for (const auto& pty : m_noPorts)
        QVERIFY(pty->ReadNow().isEmpty());
}

// Machines as they are found, with the window opened on them: what the port box lists, what its entries tell, and
// where the Tonalix is found.
void TestAdapters::machines_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("a PC: four legacy ports, a UART behind the first only, a CH340 with the Tonalix")
        << "plug ttyS0 silent\n noport ttyS1\n noport ttyS2\n noport ttyS3\n plug ttyUSB0 tonalix\n"
           "entries COM1,COM2\n"
           "tip COM1 ttyUSB0 ch341-uart 1a86:7523 QinHeng by-id usb-QinHeng_Electronics_USB_Serial-if00-port0\n"
           "tip COM2 ttyS0 serial\n"
           "found COM1 1\n hint none";
    QTest::newRow("the same PC with the Tonalix on the mainboard's UART")
        << "plug ttyS0 tonalix\n noport ttyS1\n noport ttyS2\n noport ttyS3\n plug ttyUSB0 silent\n"
           "entries COM1,COM2\n found COM2 2";
    QTest::newRow("an Arduino and the Tonalix on a CH340 with a serial number")
        << "plug ttyACM0 silent\n plug ttyUSB0 tonalix A50285BI\n entries COM1,COM2\n"
           "tip COM1 ttyUSB0 SN A50285BI\n tip COM2 ttyACM0 cdc_acm 2341:0043 Arduino\n found COM1 1";
}

void TestAdapters::machines()
{
    QFETCH(QString, script);
    run(script);
}

// Adapters plugged in and pulled out while the window waits for the Tonalix.
void TestAdapters::plugging_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("the adapter plugged in after the window opened")
        << "entries \n pass\n pass\n hint NoPort\n plug ttyUSB0 tonalix\n found COM1 2\n hint none\n entries COM1";
    QTest::newRow("a second Tonalix plugged in beside a silent port")
        << "plug ttyS0 silent\n pass\n hint NoTonalix\n plug ttyUSB0 tonalix\n found COM1 2\n hint none";
    // Its device file appearing ends the pass over three silent ports at once: found in the tick after next.
    QTest::newRow("plugged in beside three silent UARTs, found without waiting for the pass to end")
        << "plug ttyS0 silent\n plug ttyS1 silent\n plug ttyS2 silent\n pass\n plug ttyUSB0 tonalix\n found COM1 2";
    QTest::newRow("pulled out, then plugged in again as ttyUSB1")
        << "plug ttyUSB0 off 0001\n pass\n hint NoTonalix\n on ttyUSB0\n pull ttyUSB0\n pass\n entries \n hint NoPort\n"
           "plug ttyUSB0 silent\n again ttyUSB1\n pass\n entries COM1,COM2\n found COM2 2";
    QTest::newRow("a modem on ttyACM0 while ModemManager tries it")
        << "plug ttyACM0 modem\n process 600 ModemManager ttyACM0\n pass\n pass\n hint ModemManager\n"
           "end 600\n pass\n hint NoTonalix\n plug ttyUSB0 tonalix\n found COM1 2\n hint none";
}

void TestAdapters::plugging()
{
    QFETCH(QString, script);
    run(script);
}

// Start goes to the device that answered, wherever the system has put it since; one that has gone is said so.
void TestAdapters::startGoesToTheDetectedDevice_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("a second Tonalix plugged in before the first in COM order")
        << "plug ttyACM0 tonalix\n found COM1 1\n plug ttyUSB0 tonalix\n start ttyACM0\n start ttyACM0";
    QTest::newRow("pulled and plugged in again as ttyUSB1: its by-id name leads there")
        << "plug ttyUSB0 tonalix 0001\n found COM1 1\n pull ttyUSB0\n plug ttyUSB0 silent\n again ttyUSB1\n"
           "start ttyUSB1";
    QTest::newRow("pulled out before Start: said so, found again when it is back")
        << "plug ttyUSB0 tonalix 0001\n found COM1 1\n pull ttyUSB0\n start gone\n again ttyUSB0\n found COM1 2\n"
           "start ttyUSB0";
    QTest::newRow("a mainboard UART, the COM numbers moved by a CH340")
        << "plug ttyS0 tonalix\n found COM1 1\n plug ttyUSB0 silent\n start ttyS0";
}

void TestAdapters::startGoesToTheDetectedDevice()
{
    QFETCH(QString, script);
    run(script);
}

// ravelon-upload --list on these machines: one port per line, with what the system tells about it.
void TestAdapters::listing_data()
{
    QTest::addColumn<QString>("script");
    const QString ch340 = QStringLiteral("ch341-uart, USB 1a86:7523 QinHeng Electronics USB Serial");
    QTest::newRow("a PC: four legacy ports, a UART behind the first only, a CH340 with the Tonalix")
        << "plug ttyS0 silent\n noport ttyS1\n noport ttyS2\n noport ttyS3\n plug ttyUSB0 tonalix\n"
           "list COM1  /dev/ttyUSB0  Tonalix {17}" +
               ch340 +
               ", by-id usb-QinHeng_Electronics_USB_Serial-if00-port0"
               "|COM2  /dev/ttyS0    no answer to the probe  serial"
               "|Tonalix detected on COM1!";
    QTest::newRow("an Arduino and a modem under ModemManager, no Tonalix")
        << "plug ttyACM0 modem\n plug ttyUSB0 silent 0001\n process 600 ModemManager ttyACM0\n"
           "list COM1  /dev/ttyUSB0  no answer to the probe \\s+" +
               ch340 +
               ", SN 0001, by-id usb-QinHeng_Electronics_USB_Serial_0001-if00-port0"
               "|COM2  /dev/ttyACM0  another device: \\S.* cdc_acm, USB 2341:0043 Arduino \\(www.arduino.cc\\) 0043, "
               "SN 85734323231351E0E1A1, by-id usb-Arduino_\\(www.arduino.cc\\)_0043_85734323231351E0E1A1-if00"
               "|ModemManager \\(pid 600\\) is trying COM2 as a modem.*";
    QTest::newRow("nothing plugged in") << "list No serial port: connect the adapter\\.|";
}

void TestAdapters::listing()
{
    QFETCH(QString, script);
    run(script);
}

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TApplication::Initialize();
    TestAdapters test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_adapters.moc"
