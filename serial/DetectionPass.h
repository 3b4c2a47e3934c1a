#pragma once

#include "serial/Detection.h"
#include "serial/OpenUploads.h"
#include "serial/PortDiagnosis.h"
#include "serial/PortInfo.h"
#include "serial/PortNames.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class TComPort;

// One port as a detection pass saw it: what it is and how it answered.
struct TPortSighting
{
    QString Port;   // the name ("COM3"), or the path given
    QString Device; // the device file the name leads to; empty when it leads to none
    TPortInfo Info; // what the system tells about that device (filled by Sightings)
    bool Probed = false;
    bool Tonalix = false;
    TPortReason Reason = TPortReason::Gone; // when no Tonalix: why (NoTonalix: it opened and did not answer so)
    Detection::TExchange Exchange;          // how it answered the probe, when it was probed
    TPortHolder Holder;                     // Held: who holds it, as far as the system tells
    QString Identity;                       // a Tonalix: the device's identity, by which Start finds it again
};

// Device detection, pass after pass, for the window (one probe per timer tick) and the command line (whole passes)
// alike. Each pass lists the ports afresh, the ports folder and the system's serial devices as they are now (an
// adapter plugged in after start counts, one pulled out goes), probes them in order, keeps what it saw of the ports
// it could not use, and ends with the hint of why no Tonalix was found.
class TDetectionPass
{
public:
    // Every port object is made with owner as its owner; inUse (when given) is told of it while an operation works
    // with it, and of nullptr once it is released.
    TDetectionPass(TPortNames names, QString openUploadsFile, QObject* owner = nullptr,
                   std::function<void(TComPort*)> inUse = {});

    // Lists the ports afresh: COM1 to COM99, under what they mean now (the names that opened, and why the others
    // did not). No byte is written or read. An exception other than the port layer's ends the listing and is
    // returned in Error with the names found until then.
    Detection::TPortScan List();
    // The names the latest listing found, in COM order.
    const QStringList& Listed() const { return m_listed; }

    // Probes the named port (one of Listed(), or any name or path), with the names of the latest listing, and keeps
    // what it saw.
    TPortSighting Probe(const QString& name);

    // Ends the pass: the hint for what it saw of the ports it could not use. The system's signs are asked for only
    // when the choice needs them (the running system's, or signs()).
    THint EndPass();
    THint EndPass(const std::function<PortDiagnosis::TSystemSigns()>& signs);

    // Every port the latest listing saw (those that opened, probed or not, and those that did not open) and every
    // port probed since, in COM order, then the others in the order probed.
    QList<TPortSighting> Sightings() const;
    // What the system tells about the device a name of the latest listing leads to, read now.
    TPortInfo Info(const QString& name) const;

    // What the names meant at the latest listing.
    const TPortNames& Names() const { return m_snapshot; }

    // The folders in which a new entry may change what COM1 to COM99 mean: the system's device folder and the ports
    // folder. Watching them tells an adapter plugged in or pulled out at once.
    QStringList Folders() const;
    // Whether the ports a listing would find now differ from those of the latest listing by their device files (an
    // adapter plugged in or pulled out, a link made or removed); other changes in those folders do not count.
    bool ListingChanged() const;

private:
    TPortSighting sighting(const QString& name, const QString& device) const;
    QStringList portsFolderEntries() const;

    TPortNames m_names;    // as the system is now, whenever asked
    TPortNames m_snapshot; // as it was at the latest listing
    TOpenUploads m_uploads;
    QObject* m_owner;
    std::function<void(TComPort*)> m_inUse;
    TPassNotes m_notes;
    QStringList m_listed;
    QStringList m_portsFolder;           // the ports folder's entries at the latest listing
    QMap<QString, TPortSighting> m_seen; // by name, since the latest listing
    QStringList m_order;                 // names probed that the listing did not find, in the order probed
};
