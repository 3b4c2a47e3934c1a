// Why no device is found: the choice of the hint from what a detection pass saw, and the window's detection in
// situations set up on pseudo-terminals, the device emulator and a scratch system root (lock files, process
// table, the kernel's terminal list).
#include "app/Application.h"
#include "app/frmMain.h"
#include "base/Languages.h"
#include "serial/PortDiagnosis.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/Media.h"
#include "tests/support/ScratchMachine.h"
#include "tests/support/Window.h"

#include "RawPty.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/fsuid.h>
#include <sys/stat.h>

Q_DECLARE_METATYPE(THintKind)
Q_DECLARE_METATYPE(THint)

namespace {

TPortTrouble trouble(const char* port, TPortReason reason, qint64 pid = 0, const char* program = "")
{
    TPortTrouble t;
    t.Port = QLatin1String(port);
    t.Reason = reason;
    t.Holder.Pid = pid;
    t.Holder.Program = QLatin1String(program);
    return t;
}

} // namespace

class TestPortDiagnosis : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void choice_data();
    void choice();
    void passNotes();
    void hintTexts_data();
    void hintTexts();

    void detection_data();
    void detection();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<TMessageBoxAnswerer> m_boxes; // closes message boxes that appear (none is expected)
    std::vector<std::unique_ptr<TEmulatorProcess>> m_emulators;
    std::vector<std::unique_ptr<TRawPty>> m_ptys;
    std::vector<std::unique_ptr<TLockHolder>> m_holders;

    QString portsDir() const { return m_dir->filePath(QStringLiteral("ports")); }
    QString root() const { return m_dir->filePath(QStringLiteral("root")); }
    TEmulatorProcess& emulator(const QString& port, const QStringList& args);
    // One detection tick, as Timer2 would run it; the timer is held again afterwards.
    bool tick();
};

void TestPortDiagnosis::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Readable for the ordinary user that some rows check files as.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                     QFile::ExeGroup));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("ports")));
    for (const char* folder : {"root/run/lock", "root/proc", "root/sys/class/tty/ttyS0", "root/dev"})
        QVERIFY(QDir(m_dir->path()).mkpath(QLatin1String(folder)));
    QCOMPARE(::chmod(QFile::encodeName(root() + QStringLiteral("/run/lock")).constData(), 01777), 0);
    m_boxes = std::make_unique<TMessageBoxAnswerer>();
}

void TestPortDiagnosis::cleanup()
{
    m_form.reset();
    m_holders.clear();
    m_emulators.clear();
    m_ptys.clear();
    m_dir.reset();
    QVERIFY2(m_boxes->Texts.isEmpty(), qPrintable(m_boxes->Texts.join(QLatin1Char('\n'))));
}

TEmulatorProcess& TestPortDiagnosis::emulator(const QString& port, const QStringList& args)
{
    TEmulatorProcess::Options options;
    options.Port = port;
    options.PortsDir = portsDir();
    options.ExtraArgs = args;
    m_emulators.push_back(std::make_unique<TEmulatorProcess>(options));
    TEmulatorProcess& e = *m_emulators.back();
    // Started with this process's own id, also in rows that check files as another user, who may not reach the
    // build (a checkout in /root). Its port is open to everyone, like a port of a user in the dialout group (the
    // change of mode too needs the owner's id).
    const int fsuid = ::setfsuid(::geteuid());
    const bool started = e.Start();
    if (started)
        ::chmod(QFile::encodeName(e.SlavePath()).constData(), 0666);
    ::setfsuid(fsuid);
    if (!started)
        qFatal("the device emulator did not start on %s", qPrintable(port));
    return e;
}

bool TestPortDiagnosis::tick()
{
    TForm1& f = *m_form;
    f.Timer2->stop();
    f.Timer2Timer(f.Timer2);
    const bool armed = f.Timer2->isActive();
    f.Timer2->stop();
    return armed;
}

