#pragma once

#include <QString>
#include <QtGlobal>

// How long the line still needs for the rest of an upload, from the bytes it has left and the line's measured
// rate. The bytes handed to the port are all that can be seen: the system takes a burst of them ahead of the line
// (a serial driver's buffer, about 20 KB on a pseudo-terminal) and hands room back in bursts, so what was handed
// over runs ahead of the line by a queue that cannot be read. The line itself does not stop while that queue
// holds bytes, so once the rate is known the upload ends at the send's start plus every byte over the rate, or,
// when the line ran dry meanwhile, at the bytes not yet handed over over the rate from now, whichever is later.
//
// The rate is the slope of the bytes handed over against the time (least squares over samples taken at even
// times, from a second after the first byte on, when the queue has filled, until the last byte has been handed
// over); until eight seconds of samples have been seen, the line's own rate.
class TTimeLeft
{
public:
    // The 115200-baud line: 10 bits a character.
    static constexpr double LineBytesPerSecond = 11520.0;
    // The bytes on the line from the first data command to the final zero byte for payloads of this many bytes
    // in all: a data command and a zero byte each, and the final zero byte.
    static qint64 LineBytes(qint64 payloadBytes, int payloads) { return payloadBytes + 2 * qint64(payloads) + 1; }

    // lineBytesPerSecond: the line's own rate, used until one has been measured.
    explicit TTimeLeft(double lineBytesPerSecond = LineBytesPerSecond);

    // The send begins, its first byte is handed over now: total bytes are to go (every data command, payload and
    // zero byte of the list).
    void Start(qint64 nowMs, qint64 total);
    // At nowMs, handed bytes of the total have been handed to the port. Called at even times.
    void Sample(qint64 nowMs, qint64 handed);

    bool Started() const { return m_startMs >= 0; }
    // The rate the estimate uses, bytes per second.
    double Rate() const;
    // Seconds until the last byte has crossed the line, to the nearest second; 0 before Start.
    qint64 SecondsLeft(qint64 nowMs) const;

private:
    double m_lineRate;
    qint64 m_startMs = -1;
    qint64 m_total = 0;
    qint64 m_handed = 0;
    qint64 m_firstByteMs = -1;
    // Sums of the least-squares fit of handed bytes against time, times in seconds from the first sample.
    qint64 m_fitStartMs = -1;
    double m_n = 0, m_t = 0, m_b = 0, m_tt = 0, m_tb = 0;
    double m_lastT = 0;
};

namespace TimeLeft {

// "0:07", "12:34", "1:02:03".
QString ClockText(qint64 seconds);
// The seconds the line takes for an upload of files that play this long in all (44100 samples a second, each a
// byte): the erase command, a data command, the samples and a zero byte for each file, the final zero byte.
qint64 ListLineSeconds(double soundSeconds, int files);

} // namespace TimeLeft
