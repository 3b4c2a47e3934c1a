#pragma once

#include "cli/DeviceView.h"

#include <QList>
#include <QString>

#include <utility>

// The bytes per second of a delivery over the last few seconds, from samples of its bytes taken as time goes. The
// first second after the first byte does not count: the system takes a burst of bytes ahead of the line at once
// (a serial driver's buffer, about 20 KB on a pseudo-terminal), which says nothing of the line's pace.
class TRateMeter
{
public:
    explicit TRateMeter(qint64 windowMs = 5000, qint64 settleMs = 1000) : m_windowMs(windowMs), m_settleMs(settleMs) {}
    void Add(qint64 ms, qint64 bytes);
    // 0 until samples half a second apart have been seen after the first second.
    double BytesPerSecond() const;

private:
    qint64 m_windowMs;
    qint64 m_settleMs;
    qint64 m_firstByteMs = -1;
    QList<std::pair<qint64, qint64>> m_samples; // (ms, bytes), oldest first
};

namespace Progress {

// The pace of the 115200-baud line: 10 bits per character.
inline constexpr double LineBytesPerSecond = 11520.0;
// Without a terminal, where the preparation and the deliveries stand is repeated this often.
inline constexpr int PlainLineIntervalMs = 20000;

// "0:07", "12:34", "1:02:03".
QString Duration(qint64 seconds);
// Seconds with one decimal, in the language's form ("12.3 s", "12,3 mp").
QString Seconds(int language, double seconds);
// A count of bytes, plain digits in either language ("1234567"), so that a script can read it.
QString Count(qint64 count);

// One line of a delivery in progress: its port, its stage, and while sending the entry (i of n), the payload's
// percentage, the bytes per second and the time left for the rest of the list (at the measured pace, or the
// line's when none has been measured yet). portWidth pads the port names into a column.
QString DeviceLine(int language, const TDeviceState& state, double bytesPerSecond, int portWidth);

} // namespace Progress