void TestPortDiagnosis::choice_data()
{
    QTest::addColumn<QList<TPortTrouble>>("troubles");
    QTest::addColumn<qint64>("brltty");
    QTest::addColumn<QString>("taken"); // a USB serial adapter brltty holds
    QTest::addColumn<qint64>("modemManager");
    QTest::addColumn<QStringList>("modemManagerPorts");
    QTest::addColumn<QStringList>("usbPorts");
    QTest::addColumn<THintKind>("kind");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<bool>("likely");

    using R = TPortReason;
    using K = THintKind;
    const QStringList none;
    QTest::newRow("nothing seen") << QList<TPortTrouble>{} << qint64(0) << QString() << qint64(0) << none << none
                                  << K::NoPort << none << qint64(0) << false;
    QTest::newRow("only gone, not serial and own terminals")
        << QList<TPortTrouble>{trouble("COM1", R::Gone), trouble("COM2", R::NotSerial),
                               trouble("/dev/tty", R::OwnTerminal)}
        << qint64(0) << QString() << qint64(0) << none << none << K::NoPort << none << qint64(0) << false;
    QTest::newRow("no port, brltty holds an adapter")
        << QList<TPortTrouble>{trouble("COM1", R::Gone)} << qint64(812) << QString("1a86:7523 USB Serial") << qint64(0)
        << none << none << K::Brltty << none << qint64(812) << false;
    QTest::newRow("no port, brltty runs with nothing plugged in")
        << QList<TPortTrouble>{} << qint64(812) << QString() << qint64(0) << none << none << K::NoPort << none
        << qint64(0) << false;
    QTest::newRow("permission before ModemManager, held and silent")
        << QList<TPortTrouble>{trouble("COM3", R::NoTonalix), trouble("COM2", R::Held, 77, "minicom"),
                               trouble("COM1", R::NoPermission), trouble("COM4", R::NoPermission),
                               trouble("COM5", R::Held)}
        << qint64(812) << QString() << qint64(600) << QStringList{"COM5"} << QStringList{"COM5"} << K::NoPermission
        << QStringList{"COM1", "COM4"} << qint64(0) << false;
    QTest::newRow("held before silent, the first holder named")
        << QList<TPortTrouble>{trouble("COM3", R::NoTonalix), trouble("COM2", R::Held, 77, "minicom"),
                               trouble("COM5", R::Held, 78, "cu"), trouble("COM6", R::Gone)}
        << qint64(0) << QString() << qint64(0) << none << none << K::Held << QStringList{"COM2", "COM5"} << qint64(77)
        << false;
    QTest::newRow("ModemManager holds a port it has open")
        << QList<TPortTrouble>{trouble("COM2", R::Held, 77, "minicom"), trouble("COM1", R::Held)} << qint64(0)
        << QString() << qint64(600) << QStringList{"COM1"} << QStringList{"COM1"} << K::ModemManager
        << QStringList{"COM1"} << qint64(600) << false;
    QTest::newRow("ModemManager named as the holder")
        << QList<TPortTrouble>{trouble("COM1", R::Held, 600, "ModemManager")} << qint64(0) << QString() << qint64(600)
        << none << none << K::ModemManager << QStringList{"COM1"} << qint64(600) << false;
    QTest::newRow("ModemManager beside a port that opened")
        << QList<TPortTrouble>{trouble("COM1", R::NoTonalix)} << qint64(0) << QString() << qint64(600)
        << QStringList{"COM1"} << QStringList{"COM1"} << K::ModemManager << QStringList{"COM1"} << qint64(600) << false;
    QTest::newRow("a USB port held by an unknown program while ModemManager runs")
        << QList<TPortTrouble>{trouble("COM3", R::NoTonalix), trouble("COM1", R::Held)} << qint64(0) << QString()
        << qint64(600) << none << QStringList{"COM1"} << K::ModemManager << QStringList{"COM1"} << qint64(600) << true;
    QTest::newRow("a legacy port held by an unknown program while ModemManager runs")
        << QList<TPortTrouble>{trouble("COM3", R::Held)} << qint64(0) << QString() << qint64(600) << none << none
        << K::Held << QStringList{"COM3"} << qint64(0) << false;
    QTest::newRow("ports that did not answer as a Tonalix")
        << QList<TPortTrouble>{trouble("COM3", R::NoTonalix), trouble("COM1", R::NoTonalix),
                               trouble("COM3", R::NoTonalix)}
        << qint64(812) << QString() << qint64(600) << none << QStringList{"COM1"} << K::NoTonalix
        << QStringList{"COM3", "COM1"} << qint64(0) << false;
}

