#include "base/Languages.h"

// The hints as Windows users meet the cases: a USB adapter shows no COM port until its driver is installed, and a
// port that another program holds is refused with "access denied", without a word of who holds it.

namespace Languages {

QString PortHintText(int state, PortHint hint, const QString& ports, const QString& program, qint64 pid)
{
    const bool en = state == English;
    switch (hint) {
    case PortHint::NoPort:
    case PortHint::Brltty:
        return en ? QStringLiteral("No COM port: connect the adapter. If no port appears, install the adapter's "
                                   "driver (CH340, FTDI or CP210x).")
                  : QStringLiteral("Nincs COM port: csatlakoztassa az adaptert. Ha nem jelenik meg port, telepítse az "
                                   "adapter illesztőprogramját (CH340, FTDI vagy CP210x).");
    case PortHint::NoPermission:
    case PortHint::Held:
        if (!program.isEmpty() && pid > 0)
            return (en ? QStringLiteral("%1 is in use by %2 (pid %3). Close that program.")
                       : QStringLiteral("A(z) %1 portot a(z) %2 program (PID %3) használja. Zárja be a programot."))
                .arg(ports, program, QString::number(pid));
        return (en ? QStringLiteral("%1 is in use by another program (access denied). Close that program.")
                   : QStringLiteral("A(z) %1 portot egy másik program használja (hozzáférés megtagadva). Zárja be a "
                                    "programot."))
            .arg(ports);
    case PortHint::NoTonalix:
        return (en ? QStringLiteral("No Tonalix found (%1). Switch it on; after a cut-off upload, switch it off and "
                                    "on.")
                   : QStringLiteral("Nem található Tonalix (%1). Kapcsolja be; megszakadt feltöltés után kapcsolja ki "
                                    "és be."))
            .arg(ports);
    }
    return {};
}

} // namespace Languages
