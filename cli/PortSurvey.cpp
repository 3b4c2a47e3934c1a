/*
 * Runs the command line's port detection through one TDetectionPass. When no names are given, the
 * pass's listing supplies the ports to probe. Each port is probed in order, and the pass's
 * sightings become the survey's findings. PinFound then binds each answering port to its device
 * identity, using only the survey's Tonalix and Devices, so Survey comes first. FindingText and
 * DeviceText turn a single finding into words for the user.
 */
#include "cli/PortSurvey.h"

#include "base/Cancel.h"
#include "cli/CliTexts.h"
#include "serial/PortInfo.h"
#include "serial/PortNames.h"

#include <QCoreApplication>

#include <exception>

using CliTexts::TCliText;

namespace PortSurvey {

// Resolves the port's device path through FollowLinks, the same way DeviceText does for a finding
// without a kernel name.
QString DeviceOf(const TPortNames& names, const QString& name)
{
    return TPortNames::FollowLinks(names.DevicePath(name));
}

QString DeviceText(const TPortFinding& finding)
{
    // A finding with no device path gives empty text.
    if (finding.Device.isEmpty())
        return {};
    // The kernel's own name is preferred to following links: Kernel "ttyUSB0" gives
    // "/dev/ttyUSB0".
    if (!finding.Info.Kernel.isEmpty())
        return QStringLiteral("/dev/") + finding.Info.Kernel;
    return TPortNames::FollowLinks(finding.Device);
}

TPortSurvey Survey(const TPortNames& names, const QString& openUploadsFile, const QStringList& ports, bool firstOnly,
                   const TCancelToken& cancel)
{
    TPortSurvey survey;
    TDetectionPass pass(names, openUploadsFile);
    // Names given on the command line are probed as they stand, in their order, and the listing is
    // skipped.
    QStringList toProbe = ports;
    if (ports.isEmpty()) {
        // The listing, as the window makes it at the start of each pass: what opened, and why the others did not.
        const Detection::TPortScan scan = pass.List();
        // A failed listing is thrown out of Survey to the caller rather than kept in the survey.
        if (scan.Error)
            std::rethrow_exception(scan.Error);
        toProbe = scan.Found;
    }
    for (const QString& name : std::as_const(toProbe)) {
        // Events are processed before each port so that a cancel request can be seen; the check
        // comes before the probe, so a cancel stops between two ports and never inside one.
        QCoreApplication::processEvents();
        if (cancel.Requested()) {
            survey.Cancelled = true;
            break;
        }
        // With firstOnly, no further port is probed once one has answered as a Tonalix.
        if (firstOnly && !survey.Tonalix.isEmpty())
            break;
        const TPortSighting seen = pass.Probe(name);
        if (seen.Tonalix) {
            survey.Tonalix << name;
            // The identity is stored even when empty; PinFound skips empty ones.
            survey.Devices.insert(name, seen.Identity);
        }
    }
    // Findings are read from the pass after the loop, so they include every probe made before a
    // cancel or an early stop.
    survey.Ports = pass.Sightings();
    // The hint is asked for only when nothing answered and the survey ran to its end; otherwise
    // Hint keeps its default.
    if (survey.Tonalix.isEmpty() && !survey.Cancelled)
        survey.Hint = pass.EndPass();
    return survey;
}

TPortNames PinFound(const TPortNames& names, const TPortSurvey& survey)
{
    // Starts from a copy; each Pinned result replaces it, binding one more port, and names itself
    // is left as it was.
    TPortNames pinned = names;
    for (const QString& port : survey.Tonalix) {
        const QString identity = survey.Devices.value(port);
        // A port without an identity is not pinned and keeps resolving as the plain names do.
        if (!identity.isEmpty())
            pinned = pinned.Pinned(port, PortInfo::PathOf(names.Root(), identity));
    }
    return pinned;
}

QString FindingText(int language, const TPortFinding& finding)
{
    // A Tonalix finding is reported as such whatever its reason says.
    if (finding.Tonalix)
        return CliTexts::Text(language, TCliText::FoundTonalix);
    switch (finding.Reason) {
    case TPortReason::NoTonalix:
        // A port that was listed but never probed is reported as not probed rather than as silent.
        if (!finding.Probed)
            return CliTexts::Text(language, TCliText::FoundNotProbed);
        // A probed port that is not a Tonalix is described by how it answered: Talks shows what it
        // sent unprompted, and Other shows its reply to the probe.
        switch (finding.Exchange.Answer) {
        case Detection::TAnswer::Talks:
            return CliTexts::Text(language, TCliText::FoundTalks, {Detection::ReplyText(finding.Exchange.Unprompted)});
        case Detection::TAnswer::Other:
            return CliTexts::Text(language, TCliText::FoundOther, {Detection::ReplyText(finding.Exchange.Reply)});
        // Silent, and a Tonalix answer on a finding not marked Tonalix, both fall through to the
        // silent text below.
        case Detection::TAnswer::Silent:
        case Detection::TAnswer::Tonalix:
            break;
        }
        return CliTexts::Text(language, TCliText::FoundSilent);
    case TPortReason::Held: {
        // When the holder cannot be described, the plain "held" text is used instead of an empty
        // name.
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
    // Reached only for a reason outside the cases above, and gives empty text.
    return {};
}

} // namespace PortSurvey