void TestPortDiagnosis::choice()
{
    QFETCH(QList<TPortTrouble>, troubles);
    QFETCH(qint64, brltty);
    QFETCH(QString, taken);
    QFETCH(qint64, modemManager);
    QFETCH(QStringList, modemManagerPorts);
    QFETCH(QStringList, usbPorts);
    QFETCH(THintKind, kind);
    QFETCH(QStringList, ports);
    QFETCH(qint64, pid);
    QFETCH(bool, likely);
    const THint hint = PortDiagnosis::Choose(troubles, {brltty, taken, modemManager, modemManagerPorts, usbPorts});
    QCOMPARE(hint.Kind, kind);
    QCOMPARE(hint.Ports, ports);
    QCOMPARE(hint.Holder.Pid, pid);
    QCOMPARE(hint.Likely, likely);
}

void TestPortDiagnosis::passNotes()
{
    using R = TPortReason;
    TPassNotes notes;
    notes.NoteListing({trouble("COM2", R::NoPermission)});
    notes.NoteProbe(trouble("COM1", R::NoTonalix));
    notes.NoteProbe(trouble("COM3", R::NoTonalix));
    notes.NoteProbe(trouble("COM1", R::Held, 9)); // the later probe of a port replaces the earlier
    // A newer listing: COM3 is now held, COM2 opens again.
    notes.NoteListing({trouble("COM3", R::Held, 10)});
    QList<TPortTrouble> seen = notes.EndPass();
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(0).Port, QStringLiteral("COM1"));
    QCOMPARE(seen.at(0).Holder.Pid, qint64(9));
    QCOMPARE(seen.at(1).Port, QStringLiteral("COM3"));
    QCOMPARE(seen.at(1).Reason, R::Held);
    // The next pass starts without the probes, with the listing still in force.
    seen = notes.EndPass();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.at(0).Port, QStringLiteral("COM3"));
}

