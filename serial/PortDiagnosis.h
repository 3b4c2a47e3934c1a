#pragma once

#include "serial/PortHolders.h"
#include "serial/PortInfo.h"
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
    NoTonalix     // it opened, but did not answer the probe as the Tonalix does
};

// One port that a detection pass could not use, and why.
struct TPortTrouble
{
    QString Port; // the name as listed or probed ("COM3")
    TPortReason Reason = TPortReason::Gone;
    TPortHolder Holder; // Held: who holds it, as far as the system tells
    QString Device;     // the device file the name led to (empty: none)
};

// The hint the window shows when a whole detection pass found no device, most specific first.
enum class THintKind
{
    None,
    NoPort,       // no serial port at all: connect the adapter
    Brltty,       // no serial port, and brltty holds a USB serial adapter through the USB file system
    NoPermission, // ports that this user may not open: what the device file allows, and the group to be in
    ModemManager, // ports that ModemManager holds while it tries them as modems
    Held,         // ports held by another program: which one
    NoTonalix     // ports that opened but did not answer as a Tonalix: switch the device on, or off and on
};

struct THint
{
    THintKind Kind = THintKind::None;
    QStringList Ports;   // the ports concerned, in the order they were seen
    TPortHolder Holder;  // Held: the first port's holder; Brltty, ModemManager: that program's process
    QString Device;      // the first port's device file
    QString Adapter;     // Brltty: the USB adapter it holds ("1a86:7523 QinHeng Electronics USB Serial")
    bool Likely = false; // ModemManager: a port held by a program the system does not name, while ModemManager runs
    TPortAccess Access;  // NoPermission: what the first port's device file allows, and whether this user is let in
};

namespace PortDiagnosis {

// What the system shows beside the ports themselves, read when the choice needs it.
struct TSystemSigns
{
    qint64 BrlttyPid = 0;          // a running brltty, 0 when none runs
    QString TakenAdapter;          // brltty runs: a USB serial adapter held through the USB file system
    qint64 ModemManagerPid = 0;    // a running ModemManager, 0 when none runs
    QStringList ModemManagerPorts; // the ports it has open, as far as the process table tells
    QStringList UsbPorts;          // the ports that are USB serial devices (ttyUSB*, ttyACM*)
};
// What the system as a whole shows: the programs and a USB adapter taken.
TSystemSigns ReadSystemSigns(const TSystemRoot& root);
// What it shows about the ports seen: which ModemManager holds and which are USB serial devices.
void ReadPortSigns(const TSystemRoot& root, const QList<TPortTrouble>& troubles, TSystemSigns& signs);

// Picks the hint for what one pass saw: no port at all (brltty when it holds an adapter), then missing permission,
// then ports ModemManager holds, then a port held by another program, then ports that did not answer as a Tonalix.
THint Choose(const QList<TPortTrouble>& troubles, const TSystemSigns& signs);

// Choose, with the system's signs asked for only when the choice needs them (signs() gives what the system as a
// whole shows; the ports' own signs and a device file's access rights are read under the root).
THint Diagnose(const QList<TPortTrouble>& troubles, const std::function<TSystemSigns()>& signs,
               const TSystemRoot& root);
// The same, with every sign read from the root.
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
