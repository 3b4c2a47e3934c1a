#pragma once

#include "serial/PortHolders.h"
#include "serial/SystemRoot.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Why a port could not be used, as the port layer saw it.
enum class TPortReason
{
    NoSuchPort,   // the name leads to no device file: not a port at all
    Gone,         // the device file is missing or its device has gone (a link whose target vanished)
    NotSerial,    // not a terminal, or a terminal that refuses the line settings
    OwnTerminal,  // the user's own terminal, never used as a port
    NoPermission, // the system refused access to this user
    Held,         // another program holds it (device lock, exclusive mode or UUCP lock file)
    NoTonalix     // it opened, but the probe got no reply that starts with "7"
};

// One port that a detection pass could not use, and why.
struct TPortTrouble
{
    QString Port; // the name as listed or probed ("COM3")
    TPortReason Reason = TPortReason::Gone;
    TPortHolder Holder; // Held: who holds it, as far as the system tells
};

// The hint the window shows when a whole detection pass found no device, most specific first.
enum class THintKind
{
    None,
    NoPort,       // no serial port at all: connect the adapter (brltty, if it vanished)
    Brltty,       // no serial port, no USB serial device, and brltty runs: it takes the adapters
    NoPermission, // ports that this user may not open: the dialout group
    Held,         // ports held by another program: which one
    NoTonalix     // ports that opened but did not answer as a Tonalix: switch the device on, or off and on
};

struct THint
{
    THintKind Kind = THintKind::None;
    QStringList Ports;  // the ports concerned, in the order they were seen
    TPortHolder Holder; // Held: the first port's holder; Brltty: brltty's process
};

namespace PortDiagnosis {

// What the system shows beside the ports themselves, read when the choice needs it.
struct TSystemSigns
{
    qint64 BrlttyPid = 0;         // a running brltty, 0 when none runs
    bool UsbSerialDevice = false; // the kernel has a ttyUSB* or ttyACM* device
};
TSystemSigns ReadSystemSigns(const TSystemRoot& root);

// Picks the hint for what one pass saw: no port at all (brltty when it runs and no USB serial device exists),
// then missing permission, then a port held by another program, then ports that did not answer as a Tonalix.
THint Choose(const QList<TPortTrouble>& troubles, const TSystemSigns& signs);

// Choose, with the system's signs asked for only when no port was seen at all.
THint Diagnose(const QList<TPortTrouble>& troubles, const std::function<TSystemSigns()>& signs);
// The same, with the signs read from the root.
THint Diagnose(const QList<TPortTrouble>& troubles, const TSystemRoot& root);

// The hint's text in the window's language (0 Hungarian, 1 English).
QString HintText(int language, const THint& hint);

} // namespace PortDiagnosis

// What a detection pass has seen so far: the reasons of the latest port listing and the outcome of each probe.
class TPassNotes
{
public:
    // The reasons of a new listing replace those of the one before.
    void NoteListing(const QList<TPortTrouble>& troubles) { m_listing = troubles; }
    void NoteProbe(const TPortTrouble& trouble);
    // What the pass saw, one entry per port (the listing's newer word wins over an earlier probe); the probes
    // are forgotten for the next pass.
    QList<TPortTrouble> EndPass();

private:
    QList<TPortTrouble> m_listing;
    QList<TPortTrouble> m_probes;
};