void TestPortDiagnosis::hintTexts_data()
{
    QTest::addColumn<THint>("hint");
    QTest::addColumn<QStringList>("both");      // in both languages
    QTest::addColumn<QStringList>("hungarian"); // words only the Hungarian text has
    QTest::addColumn<QStringList>("english");
    QTest::addColumn<QStringList>("absent"); // in neither language

    const auto make = [](THintKind kind, QStringList ports, qint64 pid = 0, QString program = {}) {
        THint hint;
        hint.Kind = kind;
        hint.Ports = ports;
        hint.Holder.Pid = pid;
        hint.Holder.Program = program;
        return hint;
    };
    const auto permission = [&](bool known, QString mode, bool groupMayUse, bool inGroup, bool listed) {
        THint hint = make(THintKind::NoPermission, {"COM1", "COM4"});
        hint.Device = QStringLiteral("/dev/ttyUSB0");
        hint.Access.Known = known;
        hint.Access.Mode = mode;
        hint.Access.Owner = QStringLiteral("root");
        hint.Access.Group = QStringLiteral("dialout");
        hint.Access.GroupMayUse = groupMayUse;
        hint.Access.InGroupNow = inGroup;
        hint.Access.ListedInGroup = listed;
        return hint;
    };
    using K = THintKind;
    const QString usermod = QStringLiteral("sudo usermod -aG dialout $USER");
    QTest::newRow("no port") << make(K::NoPort, {}) << QStringList{} << QStringList{"csatlakoztassa az adaptert"}
                             << QStringList{"connect the adapter"} << QStringList{"brltty"};
    THint brltty = make(K::Brltty, {}, 812, "brltty");
    brltty.Adapter = QStringLiteral("1a86:7523 USB Serial");
    QTest::newRow("brltty holds an adapter")
        << brltty << QStringList{"sudo apt remove brltty", "812", "1a86:7523 USB Serial"}
        << QStringList{"dugja be újra", "Braille"} << QStringList{"plug the adapter in again", "braille"}
        << QStringList{};
    QTest::newRow("no permission: not in the group")
        << permission(true, "crw-rw----", true, false, false) << QStringList{"COM1", "/dev/ttyUSB0", "dialout", usermod}
        << QStringList{"csoport", "jelentkezzen be újra"} << QStringList{"group", "log in again"} << QStringList{};
    QTest::newRow("no permission, what the device file is unknown")
        << permission(false, "", false, false, false) << QStringList{"COM1", "dialout", usermod}
        << QStringList{"csoport"} << QStringList{"group"} << QStringList{};
    QTest::newRow("no permission: added to the group after the session began")
        << permission(true, "crw-rw----", true, false, true) << QStringList{"COM1", "dialout"}
        << QStringList{"Jelentkezzen ki"} << QStringList{"Log out and log in again"}
        << QStringList{"usermod", "/dev/ttyUSB0"};
    QTest::newRow("no permission, although in the group")
        << permission(true, "crw-rw----", true, true, true)
        << QStringList{"COM1", "/dev/ttyUSB0", "crw-rw---- root dialout", "udev"} << QStringList{"pedig tagja"}
        << QStringList{"although you are in the group dialout"} << QStringList{"usermod"};
    QTest::newRow("no permission, closed to its group")
        << permission(true, "crw-------", false, true, true)
        << QStringList{"COM1", "/dev/ttyUSB0", "crw------- root dialout"} << QStringList{"a csoportja sem"}
        << QStringList{"closed to its group"} << QStringList{"usermod"};
    QTest::newRow("ModemManager holds it")
        << make(K::ModemManager, {"COM1"}, 600, "ModemManager")
        << QStringList{"COM1", "ModemManager", "600", "ID_MM_DEVICE_IGNORE"} << QStringList{"modemként"}
        << QStringList{"as a modem"} << QStringList{"valószínűleg", "most likely"};
    THint likely = make(K::ModemManager, {"COM1"}, 600, "ModemManager");
    likely.Likely = true;
    QTest::newRow("ModemManager most likely holds it")
        << likely << QStringList{"COM1", "ModemManager", "600", "ID_MM_DEVICE_IGNORE"} << QStringList{"valószínűleg"}
        << QStringList{"most likely"} << QStringList{};
    QTest::newRow("held, program known") << make(K::Held, {"COM2", "COM5"}, 4242, "minicom")
                                         << QStringList{"COM2", "minicom", "4242"} << QStringList{"használja"}
                                         << QStringList{"in use by"} << QStringList{"COM5"};
    QTest::newRow("held, only the pid known")
        << make(K::Held, {"COM2"}, 4242) << QStringList{"COM2", "4242"} << QStringList{"másik program"}
        << QStringList{"another program"} << QStringList{};
    QTest::newRow("held, nothing known") << make(K::Held, {"COM2"}) << QStringList{"COM2"}
                                         << QStringList{"másik program"} << QStringList{"another program"}
                                         << QStringList{"PID", "pid"};
    QTest::newRow("no Tonalix") << make(K::NoTonalix, {"COM1", "COM2", "COM3", "COM4"})
                                << QStringList{"COM1, COM2…", "Tonalix"} << QStringList{"Kapcsolja be"}
                                << QStringList{"Switch it on"} << QStringList{"COM3"};
}

