/*
 * Turns what one detection pass saw, a list of port troubles, into one hint and its words.
 * Diagnose first runs Choose with no system signs and reads the system only as that result asks:
 * the process table and a taken USB adapter when no port was found or ports were held or silent,
 * the ports' own signs only while ModemManager runs, and a device file's access rights for a
 * permission hint. Choose tries the kinds from most to least specific. TPassNotes gathers the
 * troubles of a pass, one per port.
 */
#include "serial/PortDiagnosis.h"

#include "base/Languages.h"

#include <algorithm>

namespace PortDiagnosis {

namespace {

// One name serves to find the process, to match a holder's program and to name the holder in a
// hint.
const QString ModemManagerProgram = QStringLiteral("ModemManager");

bool isUsbTerminal(const QString& kernelName)
{
    // A prefix test, so "ttyUSB0" and "ttyACM1" both count as USB serial terminals.
    return kernelName.startsWith(QLatin1String("ttyUSB")) || kernelName.startsWith(QLatin1String("ttyACM"));
}

} // namespace

TSystemSigns ReadSystemSigns(const TSystemRoot& root)
{
    TSystemSigns signs;
    signs.BrlttyPid = PortHolders::FindProgram(root, QStringLiteral("brltty"));
    if (signs.BrlttyPid > 0)
        signs.TakenAdapter = PortInfo::TakenUsbAdapter(root);
    signs.ModemManagerPid = PortHolders::FindProgram(root, ModemManagerProgram);
    return signs;
}

void ReadPortSigns(const TSystemRoot& root, const QList<TPortTrouble>& troubles, TSystemSigns& signs)
{
    // Cleared so that signs reused from an earlier call carry only these troubles' ports.
    signs.ModemManagerPorts.clear();
    signs.UsbPorts.clear();
    const QList<dev_t> modemManager = PortInfo::OpenTerminals(root, signs.ModemManagerPid);
    for (const TPortTrouble& trouble : troubles) {
        // A trouble without a device file is skipped, and a port already placed in either list is
        // not looked at again.
        if (trouble.Device.isEmpty() || signs.UsbPorts.contains(trouble.Port) ||
            signs.ModemManagerPorts.contains(trouble.Port))
            continue;
        if (isUsbTerminal(PortInfo::KernelName(root, trouble.Device)))
            signs.UsbPorts << trouble.Port;
        const dev_t device = PortInfo::TerminalDevice(trouble.Device);
        if (device != 0 && modemManager.contains(device))
            signs.ModemManagerPorts << trouble.Port;
    }
}

THint Choose(const QList<TPortTrouble>& troubles, const TSystemSigns& signs)
{
    // Gathers the accepted ports in the order seen, without repeats; holder and device file are
    // the first one's. For A held by x, B held by y, then A again, it gives A, B and holder x.
    const auto collect = [&](const std::function<bool(const TPortTrouble&)>& concerned) {
        THint hint;
        for (const TPortTrouble& trouble : troubles) {
            if (!concerned(trouble) || hint.Ports.contains(trouble.Port))
                continue;
            if (hint.Ports.isEmpty()) {
                hint.Holder = trouble.Holder;
                hint.Device = trouble.Device;
            }
            hint.Ports << trouble.Port;
        }
        return hint;
    };
    // A port counts as there when the system let it be opened, or refused it to this user or for another program.
    const bool anyPort = std::any_of(troubles.begin(), troubles.end(), [](const TPortTrouble& t) {
        // An empty list, or troubles that are only Gone, NotSerial, NoSuchPort or OwnTerminal,
        // leave anyPort false and lead to the no-port hints.
        return t.Reason == TPortReason::NoPermission || t.Reason == TPortReason::Held ||
               t.Reason == TPortReason::NoTonalix;
    });
    THint hint;
    if (!anyPort) {
        // brltty takes common USB serial adapters for braille displays, and the port vanishes; it is named only when
        // it holds one, not because it runs.
        if (signs.BrlttyPid > 0 && !signs.TakenAdapter.isEmpty()) {
            hint.Kind = THintKind::Brltty;
            hint.Holder.Pid = signs.BrlttyPid;
            hint.Holder.Program = QStringLiteral("brltty");
            hint.Adapter = signs.TakenAdapter;
        } else {
            hint.Kind = THintKind::NoPort;
        }
        return hint;
    }
    // One refused port is enough for the permission hint, even when other ports are held.
    hint = collect([](const TPortTrouble& t) { return t.Reason == TPortReason::NoPermission; });
    if (!hint.Ports.isEmpty()) {
        hint.Kind = THintKind::NoPermission;
        return hint;
    }
    // ModemManager tries every new adapter as a modem for a few seconds: the port is held (or, opened beside it,
    // answers its commands). Where the system does not tell who holds a USB serial port, it is most likely it.
    if (signs.ModemManagerPid > 0) {
        const auto byModemManager = [&](const TPortTrouble& t) {
            // Certain: a held or silent port that ModemManager has open, or whose holder the
            // system names as ModemManager.
            return (t.Reason == TPortReason::Held || t.Reason == TPortReason::NoTonalix) &&
                   (signs.ModemManagerPorts.contains(t.Port) || t.Holder.Program == ModemManagerProgram);
        };
        const auto likely = [&](const TPortTrouble& t) {
            // Likely: a held USB serial port whose holder the system names neither by process nor
            // by program.
            return t.Reason == TPortReason::Held && t.Holder.Pid == 0 && t.Holder.Program.isEmpty() &&
                   signs.UsbPorts.contains(t.Port);
        };
        // The certain test runs first, so Likely is set only when no port passes it.
        for (const bool certain : {true, false}) {
            hint = certain ? collect(byModemManager) : collect(likely);
            if (!hint.Ports.isEmpty()) {
                hint.Kind = THintKind::ModemManager;
                hint.Likely = !certain;
                // The first port's own holder gives way to ModemManager's process; the first
                // port's device file stays.
                hint.Holder = {};
                hint.Holder.Pid = signs.ModemManagerPid;
                hint.Holder.Program = ModemManagerProgram;
                return hint;
            }
        }
    }
    for (const auto& [reason, kind] :
         {std::pair{TPortReason::Held, THintKind::Held}, std::pair{TPortReason::NoTonalix, THintKind::NoTonalix}}) {
        hint = collect([reason = reason](const TPortTrouble& t) { return t.Reason == reason; });
        if (!hint.Ports.isEmpty()) {
            hint.Kind = kind;
            return hint;
        }
    }
    return {};
}

THint Diagnose(const QList<TPortTrouble>& troubles, const std::function<TSystemSigns()>& signs, const TSystemRoot& root)
{
    // With empty signs neither brltty nor ModemManager runs, so this first choice costs no system
    // reads.
    THint hint = Choose(troubles, {});
    switch (hint.Kind) {
    case THintKind::NoPort:
        return Choose(troubles, signs());
    case THintKind::Held:
    case THintKind::NoTonalix: {
        TSystemSigns seen = signs();
        // Without ModemManager the choice cannot change, since brltty matters only when no port
        // was there.
        if (seen.ModemManagerPid <= 0)
            return hint;
        ReadPortSigns(root, troubles, seen);
        return Choose(troubles, seen);
    }
    case THintKind::NoPermission:
        // Rights are read for the first port's device file, the one the text names.
        hint.Access = PortInfo::ReadAccess(root, hint.Device);
        return hint;
    default:
        return hint;
    }
}

THint Diagnose(const QList<TPortTrouble>& troubles, const TSystemRoot& root)
{
    return Diagnose(
        troubles, [&] { return ReadSystemSigns(root); }, root);
}

QString HintText(int language, const THint& hint)
{
    using Languages::PortHint;
    const auto text = [&](PortHint kind, const QStringList& values) {
        return Languages::PortHintText(language, kind, values);
    };
    // The status line has room for two lines: the first two ports stand for all, and where the advice is the same
    // for every port (permission, a holder), the first alone.
    QStringList shown = hint.Ports.mid(0, 2);
    // Ports A, B and C show as "A, B…"; A and B alone show as "A, B".
    if (hint.Ports.size() > 2)
        shown.last() += QStringLiteral("…");
    const QString ports = shown.join(QStringLiteral(", "));
    const QString first = hint.Ports.value(0);
    const QString pid = hint.Holder.Pid > 0 ? QString::number(hint.Holder.Pid) : QString();
    switch (hint.Kind) {
    case THintKind::None:
        return {};
    case THintKind::NoPort:
        return text(PortHint::NoPort, {});
    case THintKind::Brltty:
        return text(PortHint::Brltty, {pid, hint.Adapter});
    case THintKind::NoPermission: {
        const TPortAccess& access = hint.Access;
        const QString device = hint.Device.isEmpty() ? first : hint.Device;
        // Unknown rights advise the dialout group. Known ones are tried in turn: a group that may
        // not use the device, a user in the group yet refused, a user listed in the group but not
        // in it now, else joining the group.
        if (!access.Known)
            return text(PortHint::NoPermission, {first, device, QStringLiteral("dialout")});
        const QString rights = QStringLiteral("%1 %2 %3").arg(access.Mode, access.Owner, access.Group);
        if (!access.GroupMayUse)
            return text(PortHint::NoPermissionClosed, {first, device, rights});
        if (access.InGroupNow)
            return text(PortHint::NoPermissionRefused, {first, device, rights, access.Group});
        if (access.ListedInGroup)
            return text(PortHint::NoPermissionLogin, {first, access.Group});
        return text(PortHint::NoPermission, {first, device, access.Group});
    }
    case THintKind::ModemManager:
        return text(hint.Likely ? PortHint::ModemManagerLikely : PortHint::ModemManager, {first, pid});
    case THintKind::Held:
        return text(PortHint::Held, {first, hint.Holder.Program, pid});
    case THintKind::NoTonalix:
        return text(PortHint::NoTonalix, {ports});
    }
    return {};
}

} // namespace PortDiagnosis

void TPassNotes::NoteProbe(const TPortTrouble& trouble)
{
    // A later probe of a port replaces the earlier one, so each port keeps its latest outcome.
    m_probes.removeIf([&](const TPortTrouble& t) { return t.Port == trouble.Port; });
    m_probes << trouble;
}

QList<TPortTrouble> TPassNotes::EndPass()
{
    QList<TPortTrouble> seen = m_probes;
    // Each listing entry replaces a probe of its port and goes after the probes: probes A, B with
    // listing B give A, then the listing's B.
    for (const TPortTrouble& listed : std::as_const(m_listing)) {
        seen.removeIf([&](const TPortTrouble& t) { return t.Port == listed.Port; });
        seen << listed;
    }
    // Only the probes start over; the listing stays until a new one replaces it.
    m_probes.clear();
    return seen;
}
