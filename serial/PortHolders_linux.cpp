#include "serial/PortHolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A small file of the process table, read in one go; empty when it cannot be read.
QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return file.read(4096);
}

// The process numbers in the process table, in ascending order.
QList<qint64> processNumbers(const TSystemRoot& root)
{
    QList<qint64> result;
    const QStringList entries = QDir(root.Proc()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && pid > 0)
            result << pid;
    }
    std::sort(result.begin(), result.end());
    return result;
}

// The controlling terminal's device from <proc>/self/stat (field 7, the kernel's encoding), 0 when there is none.
dev_t controllingTerminal(const TSystemRoot& root)
{
    const QByteArray stat = readSmallFile(root.Path(QStringLiteral("/proc/self/stat")));
    // The program name in field 2 may hold spaces and parentheses: count from the last ")".
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    // state, ppid, pgrp, session, tty_nr
    if (fields.size() < 5)
        return 0;
    bool ok = false;
    const qulonglong ttyNr = fields.at(4).toULongLong(&ok);
    if (!ok || ttyNr == 0)
        return 0;
    const unsigned int major = unsigned((ttyNr >> 8) & 0xfff);
    const unsigned int minor = unsigned((ttyNr & 0xff) | ((ttyNr >> 12) & 0xfff00));
    return makedev(major, minor);
}

} // namespace

namespace PortHolders {

bool ProcessAlive(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

QString ProgramName(const TSystemRoot& root, qint64 pid)
{
    if (pid <= 0)
        return {};
    const QString dir = root.Proc() + QStringLiteral("/%1").arg(pid);
    const QString comm = QString::fromLocal8Bit(readSmallFile(dir + QStringLiteral("/comm"))).trimmed();
    // The kernel keeps 15 characters of a program's name. A name that may have been cut is looked for, whole, among
    // the words of the command line (a script's name comes after its interpreter's) and in the executable's name.
    constexpr int ShortNameLength = 15;
    if (!comm.isEmpty() && comm.size() < ShortNameLength)
        return comm;
    const auto baseName = [](const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); };
    QStringList candidates;
    for (const QByteArray& word : readSmallFile(dir + QStringLiteral("/cmdline")).split('\0')) {
        if (!word.isEmpty())
            candidates << baseName(QString::fromLocal8Bit(word));
    }
    candidates << baseName(QFileInfo(dir + QStringLiteral("/exe")).symLinkTarget());
    for (const QString& candidate : std::as_const(candidates)) {
        if (comm.isEmpty() ? !candidate.isEmpty() : candidate.startsWith(comm))
            return candidate;
    }
    return comm;
}

qint64 FlockHolder(const TSystemRoot& root, dev_t device, ino_t inode)
{
    // "1: FLOCK  ADVISORY  WRITE 4242 00:1a:4 0 EOF": the device in hexadecimal, the inode in decimal. Lines with
    // "->" are waiters, not holders.
    const QString wanted = QStringLiteral("%1:%2:%3")
                               .arg(major(device), 2, 16, QLatin1Char('0'))
                               .arg(minor(device), 2, 16, QLatin1Char('0'))
                               .arg(quint64(inode));
    QFile locks(root.Proc() + QStringLiteral("/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // Bounded: the table has a line per lock in the whole system.
    for (int lines = 0; lines < 100000 && !locks.atEnd(); ++lines) {
        const QList<QByteArray> fields = locks.readLine().simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) != "FLOCK")
            continue;
        if (QString::fromLatin1(fields.at(5)).compare(wanted, Qt::CaseInsensitive) == 0)
            return fields.at(4).toLongLong();
    }
    return 0;
}

bool IsPseudoTerminal(dev_t rdev)
{
    // The slaves of /dev/ptmx have the majors 136 to 143.
    return major(rdev) >= 136 && major(rdev) <= 143;
}

TPortHolder FindOpener(const TSystemRoot& root, dev_t rdev)
{
    const qint64 self = ::getpid();
    for (const qint64 pid : processNumbers(root)) {
        if (root.IsRunningSystem() && pid == self)
            continue;
        const QString fdDir = root.Proc() + QStringLiteral("/%1/fd").arg(pid);
        const QStringList fds = QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : fds) {
            struct stat info = {};
            if (::stat(QFile::encodeName(fdDir + QLatin1Char('/') + fd).constData(), &info) != 0)
                continue;
            if (S_ISCHR(info.st_mode) && info.st_rdev == rdev) {
                TPortHolder holder;
                holder.Pid = pid;
                holder.Program = ProgramName(root, pid);
                return holder;
            }
        }
    }
    return {};
}

bool IsOwnTerminal(const TSystemRoot& root, dev_t rdev, const QString& path)
{
    const unsigned int maj = major(rdev);
    const unsigned int min = minor(rdev);
    // /dev/tty (5,0), /dev/console (5,1), the virtual consoles /dev/tty0 to /dev/tty63 (4,0-63).
    if ((maj == 5 && (min == 0 || min == 1)) || (maj == 4 && min < 64))
        return true;
    // The names themselves (a link to one of them has its device number, caught above).
    static const QRegularExpression consoleName(QStringLiteral("^/dev/(tty|console|tty[0-9]+)$"));
    if (consoleName.match(path).hasMatch())
        return true;
    // A program keeps the controlling terminal it started with: the running system's is read once.
    static const dev_t ownControlling = controllingTerminal(TSystemRoot());
    const dev_t controlling = root.IsRunningSystem() ? ownControlling : controllingTerminal(root);
    if (controlling != 0 && controlling == rdev)
        return true;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat info = {};
        if (::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == rdev && ::isatty(fd))
            return true;
    }
    return false;
}

qint64 FindProgram(const TSystemRoot& root, const QString& program)
{
    for (const qint64 pid : processNumbers(root)) {
        if (ProgramName(root, pid) == program)
            return pid;
    }
    return 0;
}

bool UsbSerialDevicePresent(const TSystemRoot& root)
{
    const QStringList entries = QDir(root.TtyClass())
                                    .entryList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")},
                                               QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    return !entries.isEmpty();
}

} // namespace PortHolders
