// The hints as Windows users meet the cases: a USB adapter shows no COM port until its driver is installed, and a
// port that another program holds is refused with "access denied", without a word of who holds it. Linux's own
// cases (device rights, brltty, ModemManager) do not arise here; should they be asked for, they get the nearest
// Windows advice.
#include "base/Languages.h"
#include "base/Text.h"

namespace Languages {

QString PortHintText(int state, PortHint hint, const QStringList& values)
{
    const bool en = state == English;
    QString pattern;
    switch (hint) {
    case PortHint::NoPort:
    case PortHint::Brltty:
        pattern = en ? QStringLiteral("No COM port: connect the adapter. If no port appears, install the adapter's "
                                      "driver (CH340, FTDI or CP210x).")
                     : QStringLiteral("Nincs COM port: csatlakoztassa az adaptert. Ha nem jelenik meg port, telepítse "
                                      "az adapter illesztőprogramját (CH340, FTDI vagy CP210x).");
        return pattern;
    case PortHint::NoPermission:
    case PortHint::NoPermissionLogin:
    case PortHint::NoPermissionRefused:
    case PortHint::NoPermissionClosed:
    case PortHint::ModemManager:
    case PortHint::ModemManagerLikely:
        pattern = en ? QStringLiteral("%1 is in use by another program (access denied). Close that program.")
                     : QStringLiteral("A(z) %1 portot egy másik program használja (hozzáférés megtagadva). Zárja be "
                                      "a programot.");
        break;
    case PortHint::Held: {
        const bool program = !values.value(1).isEmpty();
        const bool pid = !values.value(2).isEmpty();
        if (program && pid)
            pattern = en ? QStringLiteral("%1 is in use by %2 (pid %3). Close that program.")
                         : QStringLiteral("A(z) %1 portot a(z) %2 program (PID %3) használja. Zárja be a programot.");
        else
            pattern = en ? QStringLiteral("%1 is in use by another program (access denied). Close that program.")
                         : QStringLiteral("A(z) %1 portot egy másik program használja (hozzáférés megtagadva). Zárja "
                                          "be a programot.");
        break;
    }
    case PortHint::NoTonalix:
        pattern =
            en ? QStringLiteral("No Tonalix found (%1). Switch it on; after a cut-off upload, switch it off and on.")
               : QStringLiteral("Nem található Tonalix (%1). Kapcsolja be; megszakadt feltöltés után kapcsolja "
                                "ki és be.");
        break;
    }
    // Only the port (%1) and, for a holder, its program and number are used.
    return FillPlaceholders(pattern, values.size(), [&](qsizetype i) { return values.at(i); });
}

} // namespace Languages
