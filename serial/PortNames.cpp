#include "serial/PortNames.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

TPortNames::TPortNames(QString portsDir, QStringList systemDevices, TSystemRoot root)
    : m_portsDir(std::move(portsDir)), m_systemDevices(std::move(systemDevices)), m_root(std::move(root))
{}

TPortNames TPortNames::FromEnvironment(const QString& appDir)
{
    QString portsDir = qEnvironmentVariable("RAVELON_PORTS_DIR");
    if (portsDir.isEmpty())
        portsDir = QDir(appDir).filePath(QStringLiteral("ports"));
    QStringList system;
    if (qEnvironmentVariable("RAVELON_SYSTEM_PORTS") != QLatin1String("0"))
        system = ListSystemDevices();
    return TPortNames(portsDir, system);
}

QStringList TPortNames::ListSystemDevices(const QString& devDir)
{
    QStringList result;
    const QDir dir(devDir);
    for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS", "rfcomm"}) {
        const QString stem = QLatin1String(prefix);
        const QRegularExpression pattern(QStringLiteral("^%1(\\d+)$").arg(stem));
        std::vector<std::pair<qulonglong, QString>> found;
        const QStringList entries =
            dir.entryList({stem + QLatin1Char('*')}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            const QRegularExpressionMatch m = pattern.match(entry);
            if (m.hasMatch())
                found.emplace_back(m.captured(1).toULongLong(), dir.filePath(entry));
        }
        std::sort(found.begin(), found.end());
        for (const auto& [number, path] : found)
            result << path;
    }
    return result;
}

QString TPortNames::FollowLinks(const QString& path)
{
    const QString device = QFileInfo(path).canonicalFilePath();
    return device.isEmpty() ? QDir::cleanPath(path) : device;
}

QString TPortNames::DevicePath(const QString& name) const
{
    if (name.contains(QLatin1Char('/')))
        return name;
    static const QRegularExpression comName(QStringLiteral("^COM([1-9][0-9]*)$"));
    const QRegularExpressionMatch m = comName.match(name);
    if (!m.hasMatch())
        return {};
    if (!m_portsDir.isEmpty()) {
        const QString link = QDir(m_portsDir).filePath(name);
        if (QFileInfo(link).isSymLink() || QFileInfo::exists(link))
            return link;
    }
    bool ok = false;
    const qulonglong n = m.captured(1).toULongLong(&ok);
    if (ok && n >= 1 && n <= qulonglong(m_systemDevices.size()))
        return m_systemDevices.at(int(n - 1));
    return {};
}