void TestPortDiagnosis::hintTexts()
{
    QFETCH(THint, hint);
    QFETCH(QStringList, both);
    QFETCH(QStringList, hungarian);
    QFETCH(QStringList, english);
    QFETCH(QStringList, absent);
    const QString hu = PortDiagnosis::HintText(Languages::Hungarian, hint);
    const QString en = PortDiagnosis::HintText(Languages::English, hint);
    for (const QString& part : both) {
        QVERIFY2(hu.contains(part), qPrintable(hu));
        QVERIFY2(en.contains(part), qPrintable(en));
    }
    for (const QString& word : hungarian) {
        QVERIFY2(hu.contains(word), qPrintable(hu));
        QVERIFY2(!en.contains(word), qPrintable(en));
    }
    for (const QString& word : english) {
        QVERIFY2(en.contains(word), qPrintable(en));
        QVERIFY2(!hu.contains(word), qPrintable(hu));
    }
    for (const QString& word : absent) {
        QVERIFY2(!hu.contains(word), qPrintable(hu));
        QVERIFY2(!en.contains(word), qPrintable(en));
    }
    QVERIFY(!hu.contains(QLatin1String("%")));
    QVERIFY(!en.contains(QLatin1String("%")));
}

void TestPortDiagnosis::detection_data()
{
    // Each port: "COMn:what[:detail]" with what one of
    //   pty            a free pseudo-terminal that never answers
    //   noperm         a pseudo-terminal this user may not open, as the detail says: "closed" (mode 0000), "group"
    //                  (mode 0660, its group the scratch machine's dialout, the user not in it), "ingroup" (the same,
    //                  the user in it)
    //   flock          a pseudo-terminal another process holds with a device lock (its process table entry
    //                  names the program given as detail)
    //   uucp, uucpbin  a pseudo-terminal with a UUCP lock file of a running process (pid 1, named by detail), the
    //                  number written as text / as a binary int; uucpvar: the lock in a separate /var/lock
    //   stale          a UUCP lock file of a process that does not run
    //   reply          the device emulator answering the probe with detail ("31", "none", "37")
    //   gone           a link to a device that is not there
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("system");    // "brltty", "brltty+taken", "brltty+usb" or ""
    QTest::addColumn<THintKind>("kind");    // None: the device is found in the first pass
    QTest::addColumn<QStringList>("named"); // the ports the hint names
    QTest::addColumn<QString>("program");   // the holder the hint names
    QTest::addColumn<QString>("pid");       // "1", "holder" (the flock process), "4242", ""
    QTest::addColumn<QString>("command");   // a command the hint gives, in both languages
    QTest::addColumn<QString>("absent");    // words the hint must not have, in either language

    using K = THintKind;
    QTest::newRow("no ports") << QStringList{} << "" << K::NoPort << QStringList{} << ""
                              << ""
                              << ""
                              << "brltty";
    QTest::newRow("an adapter that vanished") << QStringList{"COM1:gone"} << "" << K::NoPort << QStringList{} << ""
                                              << ""
                                              << ""
                                              << "sudo";
    QTest::newRow("brltty runs, nothing plugged in")
        << QStringList{"COM1:gone"} << "brltty" << K::NoPort << QStringList{} << ""
        << ""
        << ""
        << "brltty";
    QTest::newRow("brltty holds a CH340")
        << QStringList{"COM1:gone"} << "brltty+taken" << K::Brltty << QStringList{} << "brltty"
        << "4242"
        << "sudo apt remove brltty"
        << "";
    QTest::newRow("brltty runs beside a CH340 bound to its driver")
        << QStringList{} << "brltty+usb" << K::NoPort << QStringList{} << ""
        << ""
        << ""
        << "brltty";
    QTest::newRow("no permission, closed to everyone, as an ordinary user")
        << QStringList{"COM1:noperm:closed"} << "" << K::NoPermission << QStringList{"COM1"} << ""
        << ""
        << "c---------"
        << "usermod";
    QTest::newRow("no permission, not in the device's group")
        << QStringList{"COM1:noperm:group"} << "" << K::NoPermission << QStringList{"COM1"} << ""
        << ""
        << "sudo usermod -aG dialout $USER"
        << "";
    QTest::newRow("no permission, although in the device's group")
        << QStringList{"COM1:noperm:ingroup"} << "" << K::NoPermission << QStringList{"COM1"} << ""
        << ""
        << "crw-rw----"
        << "usermod";
    QTest::newRow("held with a device lock")
        << QStringList{"COM2:flock:picocom"} << "" << K::Held << QStringList{"COM2"} << "picocom"
        << "holder"
        << ""
        << "";
    QTest::newRow("held with a UUCP lock, pid as text")
        << QStringList{"COM2:uucp:minicom"} << "" << K::Held << QStringList{"COM2"} << "minicom"
        << "1"
        << ""
        << "";
    QTest::newRow("held with a UUCP lock, pid as binary")
        << QStringList{"COM2:uucpbin:cu"} << "" << K::Held << QStringList{"COM2"} << "cu"
        << "1"
        << ""
        << "";
    QTest::newRow("held with a UUCP lock in a separate /var/lock")
        << QStringList{"COM2:uucpvar:minicom"} << "" << K::Held << QStringList{"COM2"} << "minicom"
        << "1"
        << ""
        << "";
    QTest::newRow("a stale UUCP lock does not block")
        << QStringList{"COM2:stale:37"} << "" << K::None << QStringList{} << ""
        << ""
        << ""
        << "";
    QTest::newRow("answers, but not as a Tonalix")
        << QStringList{"COM1:reply:31"} << "" << K::NoTonalix << QStringList{"COM1"} << ""
        << ""
        << ""
        << "";
    QTest::newRow("silent ports") << QStringList{"COM1:reply:none", "COM3:pty"} << "brltty" << K::NoTonalix
                                  << QStringList{"COM1", "COM3"} << ""
                                  << ""
                                  << ""
                                  << "brltty";
    QTest::newRow("held before silent") << QStringList{"COM1:reply:31", "COM2:uucp:minicom", "COM3:gone"} << ""
                                        << K::Held << QStringList{"COM2"} << "minicom"
                                        << "1"
                                        << ""
                                        << "";
    QTest::newRow("permission before held and silent")
        << QStringList{"COM1:reply:31", "COM2:uucp:minicom", "COM3:noperm:group", "COM4:noperm:group"} << ""
        << K::NoPermission << QStringList{"COM3"} << ""
        << ""
        << "sudo usermod -aG dialout $USER"
        << "";
}

