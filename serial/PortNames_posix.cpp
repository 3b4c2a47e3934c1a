/*
 * Resolves port names to device files on POSIX systems, trying in turn a path as it stands, a
 * pinned device, a COMn entry in the ports folder and then the n-th system serial device.
 * FromEnvironment picks the ports folder and whether the system's devices are listed live.
 */
#include "serial/PortNames.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

TPortNames TPortNames::FromEnvironment(const QString& appDir)
{
    QString portsDir = qEnvironmentVariable("RAVELON_PORTS_DIR");
    if (portsDir.isEmpty())
        portsDir = QDir(appDir).filePath(QStringLiteral("ports"));
    if (qEnvironmentVariable("RAVELON_SYSTEM_PORTS") == QLatin1String("0"))
        return TPortNames(portsDir, {});
    return WithSystemPorts(portsDir);
}

QString TPortNames::FollowLinks(const QString& path)
{
    const QString device = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty when the path or a link's target does not exist; the cleaned path
    // is returned then.
    return device.isEmpty() ? QDir::cleanPath(path) : device;
}

QString TPortNames::DevicePath(const QString& name) const
{
    if (name.contains(QLatin1Char('/')))
        return name;
    if (const auto pinned = m_pinned.constFind(name); pinned != m_pinned.cend())
        return pinned.value();
    static const QRegularExpression comName(QStringLiteral("^COM([1-9][0-9]*)$"));
    const QRegularExpressionMatch m = comName.match(name);
    if (!m.hasMatch())
        return {};
    if (!m_portsDir.isEmpty()) {
        const QString link = QDir(m_portsDir).filePath(name);
        // isSymLink also accepts a dangling link, which exists() reports as absent, so such a link
        // still names the port.
        if (QFileInfo(link).isSymLink() || QFileInfo::exists(link))
            return link;
    }
    bool ok = false;
    const qulonglong n = m.captured(1).toULongLong(&ok);
    if (!ok || n < 1)
        return {};
    const QStringList system = SystemDevices();
    // COM3 with three system devices gives system.at(2); COM4 then resolves to nothing.
    if (n <= qulonglong(system.size()))
        return system.at(int(n - 1));
    return {};
}
