// What Linux tells about serial devices: the device folder, /sys/class/tty, /sys/bus/usb, /dev/serial/by-id, the
// process table and the user and group lists.
#include "serial/PortInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// Reads at most 4096 bytes as UTF-8 and trims the trailing newline that /sys attributes end with.
// A file that cannot be opened and an empty file both give an empty text.
QString readLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

// Resolves every link on the way. It is empty when the path leads nowhere, and the callers use
// that as "not there".
QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

QString baseName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// "/sys" and "sys" both give an empty parent, because the slash must come after the first
// character. That empty text ends the upward walks below.
QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QString();
}

// The driver bound to a device folder of /sys, by the name of its folder in /sys/bus/*/drivers.
QString driverOf(const QString& deviceDir)
{
    // A folder with no driver link has an empty canonical path, so its driver is empty.
    return baseName(canonical(deviceDir + QStringLiteral("/driver")));
}

// The converter chips of common USB serial adapters, which brltty claims as braille displays: CH340/CH341, CP210x,
// FTDI and PL2303.
bool isConverterChip(const QString& vendor, const QString& product)
{
    // A match needs both ids equal to these strings exactly, case included.
    static const std::pair<const char*, const char*> chips[] = {
        {"1a86", "7523"}, {"1a86", "5523"}, {"1a86", "55d4"}, {"10c4", "ea60"}, {"10c4", "ea70"}, {"0403", "6001"},
        {"0403", "6010"}, {"0403", "6011"}, {"0403", "6014"}, {"0403", "6015"}, {"067b", "2303"}, {"067b", "23a3"}};
    return std::any_of(std::begin(chips), std::end(chips), [&](const auto& chip) {
        return vendor == QLatin1String(chip.first) && product == QLatin1String(chip.second);
    });
}

// The USB device folder above a device folder of /sys (the one with idVendor), or empty.
QString usbDeviceAbove(const TSystemRoot& root, QString dir)
{
    // The walk stays below the canonical /sys/devices of the root and never reaches it. For
    // example, …/1-1/1-1:1.0/ttyUSB0 climbs to 1-1, the first folder with idVendor. If
    // /sys/devices is missing under the root, nothing is found.
    const QString devices = canonical(root.Path(QStringLiteral("/sys/devices")));
    while (!dir.isEmpty() && !devices.isEmpty() && dir.startsWith(devices + QLatin1Char('/'))) {
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor")))
            return dir;
        dir = parentOf(dir);
    }
    return {};
}

void readUsb(const QString& usbDir, TPortInfo& info)
{
    // An attribute that is absent is left empty. With VendorId empty, IsUsb is false.
    info.VendorId = readLine(usbDir + QStringLiteral("/idVendor"));
    info.ProductId = readLine(usbDir + QStringLiteral("/idProduct"));
    info.Manufacturer = readLine(usbDir + QStringLiteral("/manufacturer"));
    info.Product = readLine(usbDir + QStringLiteral("/product"));
    info.SerialNumber = readLine(usbDir + QStringLiteral("/serial"));
}

// "name:x:id:..." lines of the user or group list: the fields of the line whose id field is id.
QStringList entryWithId(const TSystemRoot& root, const QString& file, uint id)
{
    // The first line whose third field matches wins. A line needs at least four fields, so a group
    // line "dialout:x:20:" gives ["dialout", "x", "20", ""] and its member list is field 3.
    QFile list(root.Path(file));
    if (!list.open(QIODevice::ReadOnly))
        return {};
    const QString wanted = QString::number(id);
    while (!list.atEnd()) {
        const QStringList fields = QString::fromUtf8(list.readLine(4096)).trimmed().split(QLatin1Char(':'));
        if (fields.size() >= 4 && fields.at(2) == wanted)
            return fields;
    }
    return {};
}

// 020660 gives "crw-rw----". The bits are tested from 0400, the owner's read bit, down to 0001.
// Any type other than a character device or a folder is shown as "-".
QString modeText(mode_t mode)
{
    QString text = S_ISCHR(mode) ? QStringLiteral("c") : (S_ISDIR(mode) ? QStringLiteral("d") : QStringLiteral("-"));
    const char* letters = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit)
        text += (mode & (0400 >> bit)) ? QLatin1Char(letters[bit]) : QLatin1Char('-');
    return text;
}

} // namespace

