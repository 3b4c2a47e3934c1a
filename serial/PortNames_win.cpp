#include "serial/PortNames.h"

#include <QRegularExpression>

// On Windows a port's name is its device: "COM3" is \\.\COM3 (the prefix lets COM10 to COM99 open like COM1). The
// system's ports are the ones the serial drivers have registered (PortInfo::SystemDevices); there is no ports
// folder of links.

namespace {

// The number of "COMn", 0 for any other name.
qulonglong comNumber(const QString& name)
{
    static const QRegularExpression comName(QStringLiteral("^COM([1-9][0-9]*)$"));
    const QRegularExpressionMatch m = comName.match(name);
    return m.hasMatch() ? m.captured(1).toULongLong() : 0;
}

} // namespace

TPortNames TPortNames::FromEnvironment([[maybe_unused]] const QString& appDir)
{
    if (qEnvironmentVariable("RAVELON_SYSTEM_PORTS") == QLatin1String("0"))
        return TPortNames(QString(), {});
    return WithSystemPorts(QString());
}

QString TPortNames::FollowLinks(const QString& path)
{
    return path;
}

QString TPortNames::DevicePath(const QString& name) const
{
    // A device path typed as such is used as it stands.
    if (name.startsWith(QLatin1String("\\\\.\\")))
        return name;
    if (const auto pinned = m_pinned.constFind(name); pinned != m_pinned.cend())
        return pinned.value();
    if (comNumber(name) == 0)
        return {};
    return QStringLiteral("\\\\.\\") + name;
}
