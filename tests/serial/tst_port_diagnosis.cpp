// Why no device is found: the choice of the hint from what a detection pass saw, and the window's detection in
// situations set up on pseudo-terminals, the device emulator and a scratch system root (lock files, process
// table, the kernel's terminal list).
#include "app/Application.h"
#include "app/frmMain.h"
#include "base/Languages.h"
#include "serial/PortDiagnosis.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/Media.h"
#include "tests/support/Window.h"

#include "RawPty.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/fsuid.h>
#include <sys/stat.h>

Q_DECLARE_METATYPE(THintKind)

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
    QTest::addColumn<bool>("usb");
    QTest::addColumn<THintKind>("kind");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<qint64>("pid");

    using R = TPortReason;
    using K = THintKind;
    QTest::newRow("nothing seen") << QList<TPortTrouble>{} << qint64(0) << false << K::NoPort << QStringList{}
                                  << qint64(0);
    QTest::newRow("only gone, not serial and own terminals")
        << QList<TPortTrouble>{trouble("COM1", R::Gone), trouble("COM2", R::NotSerial),
                               trouble("/dev/tty", R::OwnTerminal)}
        << qint64(0) << false << K::NoPort << QStringList{} << qint64(0);
    QTest::newRow("no port, brltty runs, no USB serial device")
        << QList<TPortTrouble>{trouble("COM1", R::Gone)} << qint64(812) << false << K::Brltty << QStringList{}
        << qint64(812);
    QTest::newRow("no port, brltty runs beside a USB serial device")
        << QList<TPortTrouble>{} << qint64(812) << true << K::NoPort << QStringList{} << qint64(0);
    QTest::newRow("permission before held and silent")
        << QList<TPortTrouble>{trouble("COM3", R::NoTonalix), trouble("COM2", R::Held, 77, "minicom"),
                               trouble("COM1", R::NoPermission), trouble("COM4", R::NoPermission)}
        << qint64(812) << false << K::NoPermission << QStringList{"COM1", "COM4"} << qint64(0);
    QTest::newRow("held before silent, the first holder named")
        << QList<TPortTrouble>{trouble("COM3", R::NoTonalix), trouble("COM2", R::Held, 77, "minicom"),
                               trouble("COM5", R::Held, 78, "cu"), trouble("COM6", R::Gone)}
        << qint64(0) << false << K::Held << QStringList{"COM2", "COM5"} << qint64(77);
    QTest::newRow("ports that did not answer as a Tonalix")
        << QList<TPortTrouble>{trouble("COM3", R::NoTonalix), trouble("COM1", R::NoTonalix),
                               trouble("COM3", R::NoTonalix)}
        << qint64(812) << false << K::NoTonalix << QStringList{"COM3", "COM1"} << qint64(0);
}

