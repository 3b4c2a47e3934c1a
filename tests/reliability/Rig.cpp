/*
 * Sets up the shared rig for the reliability tests: a temporary program folder with coder/ffmpeg
 * linked to the real encoder and a media folder, the emulator process on COM1, and the real window
 * pointed at that folder. Tests start the device, open the window (which waits until Start is
 * enabled), fill the list, press Start, and then ask IdleProblems what was left behind. The free
 * functions build the bytes an upload is expected to send, make seeded samples, read back the
 * clips the device saved, and count this process's open descriptors and encoder children through
 * /proc.
 */
#include "tests/reliability/Rig.h"

#include "app/frmMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <unistd.h>

TRig::TRig()
{
    // The && chain stops at the first step that fails, leaving m_valid false. QFile::link makes a
    // symbolic link on Unix.
    m_valid = m_dir.isValid() && QDir(m_dir.path()).mkpath(QStringLiteral("coder")) &&
              QDir(m_dir.path()).mkpath(QStringLiteral("media")) &&
              QFile::link(EncoderProgram(), m_dir.filePath(QStringLiteral("coder/ffmpeg")));
}

TRig::~TRig()
{
    // The window is released first and then the device, both before the temporary folder is
    // removed with m_dir.
    m_form.reset();
    m_device.reset();
}

QString TRig::AppDir() const
{
    return m_dir.path() + QLatin1Char('/');
}

QString TRig::PortsDir() const
{
    return m_dir.filePath(QStringLiteral("ports"));
}

QString TRig::Media(const QString& name) const
{
    return m_dir.filePath(QStringLiteral("media/") + name);
}

TEmulatorProcess* TRig::StartDevice(const QStringList& options)
{
    // Any running device is ended before the new one starts, so only one emulator ever serves
    // COM1.
    StopDevice();
    TEmulatorProcess::Options o;
    o.Port = QStringLiteral("COM1");
    o.PortsDir = PortsDir();
    o.ExtraArgs = options;
    m_device = std::make_unique<TEmulatorProcess>(o);
    // If Start fails, no device object is kept and the caller gets nullptr.
    if (!m_device->Start()) {
        m_device.reset();
        return nullptr;
    }
    return m_device.get();
}

void TRig::StopDevice()
{
    m_device.reset();
}

TForm1* TRig::ShowWindow(int eraseAckTimeoutMs, int drainTimeoutMs, bool english)
{
    TFormEnvironment env;
    env.AppDir = AppDir();
    // Both folders are the rig folder, which is where IdleProblems looks for leftover *.dat files.
    env.WorkDir = AppDir();
    env.PortNames = TPortNames(PortsDir(), {});
    env.EraseAckTimeoutMs = eraseAckTimeoutMs;
    env.DrainTimeoutMs = drainTimeoutMs;
    m_form = std::make_unique<TForm1>(env);
    // The window starts in the other language, and one click on btnLang switches it to English.
    if (english)
        m_form->btnLang->click();
    m_form->show();
    return m_form.get();
}

bool TRig::OpenWindow(int eraseAckTimeoutMs, int drainTimeoutMs, bool english)
{
    ShowWindow(eraseAckTimeoutMs, drainTimeoutMs, english);
    // Detection is taken to be complete when btnStart becomes enabled. The method gives false
    // after 10 s without it.
    return QTest::qWaitFor([&] { return m_form->btnStart->isEnabled(); }, 10000);
}

void TRig::CloseWindow()
{
    m_form.reset();
}

void TRig::SetList(const QStringList& paths)
{
    // The list is replaced entirely, and paths are added as raw rows with no check that they
    // exist.
    m_form->lbFiles->clear();
    for (const QString& p : paths)
        m_form->lbFiles->addItem(p);
}

void TRig::PressStart()
{
    // Texts from an earlier run are dropped, so that only this run's boxes remain.
    Answers.Clear();
    // The run happens inside the click and ends with its message box, which the timer answers.
    QTest::mouseClick(m_form->btnStart, Qt::LeftButton);
    // The box is answered from inside the run; let the last answer's events settle.
    QTest::qWait(30);
}

