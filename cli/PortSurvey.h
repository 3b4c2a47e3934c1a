#pragma once

#include "serial/DetectionPass.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class TCancelToken;
class TPortNames;

// What the command line found on one port: what it is and how it answered.
using TPortFinding = TPortSighting;

// The ports looked at, as the window's detection looks at them: the listing (COM1 to COM99) and the probe of every
// port that opened, in one detection pass.
struct TPortSurvey
{
    QList<TPortFinding> Ports;      // in COM order, or in the order given
    QStringList Tonalix;            // the ports on which a Tonalix answered, in that order
    QMap<QString, QString> Devices; // for each of them, its device's identity (a by-id name or a device file)
    THint Hint;                     // what the window would show when no Tonalix answered (Kind None otherwise)
    bool Cancelled = false;         // the survey stopped early because of a cancel
};

namespace PortSurvey {

// Lists the ports (or takes the names given, in their order) and probes each that opens, as the window's
// detection does: an upload cut off on a device is closed before its probe. With firstOnly the probes stop at the
// first Tonalix, as the window's do. A cancel stops between two ports.
TPortSurvey Survey(const TPortNames& names, const QString& openUploadsFile, const QStringList& ports, bool firstOnly,
                   const TCancelToken& cancel);

// These names with each Tonalix of the survey leading to its device by its identity, wherever the system puts it,
// so that the upload goes to the device that answered (and finds it gone, rather than another one in its place).
TPortNames PinFound(const TPortNames& names, const TPortSurvey& survey);

// The device file a port name leads to, through every link; the path itself when it leads nowhere.
QString DeviceOf(const TPortNames& names, const QString& name);
// The device file of a finding as the system names it ("/dev/ttyUSB0"), else where its links lead; empty for none.
QString DeviceText(const TPortFinding& finding);

// What was found, in words: "Tonalix", "another device: it answered 31 37", "held by another program: minicom,
// pid 4242"...
QString FindingText(int language, const TPortFinding& finding);

} // namespace PortSurvey