void TestPortDiagnosis::choice()
{
    QFETCH(QList<TPortTrouble>, troubles);
    QFETCH(qint64, brltty);
    QFETCH(bool, usb);
    QFETCH(THintKind, kind);
    QFETCH(QStringList, ports);
    QFETCH(qint64, pid);
    const THint hint = PortDiagnosis::Choose(troubles, {brltty, usb});
    QCOMPARE(hint.Kind, kind);
    QCOMPARE(hint.Ports, ports);
    QCOMPARE(hint.Holder.Pid, pid);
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
    QTest::addColumn<THintKind>("kind");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("both");      // in both languages
    QTest::addColumn<QStringList>("hungarian"); // words only the Hungarian text has
    QTest::addColumn<QStringList>("english");

    using K = THintKind;
    QTest::newRow("no port") << K::NoPort << QStringList{} << qint64(0) << QString()
                             << QStringList{"brltty", "sudo apt remove brltty"}
                             << QStringList{"csatlakoztassa az adaptert"} << QStringList{"connect the adapter"};
    QTest::newRow("brltty") << K::Brltty << QStringList{} << qint64(812) << QString("brltty")
                            << QStringList{"sudo apt remove brltty", "812"} << QStringList{"dugja be újra"}
                            << QStringList{"plug the adapter in again"};
    QTest::newRow("no permission") << K::NoPermission << QStringList{"COM1", "COM4"} << qint64(0) << QString()
                                   << QStringList{"COM1", "dialout", "sudo usermod -aG dialout $USER"}
                                   << QStringList{"csoport", "jelentkezzen be újra"}
                                   << QStringList{"group", "log in again"};
    QTest::newRow("held, program known") << K::Held << QStringList{"COM2", "COM5"} << qint64(4242) << QString("minicom")
                                         << QStringList{"COM2", "minicom", "4242"} << QStringList{"használja"}
                                         << QStringList{"in use by"};
    QTest::newRow("held, only the pid known")
        << K::Held << QStringList{"COM2"} << qint64(4242) << QString() << QStringList{"COM2", "4242"}
        << QStringList{"másik program"} << QStringList{"another program"};
    QTest::newRow("held, nothing known") << K::Held << QStringList{"COM2"} << qint64(0) << QString()
                                         << QStringList{"COM2"} << QStringList{"másik program"}
                                         << QStringList{"another program"};
    QTest::newRow("no Tonalix") << K::NoTonalix << QStringList{"COM1", "COM2", "COM3", "COM4"} << qint64(0) << QString()
                                << QStringList{"COM1, COM2…", "Tonalix"} << QStringList{"Kapcsolja be"}
                                << QStringList{"Switch it on"};
}

void TestPortDiagnosis::hintTexts()
{
    QFETCH(THintKind, kind);
    QFETCH(QStringList, ports);
    QFETCH(qint64, pid);
    QFETCH(QString, program);
    QFETCH(QStringList, both);
    QFETCH(QStringList, hungarian);
    QFETCH(QStringList, english);
    THint hint;
    hint.Kind = kind;
    hint.Ports = ports;
    hint.Holder.Pid = pid;
    hint.Holder.Program = program;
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
    QVERIFY(!hu.contains(QLatin1String("%")));
    QVERIFY(!en.contains(QLatin1String("%")));
}

