#pragma once

#include "upload/Preparation.h"
#include "upload/UploadJob.h"

#include <QList>
#include <QString>
#include <QStringList>

class TConsole;
class TInterrupt;

// How the list went to one port, for the summary.
struct TDeviceResult
{
    QString Port;
    TUploadOutcome Outcome;
    qint64 PayloadSent = 0;  // payload bytes handed to the port
    qint64 PayloadTotal = 0; // payload bytes of the list
    qint64 ElapsedMs = 0;    // from the start of its delivery to its end
};

namespace Deliveries {

// Delivers the prepared list to every port at once, each on its own thread, and shows their progress until the
// last has ended: on a terminal one line per device updated in place, otherwise a line for each new stage and the
// devices' lines a few times a minute. A device that fails is named with its message as soon as it ends; the
// others go on. The interrupt cancels every delivery.
QList<TDeviceResult> Run(const QStringList& ports, const TUploadSettings& settings, int language,
                         const TPreparedList& list, TConsole& console, TInterrupt& interrupt);

// The summary's line for one device: its port, its result, its payload bytes and its time.
QString SummaryLine(int language, const TDeviceResult& result, int portWidth);

} // namespace Deliveries