QString TRig::IdleProblems(const QString& devicePath) const
{
    QStringList problems;
    // Each check adds one problem, and joining an empty list gives the empty text that means idle.
    if (m_form->UploadRunning())
        problems << QStringLiteral("the upload is still running");
    if (m_form->ComPort)
        problems << QStringLiteral("ComPort still holds a port object");
    // The casts give the initializer list one element type, since the buttons are declared with
    // different types.
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(m_form->btnAdd), static_cast<QAbstractButton*>(m_form->btnDel),
          static_cast<QAbstractButton*>(m_form->btnUp), static_cast<QAbstractButton*>(m_form->btnDown)}) {
        if (!b->isEnabled())
            problems << b->objectName() + QStringLiteral(" is disabled");
    }
    const QStringList payloads = QDir(AppDir()).entryList({QStringLiteral("*.dat")}, QDir::Files);
    if (!payloads.isEmpty())
        problems << QStringLiteral("payload files left: ") + payloads.join(QLatin1Char(' '));
    // The descriptor check runs only when a device path is given.
    if (!devicePath.isEmpty() && OpenDescriptorsOn(devicePath) > 0)
        problems << QStringLiteral("a descriptor is still open on ") + devicePath;
    const QStringList encoders = ChildProcesses(QStringLiteral("ffmpeg"));
    if (!encoders.isEmpty())
        problems << QStringLiteral("encoder processes left: ") + encoders.join(QLatin1Char(' '));
    return problems.join(QStringLiteral("; "));
}

QByteArray WireOf(const QList<QByteArray>& samples)
{
    // For one sample s, the wire is 43, 44, PayloadOf(s), 00, then a closing 00. With no samples,
    // it is just 43 00.
    QByteArray wire(1, char(0x43));
    for (const QByteArray& s : samples)
        wire += char(0x44) + PayloadOf(s) + char(0x00);
    wire += char(0x00);
    return wire;
}

QByteArray RandomSamples(quint32 seed, int count)
{
    // A fixed seed gives the same bytes on every run, so any failure can be repeated.
    QRandomGenerator random(seed);
    QByteArray samples(count, Qt::Uninitialized);
    for (char& c : samples)
        c = char(random.bounded(256));
    // Runs of silence (00) as real sound has them, so that the replacement shows.
    for (int i = 0; i + 40 < count; i += 997)
        std::fill_n(samples.begin() + i, 40, char(0));
    return samples;
}

QList<QByteArray> SavedClips(const QString& saveDir)
{
    QList<QByteArray> clips;
    // Counting stops at the first number with no file, so a gap hides any clip after it.
    for (int n = 1;; ++n) {
        QFile file(QDir(saveDir).filePath(QStringLiteral("clip_%1.wav").arg(n)));
        if (!file.open(QIODevice::ReadOnly))
            break;
        // The first 44 bytes are dropped, the size of a canonical WAV header, leaving only the
        // samples.
        clips << file.readAll().mid(44);
    }
    return clips;
}

int OpenDescriptorsOn(const QString& path)
{
    // A path that does not exist has no canonical form, so nothing can be open on it.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return 0;
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed so that descriptors whose links do not resolve to files, such as
    // pipes and sockets, are listed as well.
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == target)
            ++count;
    }
    return count;
}

int OpenDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size()) -
           1; // the listing's own descriptor
}

QStringList ChildProcesses(const QString& comm)
{
    QStringList found;
    const QString self = QString::number(::getpid());
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!pid.at(0).isDigit())
            continue;
        QFile stat(proc.filePath(pid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so split at the last ")".
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        // A line with no well-formed "(name)" part is skipped.
        if (open < 0 || close < open)
            continue;
        const QString name = QString::fromUtf8(line.mid(open + 1, close - open - 1));
        // For "1234 (ffmpeg) Z 987 ...", rest is ["Z", "987", ...]. If 987 is this process's pid,
        // "1234(Z)" is reported.
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() >= 2 && rest.at(1) == self.toLatin1() && name == comm)
            found << pid + QLatin1Char('(') + QString::fromLatin1(rest.at(0)) + QLatin1Char(')');
    }
    return found;
}
