/*
 * Formats the command line's progress. TRateMeter turns samples of (time, bytes sent) into a pace
 * over a sliding window. The Progress functions build durations, seconds, counts and one line per
 * device from that pace. DeviceLine uses the measured pace when there is one and the line's
 * nominal pace otherwise.
 */
#include "cli/Progress.h"

#include "base/Text.h"
#include "cli/CliTexts.h"

#include <cmath>

using CliTexts::TCliText;

void TRateMeter::Add(qint64 ms, qint64 bytes)
{
    // The first sample with bytes fixes the start, and samples within the settle time after it are
    // dropped: with the first byte at 200 ms and settleMs 1000, nothing before 1200 ms counts.
    if (bytes > 0 && m_firstByteMs < 0)
        m_firstByteMs = ms;
    if (m_firstByteMs < 0 || ms < m_firstByteMs + m_settleMs)
        return;
    // With a 5000 ms window and samples at 1200, 2000 and 7000, adding 7500 removes 1200, because
    // 2000 lies at or before 2500; the span then runs from 2000 to 7500.
    m_samples.append({ms, bytes});
    // Keep one sample at or before the window's start, so that the span covers the whole window.
    while (m_samples.size() > 2 && m_samples.at(1).first <= ms - m_windowMs)
        m_samples.removeFirst();
}

double TRateMeter::BytesPerSecond() const
{
    if (m_samples.size() < 2)
        return 0;
    const auto& [firstMs, firstBytes] = m_samples.first();
    const auto& [lastMs, lastBytes] = m_samples.last();
    // A span under half a second gives 0, so a few early samples cannot produce a wild pace.
    if (lastMs - firstMs < 500)
        return 0;
    // For example, 57600 more bytes over 5000 ms gives 11520 B/s.
    return double(lastBytes - firstBytes) * 1000.0 / double(lastMs - firstMs);
}

namespace Progress {

QString Duration(qint64 seconds)
{
    // Negative seconds are shown as 0:00.
    seconds = qMax<qint64>(0, seconds);
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    // For example, 3723 seconds gives "1:02:03", and 75 seconds gives "1:15".
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString Seconds(int language, double seconds)
{
    return CliTexts::Text(language, TCliText::Seconds, {TText::Number(seconds, 1).In(language)});
}

QString Count(qint64 count)
{
    // Plain digits: a script may read them.
    return QString::number(count);
}

QString DeviceLine(int language, const TDeviceState& state, double bytesPerSecond, int portWidth)
{
    QStringList parts{state.Port.leftJustified(portWidth)};
    if (!state.HasStage) {
        parts << CliTexts::Text(language, TCliText::Waiting);
        return parts.join(QStringLiteral("  "));
    }
    parts << state.StageText;
    if (state.Stage == Languages::Stage::Sending) {
        // FilesSent counts finished files, so the file being sent is FilesSent + 1, capped at
        // FileCount: "3 of 3" rather than "4 of 3" once all are sent.
        const int entry = qMin(state.FilesSent + 1, state.FileCount);
        parts << CliTexts::Text(language, TCliText::FileOf, {QString::number(entry), QString::number(state.FileCount)});
        if (!state.Percent.isEmpty())
            parts << state.Percent;
        if (bytesPerSecond > 0)
            parts << QStringLiteral("%1 B/s").arg(Count(qint64(std::llround(bytesPerSecond))));
        const double pace = bytesPerSecond > 0 ? bytesPerSecond : LineBytesPerSecond;
        const qint64 left = qMax<qint64>(0, state.PayloadTotal - state.PayloadSent);
        // The time left is rounded up: 11521 bytes left at 11520 B/s shows 0:02, so 0:00 appears
        // only when nothing remains.
        parts << CliTexts::Text(language, TCliText::TimeLeft, {Duration(qint64(std::ceil(double(left) / pace)))});
    }
    return parts.join(QStringLiteral("  "));
}

} // namespace Progress
