/*
 * Holds one detection pass around the Detection functions. List takes a fresh snapshot of the port
 * names, scans COM1 to COM99 and records each name that opened or failed to open. Probe tests one
 * name and merges the result into the same map, adding names the listing did not find to a
 * separate order list. EndPass turns the notes gathered by both into a hint. Each operation works
 * on its own port object, made and released by a lease, and Probe and Info go by the names as of
 * the latest List (or of construction).
 */
#include "serial/DetectionPass.h"

#include "serial/ComPort.h"

#include <QDir>

#include <memory>
#include <utility>

namespace {

// The port object of one operation, made and released around it, the owner told while it is in use.
class TLease
{
public:
    // The port is made before inUse is called, so the callback always receives a live object.
    TLease(QObject* owner, const TPortNames& names, const std::function<void(TComPort*)>& inUse)
        : m_port(std::make_unique<TComPort>(owner, names)), m_inUse(inUse)
    {
        if (m_inUse)
            m_inUse(m_port.get());
    }
    // The destructor body runs before m_port is destroyed, so inUse hears of nullptr while the
    // port still exists.
    ~TLease()
    {
        if (m_inUse)
            m_inUse(nullptr);
    }
    TLease(const TLease&) = delete;
    TLease& operator=(const TLease&) = delete;
    TComPort& operator*() const { return *m_port; }

private:
    std::unique_ptr<TComPort> m_port;
    // A reference to the function the lease was given, not a copy: the lease must not outlive it.
    const std::function<void(TComPort*)>& m_inUse;
};

// The number of a COM name, for sorting: "COM12" gives 12, any other name 0.
int comNumber(const QString& name)
{
    return name.startsWith(QLatin1String("COM")) ? name.mid(3).toInt() : 0;
}

} // namespace

// m_names is declared before m_snapshot, so it is already moved in when the snapshot is taken from
// it.
TDetectionPass::TDetectionPass(TPortNames names, QString openUploadsFile, QObject* owner,
                               std::function<void(TComPort*)> inUse)
    : m_names(std::move(names)), m_snapshot(m_names.Snapshot()), m_uploads(std::move(openUploadsFile)), m_owner(owner),
      m_inUse(std::move(inUse))
{}

TPortSighting TDetectionPass::sighting(const QString& name, const QString& device) const
{
    TPortSighting seen;
    seen.Port = name;
    seen.Device = device;
    return seen;
}

Detection::TPortScan TDetectionPass::List()
{
    // COM1 to COM99 mean what the system has now, for the whole listing and the probes that follow it.
    m_snapshot = m_names.Snapshot();
    // Taken at the same moment as the snapshot, so ListingChanged compares both against one state.
    m_portsFolder = portsFolderEntries();
    Detection::TPortScan scan;
    {
        // The inner scope ends the lease, and so calls inUse with nullptr, before the results are
        // recorded.
        TLease port(m_owner, m_snapshot, m_inUse);
        scan = Detection::ScanPorts(*port);
    }
    m_notes.NoteListing(scan.Troubles);
    m_listed = scan.Found;
    // A new listing forgets everything the previous one saw, probed names included.
    m_seen.clear();
    m_order.clear();
    for (const QString& name : std::as_const(scan.Found)) {
        TPortSighting seen = sighting(name, m_snapshot.DevicePath(name));
        seen.Reason = TPortReason::NoTonalix; // it opened; not probed yet
        m_seen.insert(name, seen);
    }
    for (const TPortTrouble& trouble : std::as_const(scan.Troubles)) {
        TPortSighting seen = sighting(trouble.Port, trouble.Device);
        seen.Reason = trouble.Reason;
        seen.Holder = trouble.Holder;
        m_seen.insert(trouble.Port, seen);
    }
    return scan;
}

TPortSighting TDetectionPass::Probe(const QString& name)
{
    Detection::TProbe probe;
    {
        TLease port(m_owner, m_snapshot, m_inUse);
        probe = Detection::Probe(*port, name, &m_uploads);
        (*port).Close();
    }
    // A name from the listing keeps the device path recorded then; any other name takes the one
    // Probe resolved.
    TPortSighting seen = m_seen.contains(name) ? m_seen.value(name) : sighting(name, probe.Trouble.Device);
    // Only names the listing did not find go into m_order, each once, so Sightings shows them
    // after the listed ones in the order probed.
    if (!m_seen.contains(name) && !m_order.contains(name))
        m_order << name;
    seen.Probed = true;
    seen.Tonalix = probe.Found;
    // A found device has no trouble; NoTonalix stands as the neutral reason, as for a listed port
    // not yet probed.
    seen.Reason = probe.Found ? TPortReason::NoTonalix : probe.Trouble.Reason;
    seen.Holder = probe.Trouble.Holder;
    seen.Exchange = probe.Exchange;
    seen.Identity = probe.Identity;
    // An empty name is neither kept in m_seen nor noted.
    if (!name.isEmpty()) {
        m_seen.insert(name, seen);
        if (!probe.Found)
            m_notes.NoteProbe(probe.Trouble);
    }
    return seen;
}

THint TDetectionPass::EndPass()
{
    const TSystemRoot root = m_snapshot.Root();
    // The root is copied into the lambda, and the signs are read only if Diagnose calls it.
    return EndPass([root] { return PortDiagnosis::ReadSystemSigns(root); });
}

THint TDetectionPass::EndPass(const std::function<PortDiagnosis::TSystemSigns()>& signs)
{
    return PortDiagnosis::Diagnose(m_notes.EndPass(), signs, m_snapshot.Root());
}

QList<TPortSighting> TDetectionPass::Sightings() const
{
    QList<TPortSighting> listed;
    QList<TPortSighting> others;
    // QMap yields keys in text order ("COM10" before "COM2"); the stable sort by number turns that
    // into COM2, COM10.
    for (auto it = m_seen.cbegin(); it != m_seen.cend(); ++it) {
        if (m_order.contains(it.key()))
            continue;
        listed << it.value();
    }
    std::stable_sort(listed.begin(), listed.end(), [](const TPortSighting& a, const TPortSighting& b) {
        return comNumber(a.Port) < comNumber(b.Port);
    });
    for (const QString& name : m_order)
        others << m_seen.value(name);
    QList<TPortSighting> all = listed + others;
    // Info is read now for each sighting, not stored when the port was listed.
    for (TPortSighting& seen : all)
        seen.Info = Info(seen.Port);
    return all;
}

QStringList TDetectionPass::portsFolderEntries() const
{
    if (m_names.PortsDir().isEmpty())
        return {};
    // System entries are included so device nodes and links count; sorting by name keeps the list
    // comparable with the stored one.
    return QDir(m_names.PortsDir())
        .entryList({QStringLiteral("COM*")}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList TDetectionPass::Folders() const
{
    QStringList folders;
    if (m_names.HasSystemPorts())
        folders << m_names.Root().Path(QStringLiteral("/dev"));
    if (!m_names.PortsDir().isEmpty())
        folders << m_names.PortsDir();
    return folders;
}

bool TDetectionPass::ListingChanged() const
{
    return m_names.SystemDevices() != m_snapshot.SystemDevices() || portsFolderEntries() != m_portsFolder;
}

TPortInfo TDetectionPass::Info(const QString& name) const
{
    const QString device = m_seen.value(name).Device;
    // A name the latest listing did not record has no device and gives an empty TPortInfo.
    return device.isEmpty() ? TPortInfo() : PortInfo::Read(m_snapshot.Root(), device);
}
