/*
 * Builds a fake Linux machine inside a scratch folder, so the port layer can be tested against it
 * as if it were a real system. Every machine-absolute path goes through Path, which puts the root
 * folder in front. Every link goes through link, which makes links inside the tree relative. Plug
 * builds on AddTakenAdapter: that call writes the USB device's attribute files, and Plug then
 * rebinds the interface and adds the tty, the class link and the udev names. Pull walks back from
 * the class link to find the bus port, so it only works on trees that Plug laid out.
 */
#include "tests/support/ScratchMachine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <utility>

namespace {

// The host-controller folder, without the root; Pull treats the first folder below it as the
// plugged-in device's bus port.
const QString UsbHost = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1");

} // namespace

TScratchMachine::TScratchMachine(QString folder) : m_root(std::move(folder))
{
    // The folders that link and write do not create on their own; /run/lock is then made
    // world-writable with the sticky bit, as the lock folder is on a real system.
    for (const char* path :
         {"/dev/serial/by-id", "/sys/class/tty", "/sys/bus/usb/devices", "/proc", "/run/lock", "/etc"})
        QDir().mkpath(Path(QLatin1String(path)));
    ::chmod(QFile::encodeName(Path(QStringLiteral("/run/lock"))).constData(), 01777);
}

// Builds the name udev would give. For example, the defaults give
// "usb-QinHeng_Electronics_USB_Serial-if00-port0", and ACM adapters get no "-port0".
QString TScratchMachine::TUsbAdapter::ByIdName() const
{
    // An explicit ById always wins over the composed name.
    if (!ById.isEmpty())
        return ById;
    // Spaces in the manufacturer and product become underscores; the serial is appended as it is.
    const auto part = [](QString text) { return text.replace(QLatin1Char(' '), QLatin1Char('_')); };
    // When a string attribute is empty, the numeric id is used instead.
    QString name = QStringLiteral("usb-") + part(Manufacturer.isEmpty() ? VendorId : Manufacturer) + QLatin1Char('_') +
                   part(Product.isEmpty() ? ProductId : Product);
    if (!Serial.isEmpty())
        name += QLatin1Char('_') + Serial;
    name += QStringLiteral("-if00");
    if (Tty.startsWith(QLatin1String("ttyUSB")))
        name += QStringLiteral("-port0");
    return name;
}

// Returns an adapter with fixed Arduino Uno ids and serial; only the tty number and the bus port
// vary.
TScratchMachine::TUsbAdapter TScratchMachine::Acm(int n, const QString& busPort)
{
    TUsbAdapter adapter;
    adapter.Tty = QStringLiteral("ttyACM%1").arg(n);
    adapter.VendorId = QStringLiteral("2341");
    adapter.ProductId = QStringLiteral("0043");
    adapter.Manufacturer = QStringLiteral("Arduino (www.arduino.cc)");
    adapter.Product = QStringLiteral("0043");
    adapter.Serial = QStringLiteral("85734323231351E0E1A1");
    adapter.Driver = QStringLiteral("cdc_acm");
    adapter.UsbDriver = QStringLiteral("cdc_acm");
    adapter.BusPort = busPort;
    return adapter;
}

// Returns false when QFile::link fails. The parent folder is created first, and any old entry at
// linkPath is removed so the link can be replaced.
bool TScratchMachine::link(const QString& target, const QString& linkPath) const
{
    const QString dir = QFileInfo(linkPath).path();
    QDir().mkpath(dir);
    QFile::remove(linkPath);
    // A target inside the root becomes relative to the link's folder. For example, root/sys/x
    // linked from root/dev/y becomes "../sys/x". Targets outside the root, such as
    // pseudo-terminals, stay absolute.
    const QString relative = target.startsWith(m_root) ? QDir(dir).relativeFilePath(target) : target;
    return QFile::link(relative, linkPath);
}

