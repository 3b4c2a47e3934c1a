#include "cli/PortSurvey.h"

#include "base/Cancel.h"
#include "cli/CliTexts.h"
#include "serial/ComPort.h"
#include "serial/Detection.h"
#include "serial/OpenUploads.h"
#include "serial/PortNames.h"

#include <QCoreApplication>

#include <algorithm>
#include <exception>

using CliTexts::TCliText;

namespace PortSurvey {

QString DeviceOf(const TPortNames& names, const QString& name)
{
    return TPortNames::FollowLinks(names.DevicePath(name));
}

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
        // The ports that opened are probed; those that did not are told with their reason. Both come together in
        // the order of their numbers at the end.
        for (const QString& name : std::as_const(scan.Found)) {
            TPortFinding finding;
            finding.Port = name;
            finding.Device = DeviceOf(names, name);
            toProbe << finding;
        }
        for (const TPortTrouble& trouble : std::as_const(scan.Troubles)) {
            TPortFinding finding;
            finding.Port = trouble.Port;
            finding.Device = DeviceOf(names, trouble.Port);
            finding.Reason = trouble.Reason;
            finding.Holder = trouble.Holder;
            survey.Ports << finding;
        }
    } else {
        for (const QString& name : ports) {
            TPortFinding finding;
            finding.Port = name;
            finding.Device = DeviceOf(names, name);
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
        return CliTexts::Text(language, TCliText::FoundOther, {Detection::ReplyText(finding.Reply)});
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

} // namespace PortSurvey
