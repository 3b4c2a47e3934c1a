#pragma once

#include "serial/PortDiagnosis.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

class TComPort;
class TOpenUploads;

// Port enumeration and the device probe, on a port object the caller owns; the window only does the widget work.
namespace Detection {

inline constexpr int FirstPortNumber = 1;
inline constexpr int LastPortNumber = 99;

struct TPortScan
{
    QStringList Found;            // the names that opened, in ascending order of number
    QList<TPortTrouble> Troubles; // the names that lead to a device but did not open, and why
    std::exception_ptr Error;     // a failure other than the port layer's, which ended the scan early
};

// Tries COM1 to COM99 in turn on the one object: Port and BaudRate (115200) are set, the port is opened and, if
// it reports Connected, listed; then it is closed. A port that cannot be opened (EComPort) is not listed, without
// a message; why it did not open is kept in Troubles, unless the name leads to no device at all. No byte is
// written or read, and no lock file written. Any other exception ends the scan and is returned with the names found
// so far.
TPortScan ScanPorts(TComPort& port);

// How a port answered under the rule for the Tonalix, which speaks only when asked: the line is quiet before the
// first probe; each probe (0x56) is answered within its window, by a reply whose first byte is 0x37; and the line
// is quiet again after each answer's window. The first fault decides.
enum class TAnswer
{
    Tonalix, // every probe answered so, and nothing else arrived
    Silent,  // a probe got no answer in its window
    Other,   // a probe's answer did not start with 0x37
    Talks    // bytes came when nothing was asked: before a probe or after an answer's window
};

struct TExchange
{
    TAnswer Answer = TAnswer::Silent;
    QByteArray Reply;      // the answer in the last window looked at (the one that failed, when one did)
    QByteArray Unprompted; // Talks: what came unasked
    bool IsTonalix() const { return Answer == TAnswer::Tonalix; }
};

// The exchange on a port that is open already, in either mode: what has arrived before it is dropped; the line
// must then stay quiet for Protocol::ProbeQuietMs; then, probes times: 0x56 is written (one byte, one write), the
// answer read once Protocol::ProbeAnswerWindowMs later (up to 1024 bytes), and the line must stay quiet for
// Protocol::ProbeQuietMs after it. The window processes its events during every wait. Raises what the port raises.
TExchange Exchange(TComPort& port, int probes);

struct TProbe
{
    bool Found = false;
    TPortTrouble Trouble; // when not found: why (NoTonalix for a port that opened); Port empty for no name
    TExchange Exchange;   // how the port answered, when it opened
    QString Identity;     // when found: its /dev/serial/by-id name, else the device file the name led to
};

// The line shown when the Tonalix answered on a port: the same in both languages.
QString DetectedText(const QString& port);

// Bytes a port sent, as the messages show them: the first 16 in hexadecimal ("31 37"), then "…" when there were
// more.
QString ReplyText(const QByteArray& reply);

// One probe of the named port: opens it in plain mode at 115200 baud and makes the exchange with one probe. The port
// is left open for the caller to close. Every failure counts as "no device", with the reason kept. A device on which
// an upload was cut off (uploads) first gets the zero bytes that close it, so that it takes the probe as a probe.
TProbe Probe(TComPort& port, const QString& name, const TOpenUploads* uploads = nullptr);

} // namespace Detection
