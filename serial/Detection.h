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

struct TProbe
{
    bool Found = false;
    TPortTrouble Trouble; // when not found: why (NoTonalix for a port that opened); Port empty for no name
    QByteArray Reply;     // what the port answered to the probe, when it opened (empty: nothing)
};

// The line shown when the Tonalix answered on a port: the same in both languages.
QString DetectedText(const QString& port);

// What a port answered to the probe, as the messages show it: its first 16 bytes in hexadecimal ("31 37"), then
// "…" when there were more.
QString ReplyText(const QByteArray& reply);

// One probe of the named port: opens it in plain mode at 115200 baud, writes 0x56 (one byte, one write), waits
// 50 ms with the window processing its events, reads once up to 1024 bytes, and finds the device when the first
// byte read is 0x37. The port is left open for the caller to close. Every failure counts as "no device", with
// the reason kept. A device on which an upload was cut off (uploads) first gets the zero bytes that close it, so
// that it takes the probe as a probe.
TProbe Probe(TComPort& port, const QString& name, const TOpenUploads* uploads = nullptr);

// The probe on a port that is open already, in either mode: what has arrived so far is dropped, then 0x56 is
// written and the answer read 50 ms later, up to tries times until one starts with 0x37. reply (when given) gets
// the last answer. Raises what the port raises.
bool AnswersAsDevice(TComPort& port, int tries, QByteArray* reply = nullptr);

} // namespace Detection