void TestPortDiagnosis::detection()
{
    QFETCH(QStringList, ports);
    QFETCH(QString, system);
    QFETCH(THintKind, kind);
    QFETCH(QStringList, named);
    QFETCH(QString, program);
    QFETCH(QString, pid);
    QFETCH(QString, command);
    QFETCH(QString, absent);

    TScratchMachine machine(root());
    QVERIFY(machine.SetUser({1000}, 0, false));
    const QString lockDir = root() + QStringLiteral("/run/lock");
    bool ordinaryUser = false;
    qint64 holderPid = 0;
    std::vector<TRawPty*> untouched; // ports that must never see a byte
    for (const QString& row : ports) {
        const QStringList fields = row.split(QLatin1Char(':'));
        const QString name = fields.at(0);
        const QString what = fields.at(1);
        const QString detail = fields.value(2);
        const QString link = QDir(portsDir()).filePath(name);
        if (what == QLatin1String("reply")) {
            emulator(name, {QStringLiteral("--probe-reply"), detail});
            continue;
        }
        if (what == QLatin1String("gone")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/pts/does-not-exist"), link));
            continue;
        }
        if (what == QLatin1String("stale")) {
            // The device itself, behind a lock file left by a process that has ended.
            const QString slave = emulator(name, {QStringLiteral("--probe-reply"), detail}).SlavePath();
            QVERIFY(WriteFile(lockDir + QStringLiteral("/LCK..") + QFileInfo(slave).fileName(), "  99999999\n"));
            continue;
        }
        m_ptys.push_back(std::make_unique<TRawPty>());
        TRawPty& pty = *m_ptys.back();
        QVERIFY(pty.IsValid());
        QVERIFY(QFile::link(pty.SlavePath(), link));
        untouched.push_back(&pty);
        const QByteArray slave = QFile::encodeName(pty.SlavePath());
        const QString lockName = QStringLiteral("LCK..") + QFileInfo(pty.SlavePath()).fileName();
        if (what == QLatin1String("pty")) {
            QCOMPARE(::chmod(slave.constData(), 0666), 0);
            untouched.pop_back(); // probed
        } else if (what == QLatin1String("noperm")) {
            if (detail != QLatin1String("closed") && ::geteuid() != 0)
                QSKIP("the group's rights keep only another user out, and only root can act as another user here");
            // Not even its owner may open it (the test runs as the owner when it is not root), or only its group,
            // which the scratch machine calls dialout.
            QCOMPARE(::chmod(slave.constData(), detail == QLatin1String("closed") ? 0000 : 0660), 0);
            const uint dialout = 20;
            if (detail != QLatin1String("closed"))
                QCOMPARE(::chown(slave.constData(), uid_t(-1), gid_t(dialout)), 0);
            const QList<uint> groups =
                detail == QLatin1String("ingroup") ? QList<uint>{1000, dialout} : QList<uint>{1000};
            QVERIFY(machine.SetUser(groups, dialout, false));
            ordinaryUser = true;
        } else if (what == QLatin1String("flock")) {
            m_holders.push_back(std::make_unique<TLockHolder>());
            QVERIFY(m_holders.back()->Hold(pty.SlavePath()));
            holderPid = m_holders.back()->Pid();
            // What the process table shows of it: the device among its open files, under the program's name.
            const QString entry = root() + QStringLiteral("/proc/%1").arg(holderPid);
            QVERIFY(QDir().mkpath(entry + QStringLiteral("/fd")));
            QVERIFY(QFile::link(pty.SlavePath(), entry + QStringLiteral("/fd/3")));
            QVERIFY(WriteFile(entry + QStringLiteral("/comm"), detail.toUtf8() + '\n'));
        } else {
            // Process 1 always runs; the scratch process table names its program.
            QVERIFY(WriteFile(root() + QStringLiteral("/proc/1/comm"), detail.toUtf8() + '\n'));
            QByteArray content = "         1\n";
            if (what == QLatin1String("uucpbin")) {
                const int one = 1;
                content = QByteArray(reinterpret_cast<const char*>(&one), sizeof one);
            }
            QString folder = lockDir;
            if (what == QLatin1String("uucpvar")) {
                folder = root() + QStringLiteral("/var/lock");
                QVERIFY(QDir().mkpath(folder));
            }
            QVERIFY(WriteFile(folder + QLatin1Char('/') + lockName, content));
        }
    }
    if (system.startsWith(QLatin1String("brltty")))
        QVERIFY(machine.AddProcess(4242, QStringLiteral("brltty")));
    if (system.endsWith(QLatin1String("+taken")))
        QVERIFY(machine.AddTakenAdapter(TScratchMachine::TUsbAdapter()));
    if (system.endsWith(QLatin1String("+usb")))
        QVERIFY(machine.Plug(TScratchMachine::TUsbAdapter(), QStringLiteral("/dev/null")));

    TOrdinaryUser user;
    if (ordinaryUser && !user.Become())
        QSKIP("cannot check files as another user here");

    TFormEnvironment env = TestEnvironment(m_dir->path());
    env.PortNames = TPortNames(portsDir(), {}, TSystemRoot(root()));
    m_form = std::make_unique<TForm1>(env);
    TForm1& f = *m_form;
    f.show();
    f.Timer2->stop();
    QCOMPARE(f.lStatus->Caption(), QString());

    if (kind == THintKind::None) {
        QVERIFY(!tick());
        QVERIFY(f.btnStart->isEnabled());
        QCOMPARE(f.lStatus->Caption(), QString());
        // The stale lock made way for the program's own, which went with the port.
        QCOMPARE(QDir(lockDir).entryList(QDir::Files), QStringList());
        return;
    }

    // One pass over the listed ports; the hint comes when it ends, not before.
    const int listed = f.cbPort->count();
    for (int i = 0; i < listed - 1; ++i) {
        QVERIFY(tick());
        QCOMPARE(f.lStatus->Caption(), QString());
    }
    QVERIFY(tick());
    QVERIFY(!f.btnStart->isEnabled());
    QCOMPARE(f.pWait->Caption().left(20), QStringLiteral("Detecting device on "));

    // The hint of its kind, in Hungarian first: each kind has words of its own in each language.
    const QMap<THintKind, QStringList> words{
        {THintKind::NoPort, {"Nincs soros port", "No serial port"}},
        {THintKind::Brltty, {"Braille-kijelzője", "braille display"}},
        {THintKind::NoPermission, {"Nincs joga", "No access to"}},
        {THintKind::Held, {"használja", "is in use by"}},
        {THintKind::NoTonalix, {"Nem található Tonalix", "No Tonalix found"}},
    };
    QCOMPARE(f.btnLang->Tag, Languages::Hungarian);
    const QString hungarian = f.lStatus->Caption();
    QVERIFY2(hungarian.contains(words.value(kind).value(0)), qPrintable(hungarian));
    f.btnLang->click();
    const QString english = f.lStatus->Caption();
    QVERIFY2(english.contains(words.value(kind).value(1)), qPrintable(english));
    f.btnLang->click();
    QCOMPARE(f.lStatus->Caption(), hungarian);
    QVERIFY(f.lStatus->isVisible());
    // The whole hint lies inside the window, below the port box: between it and the file progress bar, or, when it
    // needs more lines (a long device path), over the progress bars, idle during detection, and above Start.
    const auto fits = [&] {
        const QRect place = f.lStatus->geometry();
        const bool covers = place.bottom() >= f.pbFile->geometry().top();
        return f.rect().contains(place) && place.top() > f.cbPort->geometry().bottom() &&
               place.bottom() < f.btnStart->geometry().top() && (!covers || f.lStatus->autoFillBackground());
    };
    QVERIFY(fits());
    for (const QString& part :
         QStringList{program, pid == QLatin1String("holder") ? QString::number(holderPid) : pid, command} + named) {
        QVERIFY2(hungarian.contains(part), qPrintable(part));
        QVERIFY2(english.contains(part), qPrintable(part));
    }
    if (!absent.isEmpty()) {
        QVERIFY2(!hungarian.contains(absent), qPrintable(hungarian));
        QVERIFY2(!english.contains(absent), qPrintable(english));
    }
    // The hint follows the language at once, and stays over the next pass.
    f.btnLang->click();
    QCOMPARE(f.lStatus->Caption(), english);
    QVERIFY(fits());
    for (int i = 0; i < qMax(1, listed); ++i)
        QVERIFY(tick());
    QCOMPARE(f.lStatus->Caption(), english);
    f.btnLang->click();
    QCOMPARE(f.lStatus->Caption(), hungarian);

    // The device appears on another port: it is found on the next pass, and the hint goes.
    emulator(QStringLiteral("COM9"), {});
    bool found = false;
    for (int i = 0; i < 2 * listed + 3 && !found; ++i)
        found = !tick();
    QVERIFY(found);
    QCOMPARE(f.lDetect->Caption(), QStringLiteral("Tonalix detected on COM9!"));
    QCOMPARE(f.lStatus->Caption(), QString());
    QVERIFY(f.btnStart->isEnabled());
    QCOMPARE(f.lStatus->geometry().topLeft(), QPoint(8, 280));

    // Ports that were held or refused never saw a byte, and their lock files are as they were.
    for (TRawPty* pty : untouched)
        QVERIFY(pty->ReadNow().isEmpty());
    if (kind == THintKind::Held && pid == QLatin1String("1"))
        QCOMPARE(QDir(root() + QStringLiteral("/run/lock")).entryList(QDir::Files).size() +
                     QDir(root() + QStringLiteral("/var/lock")).entryList(QDir::Files).size(),
                 qsizetype(1));
}

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TApplication::Initialize();
    TestPortDiagnosis test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_port_diagnosis.moc"
