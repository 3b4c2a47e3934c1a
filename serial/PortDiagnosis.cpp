#include "serial/PortDiagnosis.h"

#include "base/Languages.h"

#include <algorithm>

namespace PortDiagnosis {

TSystemSigns ReadSystemSigns(const TSystemRoot& root)
{
    TSystemSigns signs;
    signs.UsbSerialDevice = PortHolders::UsbSerialDevicePresent(root);
    if (!signs.UsbSerialDevice)
        signs.BrlttyPid = PortHolders::FindProgram(root, QStringLiteral("brltty"));
    return signs;
}

THint Choose(const QList<TPortTrouble>& troubles, const TSystemSigns& signs)
{
    const auto collect = [&](TPortReason reason) {
        THint hint;
        for (const TPortTrouble& trouble : troubles) {
            if (trouble.Reason != reason || hint.Ports.contains(trouble.Port))
                continue;
            if (hint.Ports.isEmpty())
                hint.Holder = trouble.Holder;
            hint.Ports << trouble.Port;
        }
        return hint;
    };
    // A port counts as there when the system let it be opened, or refused it to this user or for another program.
    const bool anyPort = std::any_of(troubles.begin(), troubles.end(), [](const TPortTrouble& t) {
        return t.Reason == TPortReason::NoPermission || t.Reason == TPortReason::Held ||
               t.Reason == TPortReason::NoTonalix;
    });
    THint hint;
    if (!anyPort) {
        if (signs.BrlttyPid > 0 && !signs.UsbSerialDevice) {
            hint.Kind = THintKind::Brltty;
            hint.Holder.Pid = signs.BrlttyPid;
            hint.Holder.Program = QStringLiteral("brltty");
        } else {
            hint.Kind = THintKind::NoPort;
        }
        return hint;
    }
    for (const auto& [reason, kind] :
         {std::pair{TPortReason::NoPermission, THintKind::NoPermission}, std::pair{TPortReason::Held, THintKind::Held},
          std::pair{TPortReason::NoTonalix, THintKind::NoTonalix}}) {
        hint = collect(reason);
        if (!hint.Ports.isEmpty()) {
            hint.Kind = kind;
            return hint;
        }
    }
    return {};
}

THint Diagnose(const QList<TPortTrouble>& troubles, const std::function<TSystemSigns()>& signs)
{
    const THint hint = Choose(troubles, {});
    if (hint.Kind != THintKind::NoPort)
        return hint;
    return Choose(troubles, signs());
}

THint Diagnose(const QList<TPortTrouble>& troubles, const TSystemRoot& root)
{
    return Diagnose(troubles, [&] { return ReadSystemSigns(root); });
}

QString HintText(int language, const THint& hint)
{
    using Languages::PortHint;
    // The status line has room for two lines: the first two ports stand for all, and where the advice is the same
    // for every port (permission, a holder), the first alone.
    QStringList shown = hint.Ports.mid(0, 2);
    if (hint.Ports.size() > 2)
        shown.last() += QStringLiteral("…");
    const QString ports = shown.join(QStringLiteral(", "));
    switch (hint.Kind) {
    case THintKind::None:
        return {};
    case THintKind::NoPort:
        return Languages::PortHintText(language, PortHint::NoPort, {}, {}, 0);
    case THintKind::Brltty:
        return Languages::PortHintText(language, PortHint::Brltty, {}, hint.Holder.Program, hint.Holder.Pid);
    case THintKind::NoPermission:
        return Languages::PortHintText(language, PortHint::NoPermission, hint.Ports.value(0), {}, 0);
    case THintKind::Held:
        return Languages::PortHintText(language, PortHint::Held, hint.Ports.value(0), hint.Holder.Program,
                                       hint.Holder.Pid);
    case THintKind::NoTonalix:
        return Languages::PortHintText(language, PortHint::NoTonalix, ports, {}, 0);
    }
    return {};
}

} // namespace PortDiagnosis

void TPassNotes::NoteProbe(const TPortTrouble& trouble)
{
    m_probes.removeIf([&](const TPortTrouble& t) { return t.Port == trouble.Port; });
    m_probes << trouble;
}

QList<TPortTrouble> TPassNotes::EndPass()
{
    QList<TPortTrouble> seen = m_probes;
    for (const TPortTrouble& listed : std::as_const(m_listing)) {
        seen.removeIf([&](const TPortTrouble& t) { return t.Port == listed.Port; });
        seen << listed;
    }
    m_probes.clear();
    return seen;
}