namespace PortInfo {

QStringList SystemDevices(const TSystemRoot& root)
{
    return SystemDevices(root.Path(QStringLiteral("/dev")), root.TtyClass());
}

QStringList SystemDevices(const QString& devDir, const QString& ttyClass)
{
    QStringList result;
    const QDir dir(devDir);
    // The order of prefixes fixes the order of groups. The glob also lists names such as ttySAC0
    // or ttyUSB0.lock, which the pattern then rejects. QDir::System is needed to list device
    // nodes.
    for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS", "rfcomm"}) {
        const QString stem = QLatin1String(prefix);
        const QRegularExpression pattern(QStringLiteral("^%1(\\d+)$").arg(stem));
        std::vector<std::pair<qulonglong, QString>> found;
        const QStringList entries =
            dir.entryList({stem + QLatin1Char('*')}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            const QRegularExpressionMatch m = pattern.match(entry);
            if (!m.hasMatch())
                continue;
            // The kernel keeps ttyS0 to ttyS3 (or more) whether a UART is there or not; type 0 says none is.
            if (stem == QLatin1String("ttyS") &&
                readLine(ttyClass + QLatin1Char('/') + entry + QStringLiteral("/type")) == QLatin1String("0"))
                continue;
            found.emplace_back(m.captured(1).toULongLong(), dir.filePath(entry));
        }
        // Pairs sort by number first, so ttyUSB2 comes before ttyUSB10, which a sort by name would
        // reverse.
        std::sort(found.begin(), found.end());
        for (const auto& [number, path] : found)
            result << path;
    }
    return result;
}

QString KernelName(const TSystemRoot& root, const QString& devicePath)
{
    const QString ttyClass = root.TtyClass();
    QString path = devicePath;
    // Each step checks the name before following one link, so "COM1" → "/dev/ttyUSB0" stops at
    // ttyUSB0. The 16 steps bound a loop of links, and a path that is not a link ends the search.
    for (int step = 0; step < 16 && !path.isEmpty(); ++step) {
        const QString name = baseName(path);
        if (!name.isEmpty() && QFileInfo(ttyClass + QLatin1Char('/') + name).isDir())
            return name;
        const QFileInfo link(path);
        if (!link.isSymLink())
            break;
        const QString target = link.symLinkTarget();
        if (target == path)
            break;
        path = target;
    }
    return {};
}

TPortInfo Read(const TSystemRoot& root, const QString& devicePath)
{
    TPortInfo info;
    // Both sides are compared as canonical paths. When several by-id names lead to the same
    // device, the first in name order is kept. A path that leads nowhere leaves ById empty, but
    // the kernel name is still looked up.
    const QString device = canonical(devicePath);
    if (!device.isEmpty()) {
        const QDir byId(root.Path(QStringLiteral("/dev/serial/by-id")));
        for (const QString& name : byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
            if (canonical(byId.filePath(name)) == device) {
                info.ById = name;
                break;
            }
        }
    }
    info.Kernel = KernelName(root, devicePath);
    if (info.Kernel.isEmpty())
        return info;
    // Only a terminal with a device behind it has this link.
    const QString deviceDir = canonical(root.TtyClass() + QLatin1Char('/') + info.Kernel + QStringLiteral("/device"));
    if (deviceDir.isEmpty())
        return info; // a terminal of the kernel's own, with no device behind it
    // The serial core's own bus ("port", "ctrl") sits between a UART and the driver that found it.
    QString dir = deviceDir;
    // Climbs at most four folders and stops at the first one with no driver link, passing over the
    // serial core's "port" and "ctrl".
    for (int level = 0; level < 4 && !dir.isEmpty(); ++level, dir = parentOf(dir)) {
        const QString driver = driverOf(dir);
        if (driver.isEmpty())
            break;
        if (driver != QLatin1String("port") && driver != QLatin1String("ctrl")) {
            info.Driver = driver;
            break;
        }
    }
    // The USB facts are looked for above the device folder itself, not above the folder where the
    // driver was found.
    const QString usb = usbDeviceAbove(root, deviceDir);
    if (!usb.isEmpty())
        readUsb(usb, info);
    return info;
}

QString PathOf(const TSystemRoot& root, const QString& identity)
{
    // Only identities under /dev/serial/ are placed under the root; any other path is returned as
    // given.
    return identity.startsWith(QLatin1String("/dev/serial/")) ? root.Path(identity) : identity;
}

QString Locate(const TSystemRoot& root, const QString& identity)
{
    if (identity.isEmpty())
        return {};
    const QString path = PathOf(root, identity);
    struct stat info = {};
    // stat follows links, so a by-id link whose device has gone fails here. A path that leads to
    // something other than a character device counts as gone too.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return {};
    return path;
}