// Takes a machine-absolute path and creates its parent folders. Returns true only if the file
// opened and every byte was written.
bool TScratchMachine::write(const QString& absolute, const QByteArray& content) const
{
    QDir().mkpath(QFileInfo(Path(absolute)).path());
    QFile file(Path(absolute));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Returns the machine-absolute device folder without the root. For example, BusPort "1-1" gives
// ".../usb1/1-1", and callers wrap it in Path.
QString TScratchMachine::usbDevice(const TUsbAdapter& adapter) const
{
    return UsbHost + QLatin1Char('/') + adapter.BusPort;
}

bool TScratchMachine::Plug(const TUsbAdapter& adapter, const QString& target)
{
    // Lays down the device's attribute files and its usbfs binding first. The link below then
    // replaces that binding with the adapter's own USB driver.
    if (!AddTakenAdapter(adapter))
        return false;
    const QString device = usbDevice(adapter);
    // Interface 0 of configuration 1 gets a name like "1-1:1.0", inside the device folder.
    const QString interface = device + QLatin1Char('/') + adapter.BusPort + QStringLiteral(":1.0");
    bool ok = link(Path(QStringLiteral("/sys/bus/usb/drivers/") + adapter.UsbDriver),
                   Path(interface + QStringLiteral("/driver")));
    QDir().mkpath(Path(QStringLiteral("/sys/bus/usb/drivers/") + adapter.UsbDriver));
    // A USB serial converter has a port device of its own below the interface; a CDC ACM terminal hangs on the
    // interface itself.
    QString portDevice = interface;
    if (adapter.Tty.startsWith(QLatin1String("ttyUSB"))) {
        portDevice = interface + QLatin1Char('/') + adapter.Tty;
        QDir().mkpath(Path(QStringLiteral("/sys/bus/usb-serial/drivers/") + adapter.Driver));
        ok = ok && link(Path(QStringLiteral("/sys/bus/usb-serial/drivers/") + adapter.Driver),
                        Path(portDevice + QStringLiteral("/driver")));
    }
    const QString tty = portDevice + QStringLiteral("/tty/") + adapter.Tty;
    // The steps are chained, so the first failure stops all later ones and the result is false.
    ok = ok && write(tty + QStringLiteral("/uevent"), "DEVNAME=" + adapter.Tty.toUtf8() + '\n') &&
         link(Path(portDevice), Path(tty + QStringLiteral("/device"))) &&
         link(Path(tty), Path(QStringLiteral("/sys/class/tty/") + adapter.Tty));
    // udev's names: the device file, then its by-id link.
    ok = ok && link(target, Path(QStringLiteral("/dev/") + adapter.Tty)) &&
         link(Path(QStringLiteral("/dev/") + adapter.Tty),
              Path(QStringLiteral("/dev/serial/by-id/") + adapter.ByIdName()));
    // Symlinks may point at folders that do not exist yet. Creating the driver folders after
    // linking does not break the link.
    return ok;
}

// Creates the device with idVendor, idProduct and interface number 00. Manufacturer, product and
// serial files are written only for non-empty fields.
bool TScratchMachine::AddTakenAdapter(const TUsbAdapter& adapter)
{
    const QString device = usbDevice(adapter);
    const QString interface = device + QLatin1Char('/') + adapter.BusPort + QStringLiteral(":1.0");
    bool ok = write(device + QStringLiteral("/idVendor"), adapter.VendorId.toUtf8() + '\n') &&
              write(device + QStringLiteral("/idProduct"), adapter.ProductId.toUtf8() + '\n') &&
              write(interface + QStringLiteral("/bInterfaceNumber"), "00\n");
    if (!adapter.Manufacturer.isEmpty())
        ok = ok && write(device + QStringLiteral("/manufacturer"), adapter.Manufacturer.toUtf8() + '\n');
    if (!adapter.Product.isEmpty())
        ok = ok && write(device + QStringLiteral("/product"), adapter.Product.toUtf8() + '\n');
    if (!adapter.Serial.isEmpty())
        ok = ok && write(device + QStringLiteral("/serial"), adapter.Serial.toUtf8() + '\n');
    // The devices-bus entry is the link Pull removes later, along with the device folder.
    ok = ok && link(Path(device), Path(QStringLiteral("/sys/bus/usb/devices/") + adapter.BusPort));
    // Held through the USB file system until Plug binds its own driver.
    QDir().mkpath(Path(QStringLiteral("/sys/bus/usb/drivers/usbfs")));
    return ok && link(Path(QStringLiteral("/sys/bus/usb/drivers/usbfs")), Path(interface + QStringLiteral("/driver")));
}

void TScratchMachine::Pull(const QString& tty)
{
    // The canonical path must be taken before the class link is removed, because it is the only
    // way back to the bus port.
    const QString classLink = Path(QStringLiteral("/sys/class/tty/") + tty);
    const QString ttyDir = QFileInfo(classLink).canonicalFilePath();
    QFile::remove(Path(QStringLiteral("/dev/") + tty));
    const QDir byId(Path(QStringLiteral("/dev/serial/by-id")));
    for (const QString& name : byId.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // Removes each by-id link whose target is this device file. This can be more than one
        // link.
        if (QFileInfo(byId.filePath(name)).symLinkTarget() == Path(QStringLiteral("/dev/") + tty))
            QFile::remove(byId.filePath(name));
    }
    QFile::remove(classLink);
    // The USB device goes with its port: the folder below the host controller.
    const QString host = Path(UsbHost) + QLatin1Char('/');
    if (ttyDir.startsWith(host)) {
        // Takes the first path segment under the host. For example,
        // ".../usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0" gives "1-1".
        const QString busPort = ttyDir.mid(host.size()).section(QLatin1Char('/'), 0, 0);
        QFile::remove(Path(QStringLiteral("/sys/bus/usb/devices/") + busPort));
        QDir(host + busPort).removeRecursively();
    }
}

// PNP devices are numbered from 1, so n=0 gives "00:01". All placeholder ports share the one
// serial8250 platform device.
bool TScratchMachine::AddLegacyPort(int n, bool uart, const QString& target)
{
    // A UART the firmware announced sits on the PNP bus; the kernel's placeholders on the platform device.
    const QString device = uart ? QStringLiteral("/sys/devices/pnp0/00:0%1").arg(n + 1)
                                : QStringLiteral("/sys/devices/platform/serial8250");
    const QString driver =
        uart ? QStringLiteral("/sys/bus/pnp/drivers/serial") : QStringLiteral("/sys/bus/platform/drivers/serial8250");
    const QString name = QStringLiteral("ttyS%1").arg(n);
    const QString tty = device + QStringLiteral("/tty/") + name;
    QDir().mkpath(Path(driver));
    return write(tty + QStringLiteral("/type"), uart ? "4\n" : "0\n") &&
           link(Path(driver), Path(device + QStringLiteral("/driver"))) &&
           link(Path(device), Path(tty + QStringLiteral("/device"))) &&
           link(Path(tty), Path(QStringLiteral("/sys/class/tty/") + name)) &&
           link(target, Path(QStringLiteral("/dev/") + name));
}

// Writes comm, then links each open file as an fd. Fd numbers start at 3, so two files become fd/3
// and fd/4. Stops at the first failed link.
bool TScratchMachine::AddProcess(qint64 pid, const QString& program, const QStringList& openFiles)
{
    const QString dir = QStringLiteral("/proc/%1").arg(pid);
    bool ok = write(dir + QStringLiteral("/comm"), program.toUtf8() + '\n');
    QDir().mkpath(Path(dir + QStringLiteral("/fd")));
    for (qsizetype i = 0; i < openFiles.size() && ok; ++i)
        ok = link(openFiles.at(i), Path(dir + QStringLiteral("/fd/%1").arg(i + 3)));
    return ok;
}

// Removes the whole /proc/<pid> folder.
void TScratchMachine::RemoveProcess(qint64 pid)
{
    QDir(Path(QStringLiteral("/proc/%1").arg(pid))).removeRecursively();
}

// Each group id is followed by a space. For example, {20, 1000} gives "Groups:\t20 1000 \n". The
// dialout line's member list is either the uid-1000 user or empty.
bool TScratchMachine::SetUser(const QList<uint>& groups, uint dialoutGid, bool listedInDialout)
{
    QByteArray list;
    for (const uint group : groups)
        list += QByteArray::number(group) + ' ';
    return write(QStringLiteral("/proc/self/status"),
                 "Name:\travelon\nUid:\t1000\t1000\t1000\t1000\nGid:\t1000\t1000\t1000\t1000\nGroups:\t" + list +
                     "\n") &&
           write(QStringLiteral("/etc/passwd"), "root:x:0:0:root:/root:/bin/bash\n"
                                                "ana:x:1000:1000:Ana:/home/ana:/bin/bash\n") &&
           write(QStringLiteral("/etc/group"), "dialout:x:" + QByteArray::number(dialoutGid) + ':' +
                                                   (listedInDialout ? "ana" : "") + "\nana:x:1000:\n");
}

// The port names read this scratch tree, because the system root passed in is m_root.
TPortNames TScratchMachine::Names(const QString& portsDir) const
{
    return TPortNames::WithSystemPorts(portsDir, TSystemRoot(m_root));
}
