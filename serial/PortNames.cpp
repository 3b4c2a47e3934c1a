// The names the program gives ports, as every platform shares them; what a name leads to is
// PortNames_<platform>.cpp.
#include "serial/PortNames.h"

#include "serial/PortInfo.h"

#include <utility>

// The arguments are moved in, so the caller's strings are not copied a second time; m_live stays
// false, so this list is the fixed one SystemDevices returns.
TPortNames::TPortNames(QString portsDir, QStringList systemDevices, TSystemRoot root)
    : m_portsDir(std::move(portsDir)), m_systemDevices(std::move(systemDevices)), m_root(std::move(root))
{}

TPortNames TPortNames::WithSystemPorts(QString portsDir, TSystemRoot root)
{
    // The list stays empty: with m_live set, SystemDevices asks PortInfo every time instead, so an
    // adapter plugged in later counts at once.
    TPortNames names(std::move(portsDir), {}, std::move(root));
    names.m_live = true;
    return names;
}

TPortNames TPortNames::Snapshot() const
{
    TPortNames names = *this;
    // A fixed list is kept as it stands; a live one is listed now and frozen, so COMn means one
    // device for the whole pass.
    if (m_live) {
        names.m_systemDevices = SystemDevices();
        names.m_live = false;
    }
    return names;
}

TPortNames TPortNames::Pinned(const QString& name, const QString& device) const
{
    TPortNames names = *this;
    names.m_pinned.insert(name, device);
    return names;
}

QStringList TPortNames::SystemDevices() const
{
    return m_live ? PortInfo::SystemDevices(m_root) : m_systemDevices;
}