void TestPortDiagnosis::detection_data()
{
    // Each port: "COMn:what[:detail]" with what one of
    //   pty            a free pseudo-terminal that never answers
    //   noperm         a pseudo-terminal this user may not open
    //   flock          a pseudo-terminal another process holds with a device lock (its process table entry
    //                  names the program given as detail)
    //   uucp, uucpbin  a pseudo-terminal with a UUCP lock file of a running process (pid 1, named by detail), the
    //                  number written as text / as a binary int; uucpvar: the lock in a separate /var/lock
    //   stale          a UUCP lock file of a process that does not run
    //   reply          the device emulator answering the probe with detail ("31", "none", "37")
    //   gone           a link to a device that is not there
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("system");    // "brltty", "brltty+usb" or ""
    QTest::addColumn<THintKind>("kind");    // None: the device is found in the first pass
    QTest::addColumn<QStringList>("named"); // the ports the hint names
    QTest::addColumn<QString>("program");   // the holder the hint names
    QTest::addColumn<QString>("pid");       // "1", "holder" (the flock process), "4242", ""
    QTest::addColumn<QString>("command");   // a command the hint gives, in both languages

    using K = THintKind;
    QTest::newRow("no ports") << QStringList{} << "" << K::NoPort << QStringList{} << ""
                              << ""
                              << "sudo apt remove brltty";
    QTest::newRow("an adapter that vanished") << QStringList{"COM1:gone"} << "" << K::NoPort << QStringList{} << ""
                                              << ""
                                              << "sudo apt remove brltty";
    QTest::newRow("brltty runs, no USB serial device")
        << QStringList{"COM1:gone"} << "brltty" << K::Brltty << QStringList{} << "brltty"
        << "4242"
        << "sudo apt remove brltty";
    QTest::newRow("brltty runs beside a USB serial device")
        << QStringList{} << "brltty+usb" << K::NoPort << QStringList{} << ""
        << ""
        << "sudo apt remove brltty";
    QTest::newRow("no permission, as an ordinary user")
        << QStringList{"COM1:noperm"} << "" << K::NoPermission << QStringList{"COM1"} << ""
        << ""
        << "sudo usermod -aG dialout $USER";
    QTest::newRow("held with a device lock")
        << QStringList{"COM2:flock:picocom"} << "" << K::Held << QStringList{"COM2"} << "picocom"
        << "holder"
        << "";
    QTest::newRow("held with a UUCP lock, pid as text")
        << QStringList{"COM2:uucp:minicom"} << "" << K::Held << QStringList{"COM2"} << "minicom"
        << "1"
        << "";
    QTest::newRow("held with a UUCP lock, pid as binary")
        << QStringList{"COM2:uucpbin:cu"} << "" << K::Held << QStringList{"COM2"} << "cu"
        << "1"
        << "";
    QTest::newRow("held with a UUCP lock in a separate /var/lock")
        << QStringList{"COM2:uucpvar:minicom"} << "" << K::Held << QStringList{"COM2"} << "minicom"
        << "1"
        << "";
    QTest::newRow("a stale UUCP lock does not block")
        << QStringList{"COM2:stale:37"} << "" << K::None << QStringList{} << ""
        << ""
        << "";
    QTest::newRow("answers, but not as a Tonalix")
        << QStringList{"COM1:reply:31"} << "" << K::NoTonalix << QStringList{"COM1"} << ""
        << ""
        << "";
    QTest::newRow("silent ports") << QStringList{"COM1:reply:none", "COM3:pty"} << "brltty" << K::NoTonalix
                                  << QStringList{"COM1", "COM3"} << ""
                                  << ""
                                  << "";
    QTest::newRow("held before silent") << QStringList{"COM1:reply:31", "COM2:uucp:minicom", "COM3:gone"} << ""
                                        << K::Held << QStringList{"COM2"} << "minicom"
                                        << "1"
                                        << "";
    QTest::newRow("permission before held and silent")
        << QStringList{"COM1:reply:31", "COM2:uucp:minicom", "COM3:noperm", "COM4:noperm"} << "" << K::NoPermission
        << QStringList{"COM3"} << ""
        << ""
        << "sudo usermod -aG dialout $USER";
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
            // Not even its owner may open it (the test runs as the owner when it is not root).
            QCOMPARE(::chmod(slave.constData(), 0000), 0);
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
        QVERIFY(WriteFile(root() + QStringLiteral("/proc/4242/comm"), "brltty\n"));
    if (system.endsWith(QLatin1String("+usb")))
        QVERIFY(QDir().mkpath(root() + QStringLiteral("/sys/class/tty/ttyUSB0")));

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

    THint expected;
    expected.Kind = kind;
    expected.Ports = named;
    expected.Holder.Program = program;
    expected.Holder.Pid = pid == QLatin1String("holder") ? holderPid : pid.toLongLong();
    QCOMPARE(f.btnLang->Tag, Languages::Hungarian);
    const QString hungarian = PortDiagnosis::HintText(Languages::Hungarian, expected);
    const QString english = PortDiagnosis::HintText(Languages::English, expected);
    QCOMPARE(f.lStatus->Caption(), hungarian);
    QVERIFY(f.lStatus->isVisible());
    // The whole hint lies inside the window, between the port box and the file progress bar.
    const auto fits = [&] {
        const QRect place = f.lStatus->geometry();
        return f.rect().contains(place) && place.top() > f.cbPort->geometry().bottom() &&
               place.bottom() < f.pbFile->geometry().top();
    };
    QVERIFY(fits());
    for (const QString& part :
         QStringList{program, pid == QLatin1String("holder") ? QString::number(holderPid) : pid, command} + named) {
        QVERIFY2(hungarian.contains(part), qPrintable(part));
        QVERIFY2(english.contains(part), qPrintable(part));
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
