#include "upload/TimeLeft.h"

#include <algorithm>
#include <cmath>

namespace {

// The queue fills in the first moment of the send; what comes after it is the line's pace.
constexpr qint64 SettleMs = 1000;
// Room comes back in bursts (20 KB every 1.7 s on a pseudo-terminal): a fit over a few of them is off by the
// square of a burst's time over the fit's, some 5 % over eight seconds and less from then on.
constexpr double FitSeconds = 8.0;

} // namespace

TTimeLeft::TTimeLeft(double lineBytesPerSecond) : m_lineRate(lineBytesPerSecond) {}

void TTimeLeft::Start(qint64 nowMs, qint64 total)
{
    *this = TTimeLeft(m_lineRate);
    m_startMs = nowMs;
    m_total = total;
}

void TTimeLeft::Sample(qint64 nowMs, qint64 handed)
{
    if (!Started())
        return;
    m_handed = handed;
    if (handed > 0 && m_firstByteMs < 0)
        m_firstByteMs = nowMs;
    // Once every byte has been handed over, the host's pace says nothing more of the line's.
    if (m_firstByteMs < 0 || nowMs < m_firstByteMs + SettleMs || handed >= m_total)
        return;
    if (m_fitStartMs < 0)
        m_fitStartMs = nowMs;
    const double t = double(nowMs - m_fitStartMs) / 1000.0;
    const double b = double(handed);
    m_n += 1;
    m_t += t;
    m_b += b;
    m_tt += t * t;
    m_tb += t * b;
    m_lastT = t;
}

double TTimeLeft::Rate() const
{
    if (m_n < 3 || m_lastT < FitSeconds)
        return m_lineRate;
    const double denominator = m_n * m_tt - m_t * m_t;
    const double slope = denominator > 0 ? (m_n * m_tb - m_t * m_b) / denominator : 0;
    return slope > 0 ? slope : m_lineRate;
}

qint64 TTimeLeft::SecondsLeft(qint64 nowMs) const
{
    if (!Started())
        return 0;
    const double rate = Rate();
    const double notHanded = double(std::max<qint64>(0, m_total - m_handed)) / rate;
    // From the start on, the line has carried rate bytes a second: the first byte is handed over at once.
    const double sinceStart = double(nowMs - m_startMs) / 1000.0;
    const double lineDone = double(m_total) / rate - sinceStart;
    return std::llround(std::max({notHanded, lineDone, 0.0}));
}

namespace TimeLeft {

QString ClockText(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

qint64 ListLineSeconds(double soundSeconds, int files)
{
    const qint64 samples = std::llround(std::max(0.0, soundSeconds) * 44100.0);
    const qint64 bytes = 1 + TTimeLeft::LineBytes(samples, files);
    return qint64(std::ceil(double(bytes) / TTimeLeft::LineBytesPerSecond));
}

} // namespace TimeLeft
