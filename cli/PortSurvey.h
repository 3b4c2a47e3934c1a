#pragma once

#include "serial/PortDiagnosis.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class TCancelToken;
class TOpenUploads;
class TPortNames;

// What the command line found on one port.
struct TPortFinding
{
    QString Port;                           // the name ("COM3") or the path given
    QString Device;                         // the device file it leads to (links followed); empty when none
    bool Tonalix = false;                   // a Tonalix answered the probe
    TPortReason Reason = TPortReason::Gone; // when not: why (NoTonalix: it opened, and the answer was not "7")
    QByteArray Reply;                       // what answered the probe (NoTonalix)
    TPortHolder Holder;                     // Held: who holds it, as far as the system tells
};

// The ports looked at, as the window's detection looks at them: the listing (COM1 to COM99) and the probe of every
// port that opened.
struct TPortSurvey
{
    QList<TPortFinding> Ports; // in the order looked at
    QStringList Tonalix;       // the ports on which a Tonalix answered, in that order
    THint Hint;                // what the window would show when no Tonalix answered (Kind None otherwise)
    bool Cancelled = false;    // the survey stopped early because of a cancel
};

namespace PortSurvey {

// Lists the ports (or takes the names given, in their order) and probes each that opens, as the window's
// detection does: an upload cut off on a device is closed before its probe. With firstOnly the probes stop at the
// first Tonalix, as the window's do. A cancel stops between two ports.
TPortSurvey Survey(const TPortNames& names, const TOpenUploads& uploads, const QStringList& ports, bool firstOnly,
                   const TCancelToken& cancel);

// The device file a port name leads to, through every link; the path itself when it leads nowhere.
QString DeviceOf(const TPortNames& names, const QString& name);

// What was found, in words: "Tonalix", "another device: it answered 31 37", "held by another program: minicom,
// pid 4242"...
QString FindingText(int language, const TPortFinding& finding);

} // namespace PortSurvey
