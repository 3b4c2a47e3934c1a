/*
 * Builds each test's private program folder in a temporary directory, hands out the paths inside
 * it, and keeps the emulator processes it starts, listed by port name. The constructor's result
 * (IsValid) must hold before any path is used. StartDevice keeps at most one entry per port,
 * because it stops the port's device before adding a new one. WireOf and SplitUpload describe the
 * same byte framing from both ends, SavedClips reads back what the emulator stored, and the last
 * three helpers inspect this process through /proc.
 */
#include "tests/support/Workbench.h"

#include "tests/support/Media.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <unistd.h>

TWorkbench::TWorkbench()
{
    // The link leads to the encoder itself, not through the build's link: a program run here by an ordinary user
    // may not be able to reach the build (a checkout in /root).
    const QString encoder = QFileInfo(EncoderProgram()).canonicalFilePath();
    // The chain stops at the first failure, so no folder is made when the temporary directory
    // could not be created. When the encoder's canonical path is empty (the file cannot be
    // resolved), the link points at the path as given. QFile::link does not overwrite an existing
    // entry, so the link fails if coder/ffmpeg is already there.
    m_valid =
        m_dir.isValid() && QDir(m_dir.path()).mkpath(QStringLiteral("coder")) &&
        QDir(m_dir.path()).mkpath(QStringLiteral("media")) &&
        QFile::link(encoder.isEmpty() ? EncoderProgram() : encoder, m_dir.filePath(QStringLiteral("coder/ffmpeg")));
}

bool TWorkbench::LinkProber()
{
    // The prober is taken from the folder of the encoder's path as given, not its resolved target.
    // The call returns false when coder/ffprobe already exists.
    return QFile::link(QFileInfo(EncoderProgram()).path() + QStringLiteral("/ffprobe"),
                       m_dir.filePath(QStringLiteral("coder/ffprobe")));
}

QString TWorkbench::AppDir() const
{
    return m_dir.path() + QLatin1Char('/');
}

QString TWorkbench::WorkRoot() const
{
    return m_dir.filePath(QStringLiteral("work"));
}

QString TWorkbench::StateFile() const
{
    return m_dir.filePath(QStringLiteral("state/open-uploads"));
}

QString TWorkbench::PortsDir() const
{
    return m_dir.filePath(QStringLiteral("ports"));
}

QString TWorkbench::Media(const QString& name) const
{
    return m_dir.filePath(QStringLiteral("media/") + name);
}

TUploadEnvironment TWorkbench::Environment(int eraseAckTimeoutMs, int drainTimeoutMs) const
{
    TUploadEnvironment environment;
    environment.AppDir = AppDir();
    environment.WorkRoot = WorkRoot();
    environment.OpenUploadsFile = StateFile();
    // The empty second argument leaves the port list to the COMn links in the ports folder alone.
    environment.PortNames = TPortNames(PortsDir(), {});
    environment.EraseAckTimeoutMs = eraseAckTimeoutMs;
    environment.DrainTimeoutMs = drainTimeoutMs;
    return environment;
}

TEmulatorProcess* TWorkbench::StartDevice(const QStringList& options, const QString& port)
{
    // Removing the port's entry drops the workbench's share of the old emulator before the new one
    // is made.
    StopDevice(port);
    TEmulatorProcess::Options o;
    o.Port = port;
    o.PortsDir = PortsDir();
    o.ExtraArgs = options;
    auto device = std::make_shared<TEmulatorProcess>(o);
    // On a failed start nothing is recorded, and any device that ran on the port is already gone.
    if (!device->Start())
        return nullptr;
    m_devices.append({port, device});
    // The raw pointer stays usable only while the list holds the shared pointer: StopDevice, or a
    // later StartDevice on the same port, ends it.
    return device.get();
}

TEmulatorProcess* TWorkbench::Device(const QString& port) const
{
    // Only the first match is returned; StartDevice leaves at most one entry per port.
    for (const auto& [name, device] : m_devices) {
        if (name == port)
            return device.get();
    }
    return nullptr;
}

void TWorkbench::StopDevice(const QString& port)
{
    m_devices.removeIf([&](const auto& entry) { return entry.first == port; });
}

QStringList TWorkbench::WriteClips(const QList<QByteArray>& samples, const QString& name) const
{
    QStringList files;
    for (int i = 0; i < samples.size(); ++i) {
        // With name "clip" and i = 2 the path is media/clip2.wav.
        files << Media(name + QStringLiteral("%1.wav").arg(i));
        // Files written before a failure stay on disk even though the list comes back empty.
        if (!WriteWav(files.last(), samples.at(i)))
            return {};
    }
    return files;
}

QStringList TWorkbench::WorkFolders() const
{
    // Hidden and system entries are counted too, so any leftover shows; an empty list means every
    // upload cleaned up.
    return QDir(WorkRoot()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

QByteArray WireOf(const QList<QByteArray>& samples)
{
    QByteArray wire = QByteArray(2, char(0x56)) + char(0x43);
    for (const QByteArray& s : samples)
        wire += char(0x44) + PayloadOf(s) + char(0x00);
    wire += char(0x00);
    return wire;
}

bool SplitUpload(const QByteArray& wire, QList<QByteArray>* clips)
{
    if (wire.isEmpty() || wire.at(0) != 0x43)
        return false;
    qsizetype i = 1;
    while (i < wire.size() && wire.at(i) == 0x44) {
        // Each clip ends at its first zero byte, so a payload holding 00 would be cut there.
        const qsizetype end = wire.indexOf('\0', i + 1);
        if (end < 0)
            return false;
        clips->append(wire.mid(i + 1, end - i - 1));
        i = end + 1;
    }
    // For 43 44 80 00 00 (size 5): the clip 80 is taken, i becomes 4, which is size − 1, and
    // wire[4] is 0, so the result is true. Trailing bytes after that zero, or a missing final
    // zero, give false.
    return i == wire.size() - 1 && wire.at(i) == 0;
}

QByteArray RandomSamples(quint32 seed, int count)
{
    QRandomGenerator random(seed);
    // The same seed always gives the same bytes.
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
    // Numbering starts at 1 and stops at the first file that cannot be opened, so a gap ends the
    // list.
    for (int n = 1;; ++n) {
        QFile file(QDir(saveDir).filePath(QStringLiteral("clip_%1.wav").arg(n)));
        if (!file.open(QIODevice::ReadOnly))
            break;
        // The first 44 bytes are the header of a plain PCM WAV file; what is left compares
        // directly with sample bytes.
        clips << file.readAll().mid(44);
    }
    return clips;
}

int OpenDescriptorsOn(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    // A path that does not exist resolves to an empty text and counts no descriptors.
    if (target.isEmpty())
        return 0;
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // Each /proc/self/fd entry is a link to what the descriptor has open; it is compared with
        // the resolved path.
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
        // Non-numeric entries of /proc, such as self, are not processes.
        if (!pid.at(0).isDigit())
            continue;
        QFile stat(proc.filePath(pid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so split at the last ")".
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        // Entries that end or change while being read may give a malformed line, which is skipped.
        if (open < 0 || close < open)
            continue;
        const QString name = QString::fromUtf8(line.mid(open + 1, close - open - 1));
        // Skipping ") " leaves the state as the first field and the parent pid as the second. For
        // example, "1234 (ffmpeg) Z 999 ..." in a process whose pid is 999 yields "1234(Z)".
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() >= 2 && rest.at(1) == self.toLatin1() && name == comm)
            found << pid + QLatin1Char('(') + QString::fromLatin1(rest.at(0)) + QLatin1Char(')');
    }
    return found;
}
