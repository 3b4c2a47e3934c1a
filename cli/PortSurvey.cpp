#include "cli/PortSurvey.h"

#include "base/Cancel.h"
#include "cli/CliTexts.h"
#include "serial/ComPort.h"
#include "serial/Detection.h"
#include "serial/OpenUploads.h"
#include "serial/PortNames.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <exception>

using CliTexts::TCliText;

namespace PortSurvey {

namespace {

// The device file a name leads to, through every link ("/dev/ttyUSB0", "/dev/pts/3"); the path itself when it
// leads nowhere.
QString deviceOf(const TPortNames& names, const QString& name)
{
    const QString path = names.DevicePath(name);
    const QString device = QFileInfo(path).canonicalFilePath();
    return device.isEmpty() ? path : device;
}

} // namespace

TPortSurvey Survey(const TPortNames& names, const TOpenUploads& uploads, const QStringList& ports, bool firstOnly,
                   const TCancelToken& cancel)
{
    TPortSurvey survey;
    TPassNotes notes;
    QList<TPortFinding> toProbe;
    if (ports.isEmpty()) {
        // The listing, as the window makes it when it is shown: what opened, and why the others did not.
        Detection::TPortScan scan;
        {
            TComPort port(nullptr, names);
            scan = Detection::ScanPorts(port);
        }
        if (scan.Error)
            std::rethrow_exception(scan.Error);
        notes.NoteListing(scan.Troubles);
        // In order of the port number, the ports that opened and those that did not together.
        for (int n = Detection::FirstPortNumber; n <= Detection::LastPortNumber; ++n) {
            const QString name = QStringLiteral("COM%1").arg(n);
            TPortFinding finding;
            finding.Port = name;
            finding.Device = deviceOf(names, name);
            if (scan.Found.contains(name)) {
                toProbe << finding;
                continue;
            }
            for (const TPortTrouble& trouble : std::as_const(scan.Troubles)) {
                if (trouble.Port == name) {
                    finding.Reason = trouble.Reason;
                    finding.Holder = trouble.Holder;
                    survey.Ports << finding;
                }
            }
        }
    } else {
        for (const QString& name : ports) {
            TPortFinding finding;
            finding.Port = name;
            finding.Device = deviceOf(names, name);
            toProbe << finding;
        }
    }

    for (TPortFinding& finding : toProbe) {
        QCoreApplication::processEvents();
        if (cancel.Requested()) {
            survey.Cancelled = true;
            break;
        }
        if (firstOnly && !survey.Tonalix.isEmpty())
            break;
        Detection::TProbe probe;
        {
            TComPort port(nullptr, names);
            probe = Detection::Probe(port, finding.Port, &uploads);
            port.Close();
        }
        finding.Tonalix = probe.Found;
        finding.Reason = probe.Found ? TPortReason::NoTonalix : probe.Trouble.Reason;
        finding.Holder = probe.Trouble.Holder;
        finding.Reply = probe.Reply;
        if (probe.Found)
            survey.Tonalix << finding.Port;
        else
            notes.NoteProbe(probe.Trouble);
        survey.Ports << finding;
    }
    // The ports in the order of their names when they were listed; as given otherwise.
    if (ports.isEmpty()) {
        std::stable_sort(survey.Ports.begin(), survey.Ports.end(), [](const TPortFinding& a, const TPortFinding& b) {
            return a.Port.mid(3).toInt() < b.Port.mid(3).toInt();
        });
    }
    if (survey.Tonalix.isEmpty() && !survey.Cancelled)
        survey.Hint = PortDiagnosis::Diagnose(notes.EndPass(), names.Root());
    return survey;
}

QString FindingText(int language, const TPortFinding& finding)
{
    if (finding.Tonalix)
        return CliTexts::Text(language, TCliText::FoundTonalix);
    switch (finding.Reason) {
    case TPortReason::NoTonalix:
        if (finding.Reply.isEmpty())
            return CliTexts::Text(language, TCliText::FoundSilent);
        return CliTexts::Text(language, TCliText::FoundOther,
                              {QString::fromLatin1(finding.Reply.left(16).toHex(' ').toUpper()) +
                               (finding.Reply.size() > 16 ? QStringLiteral(" …") : QString())});
    case TPortReason::Held: {
        const TText who = finding.Holder.Describe();
        if (who.IsEmpty())
            return CliTexts::Text(language, TCliText::FoundHeld);
        return CliTexts::Text(language, TCliText::FoundHeldBy, {who.In(language)});
    }
    case TPortReason::NoPermission:
        return CliTexts::Text(language, TCliText::FoundNoPermission);
    case TPortReason::NotSerial:
        return CliTexts::Text(language, TCliText::FoundNotSerial);
    case TPortReason::OwnTerminal:
        return CliTexts::Text(language, TCliText::FoundOwnTerminal);
    case TPortReason::Gone:
        return CliTexts::Text(language, TCliText::FoundGone);
    case TPortReason::NoSuchPort:
        return CliTexts::Text(language, TCliText::FoundNoSuchPort);
    }
    return {};
}

QString DetectedText(const QString& port)
{
    return QStringLiteral("Tonalix detected on ") + port + QStringLiteral("!");
}

} // namespace PortSurvey
