// The hints as Linux users meet the cases: device rights and groups, brltty, ModemManager.
#include "base/Languages.h"
#include "base/Text.h"

namespace Languages {

// Each case chooses one pattern in the language of the state, and the values fill its placeholders
// in list order: the first value is %1, the second %2. A pattern may use them out of order or more
// than once.
QString PortHintText(int state, PortHint hint, const QStringList& values)
{
    // Any state other than English gives the Hungarian texts. For example, state 0 or state 7 both
    // give Hungarian.
    const bool en = state == English;
    QString pattern;
    switch (hint) {
    case PortHint::NoPort:
        pattern = en ? QStringLiteral("No serial port: connect the adapter.")
                     : QStringLiteral("Nincs soros port: csatlakoztassa az adaptert.");
        break;
    case PortHint::Brltty:
        pattern = en ? QStringLiteral("brltty (pid %1) holds the USB adapter %2. No braille display? sudo apt remove "
                                      "brltty, then plug the adapter in again.")
                     : QStringLiteral("A brltty (PID %1) lefoglalja a(z) %2 USB-adaptert. Nincs Braille-kijelzője? "
                                      "sudo apt remove brltty, majd dugja be újra az adaptert.");
        break;
    case PortHint::NoPermission:
        // %3 appears twice. The group named in the description is also the group given to usermod,
        // so one value serves both.
        pattern = en ? QStringLiteral("No access to %1 (%2, group %3): sudo usermod -aG %3 $USER, then log in again.")
                     : QStringLiteral("Nincs joga a(z) %1 porthoz (%2, %3 csoport): sudo usermod -aG %3 $USER, majd "
                                      "jelentkezzen be újra.");
        break;
    case PortHint::NoPermissionLogin:
        pattern = en ? QStringLiteral("No access to %1: you were added to the group %2 after this session began. Log "
                                      "out and log in again.")
                     : QStringLiteral("Nincs joga a(z) %1 porthoz: a(z) %2 csoporthoz a mostani bejelentkezése után "
                                      "került. Jelentkezzen ki, majd be újra.");
        break;
    case PortHint::NoPermissionRefused:
        // The pattern reads %4 before %2 and %3. The caller still passes the values in enum order:
        // port, device file, rights as ls shows them, then the user's group. That makes a list of
        // four, where %4 is the fourth value.
        pattern = en ? QStringLiteral("No access to %1, although you are in the group %4: %2 is %3. Plug the adapter "
                                      "in again; if that does not help, check its udev rules.")
                     : QStringLiteral("Nincs joga a(z) %1 porthoz, pedig tagja a(z) %4 csoportnak: %2 jogai: %3. "
                                      "Dugja be újra az adaptert; ha ez nem segít, nézze meg az udev-szabályait.");
        break;
    case PortHint::NoPermissionClosed:
        pattern = en ? QStringLiteral("No access to %1: %2 is %3, closed to its group. Plug the adapter in again; if "
                                      "that does not help, check its udev rules.")
                     : QStringLiteral("Nincs joga a(z) %1 porthoz: %2 jogai: %3, a csoportja sem használhatja. Dugja "
                                      "be újra az adaptert; ha ez nem segít, nézze meg az udev-szabályait.");
        break;
    case PortHint::ModemManager:
        // %2, the process number, comes before %1, the port, in the text. The values stay in the
        // order port, pid.
        pattern = en ? QStringLiteral("ModemManager (pid %2) is trying %1 as a modem; it lets go in a few seconds. To "
                                      "keep it off the adapter: ID_MM_DEVICE_IGNORE (see the README).")
                     : QStringLiteral("A ModemManager (PID %2) modemként próbálgatja a(z) %1 portot; néhány "
                                      "másodperc múlva elengedi. Hogy békén hagyja: ID_MM_DEVICE_IGNORE (lásd a "
                                      "README-t).");
        break;
    case PortHint::ModemManagerLikely:
        pattern = en ? QStringLiteral("%1 is in use, most likely by ModemManager (pid %2), which tries new adapters as "
                                      "modems for a few seconds. To keep it off: ID_MM_DEVICE_IGNORE (see the README).")
                     : QStringLiteral("A(z) %1 port foglalt, valószínűleg a ModemManager (PID %2) próbálgatja "
                                      "modemként néhány másodpercig. Hogy békén hagyja: ID_MM_DEVICE_IGNORE (lásd a "
                                      "README-t).");
        break;
    case PortHint::Held: {
        // values.value(i) returns an empty string when the list is shorter than i+1, so a missing
        // entry counts the same as an empty one. With {"COM3", "minicom", "812"}, the first
        // pattern is used. With {"COM3", "", "812"} or {"COM3", "x"}, the pid-only or generic
        // pattern is used. With {"COM3", "minicom", ""}, the generic pattern is used and the
        // program name is not shown.
        const bool program = !values.value(1).isEmpty();
        const bool pid = !values.value(2).isEmpty();
        if (program && pid)
            pattern = en ? QStringLiteral("%1 is in use by %2 (pid %3). Close that program.")
                         : QStringLiteral("A(z) %1 portot a(z) %2 program (PID %3) használja. Zárja be a programot.");
        else if (pid)
            pattern = en ? QStringLiteral("%1 is in use by another program (pid %3). Close that program.")
                         : QStringLiteral("A(z) %1 portot egy másik program (PID %3) használja. Zárja be a programot.");
        else
            pattern = en ? QStringLiteral("%1 is in use by another program. Close that program.")
                         : QStringLiteral("A(z) %1 portot egy másik program használja. Zárja be a programot.");
        break;
    }
    case PortHint::NoTonalix:
        // %1 is one value holding all the ports that did not answer, so the list has a single
        // entry.
        pattern =
            en ? QStringLiteral("No Tonalix found (%1). Switch it on; after a cut-off upload, switch it off and on.")
               : QStringLiteral("Nem található Tonalix (%1). Kapcsolja be; megszakadt feltöltés után kapcsolja "
                                "ki és be.");
        break;
    }
    // FillPlaceholders receives the number of values and a lambda that reads a value by index. The
    // lambda captures values by reference, so it reads the caller's list.
    return FillPlaceholders(pattern, values.size(), [&](qsizetype i) { return values.at(i); });
}

} // namespace Languages