QString TakenUsbAdapter(const TSystemRoot& root)
{
    // The list holds interfaces as well as devices. Interfaces have no idVendor and are skipped.
    // The first taken adapter in list order is returned, as ids and product only, with no maker.
    const QDir devices(root.Path(QStringLiteral("/sys/bus/usb/devices")));
    for (const QString& entry : devices.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString dir = canonical(devices.filePath(entry));
        if (dir.isEmpty() || !QFileInfo::exists(dir + QStringLiteral("/idVendor")))
            continue;
        TPortInfo info;
        readUsb(dir, info);
        if (!isConverterChip(info.VendorId, info.ProductId))
            continue;
        // Its interfaces ("1-1:1.0") are bound to "usbfs" while a program holds them through the USB file system.
        const QString name = baseName(dir);
        for (const QString& interface :
             QDir(dir).entryList({name + QStringLiteral(":*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
            // Only a binding to usbfs counts; an interface with the serial driver or with no
            // driver is passed over.
            if (driverOf(dir + QLatin1Char('/') + interface) == QLatin1String("usbfs"))
                return info.VendorId + QLatin1Char(':') + info.ProductId +
                       (info.Product.isEmpty() ? QString() : QLatin1Char(' ') + info.Product);
        }
    }
    return {};
}

QList<dev_t> OpenTerminals(const TSystemRoot& root, qint64 pid)
{
    QList<dev_t> result;
    if (pid <= 0)
        return result;
    const QString fdDir = root.Proc() + QStringLiteral("/%1/fd").arg(pid);
    // An fd folder that cannot be read gives an empty list. Each device is listed once, in the
    // order the fds are listed, and every character device counts.
    for (const QString& fd : QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const dev_t device = TerminalDevice(fdDir + QLatin1Char('/') + fd);
        if (device != 0 && !result.contains(device))
            result << device;
    }
    return result;
}

dev_t TerminalDevice(const QString& path)
{
    struct stat info = {};
    // Gives 0 for an empty path, a failed stat, or anything that is not a character device.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return 0;
    return info.st_rdev;
}

TPortAccess ReadAccess(const TSystemRoot& root, const QString& devicePath)
{
    TPortAccess access;
    struct stat info = {};
    // When Known stays false, every other field keeps its default.
    if (devicePath.isEmpty() || ::stat(QFile::encodeName(devicePath).constData(), &info) != 0)
        return access;
    access.Known = true;
    access.Mode = modeText(info.st_mode);
    // The group needs both read and write: mode 0640 gives false.
    access.GroupMayUse = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    const QStringList owner = entryWithId(root, QStringLiteral("/etc/passwd"), info.st_uid);
    access.Owner = owner.isEmpty() ? QString::number(info.st_uid) : owner.first();
    const QStringList group = entryWithId(root, QStringLiteral("/etc/group"), info.st_gid);
    access.Group = group.isEmpty() ? QString::number(info.st_gid) : group.first();

    // This process: its real user, its group and its supplementary groups.
    QFile status(root.Proc() + QStringLiteral("/self/status"));
    // If the status file cannot be read or has no Uid line, the user stays unknown and
    // ListedInGroup stays false.
    uint uid = 0;
    bool uidKnown = false;
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QString line = QString::fromUtf8(status.readLine(4096)).trimmed();
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            if (colon < 0)
                continue;
            const QString key = line.left(colon);
            const QStringList values = line.mid(colon + 1).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (key == QLatin1String("Uid") && !values.isEmpty()) {
                // The Uid line holds the real, effective, saved and file-system ids; the first is
                // the real user.
                uid = values.first().toUInt(&uidKnown);
            } else if (key == QLatin1String("Gid") || key == QLatin1String("Groups")) {
                // Every id on the Gid line and every supplementary group is compared, and any
                // match is enough.
                for (const QString& value : values) {
                    if (value.toUInt() == info.st_gid && !value.isEmpty())
                        access.InGroupNow = true;
                }
            }
        }
    }
    if (uidKnown) {
        const QStringList user = entryWithId(root, QStringLiteral("/etc/passwd"), uid);
        if (!user.isEmpty()) {
            // The user counts as listed when named in the group's member field or when the primary
            // group in the user list (field 3) is the device's group. A device group missing from
            // the group list has no members here.
            const QStringList members = group.value(3).split(QLatin1Char(','), Qt::SkipEmptyParts);
            access.ListedInGroup = members.contains(user.first()) || user.value(3) == QString::number(info.st_gid);
        }
    }
    return access;
}

} // namespace PortInfo
