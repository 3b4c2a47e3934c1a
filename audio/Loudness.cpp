#include "audio/Loudness.h"

#include "audio/Conversion.h"
#include "audio/F_Execute.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace Loudness {

namespace {

// ebur128 prints its numbers with one decimal, or "-inf" / "inf" / "nan".
double parseNumber(const QString& text)
{
    if (text.endsWith(QLatin1String("inf")))
        return text.startsWith(u'-') ? -1e9 : 1e9;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : -1e9;
}

// Lifted to the ceiling, kept between the ceiling and full scale, brought down to full scale above it.
double peakGain(double truePeakDb)
{
    if (truePeakDb < PeakCeilingDb)
        return PeakCeilingDb - truePeakDb;
    return truePeakDb > 0 ? -truePeakDb : 0.0;
}

bool silent(const TLevels& levels)
{
    return levels.TruePeakDb <= SilenceLufs;
}

bool hasLoudness(const TLevels& levels)
{
    return !silent(levels) && levels.IntegratedLufs > SilenceLufs;
}

} // namespace

QString MonoChain()
{
    return QStringLiteral("aformat=channel_layouts=mono,aresample=44100");
}

QStringList MeasureArguments(const QStringList& sources)
{
    // Info level: that is where ebur128 prints its summary. -nostats: no progress lines.
    QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
                          QStringLiteral("-loglevel"), QStringLiteral("info")};
    for (const QString& source : sources)
        arguments << QStringLiteral("-i") << Conversion::EncoderPathArgument(source);
    QStringList chains;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        // framelog=verbose: the summary only, not a line every 100 ms.
        chains << QStringLiteral("[%1:a:0]%2,ebur128@m%1=peak=true:framelog=verbose[m%1]").arg(i).arg(MonoChain());
    }
    arguments << QStringLiteral("-filter_complex") << chains.join(u';');
    for (qsizetype i = 0; i < sources.size(); ++i) {
        arguments << QStringLiteral("-map") << QStringLiteral("[m%1]").arg(i) << QStringLiteral("-f")
                  << QStringLiteral("null") << QStringLiteral("-");
    }
    return arguments;
}

QList<std::optional<TLevels>> ParseSummaries(const QByteArray& errorOutput, int count)
{
    static const QRegularExpression integrated(QStringLiteral("^\\s*I:\\s+(\\S+) LUFS"),
                                               QRegularExpression::MultilineOption);
    static const QRegularExpression peak(QStringLiteral("^\\s*Peak:\\s+(\\S+) dBFS"),
                                         QRegularExpression::MultilineOption);
    // ffmpeg.exe ends its lines with CR LF.
    const QString text = QString::fromUtf8(errorOutput).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QList<std::optional<TLevels>> levels(count);
    for (int i = 0; i < count; ++i) {
        // The summaries come last, after everything the run printed about its inputs (whose names may hold any
        // text): the last header of each counts.
        const QString header = QStringLiteral("\n[ebur128@m%1 @ ").arg(i);
        const qsizetype at = text.lastIndexOf(header);
        if (at < 0)
            continue;
        const qsizetype bodyStart = text.indexOf(u'\n', at + 1);
        if (bodyStart < 0 || !text.mid(at + 1, bodyStart - at - 1).endsWith(QLatin1String("] Summary:")))
            continue;
        qsizetype bodyEnd = text.indexOf(QStringLiteral("\n["), bodyStart);
        if (bodyEnd < 0)
            bodyEnd = text.size();
        const QString body = text.mid(bodyStart, bodyEnd - bodyStart);
        const QRegularExpressionMatch i1 = integrated.match(body);
        const QRegularExpressionMatch p1 = peak.match(body);
        if (!i1.hasMatch() || !p1.hasMatch())
            continue;
        TLevels found;
        found.IntegratedLufs = std::max(SilenceLufs, parseNumber(i1.captured(1)));
        found.TruePeakDb = parseNumber(p1.captured(1));
        levels[i] = found;
    }
    return levels;
}

QList<double> Gains(const QList<std::optional<TLevels>>& levels)
{
    // The quietest loudness any clip reaches with its peak gain.
    std::optional<double> quietest;
    for (const std::optional<TLevels>& l : levels) {
        if (l && hasLoudness(*l)) {
            const double reached = l->IntegratedLufs + peakGain(l->TruePeakDb);
            quietest = quietest ? std::min(*quietest, reached) : reached;
        }
    }
    const double target = std::max(LoudnessFloorLufs, quietest.value_or(LoudnessFloorLufs));

    QList<double> gains;
    for (const std::optional<TLevels>& l : levels) {
        if (!l || silent(*l))
            gains << 0.0;
        else if (!hasLoudness(*l))
            gains << peakGain(l->TruePeakDb);
        else
            gains << std::min(peakGain(l->TruePeakDb), target - l->IntegratedLufs);
    }
    return gains;
}

QString FilterChain(double gainDb)
{
    // The gain as volume reads it: two decimals, a point, whatever the locale. Even a gain of 0 dB goes through
    // volume, which works in floating point: ffmpeg then makes the 8-bit samples by rounding, where its own step
    // from 16 to 8 bits cuts the lower byte off (four times the noise power, 6 dB).
    const double gain = std::abs(gainDb) < 0.005 ? 0.0 : gainDb;
    return MonoChain() + QStringLiteral(",volume=%1dB").arg(gain, 0, 'f', 2);
}

TMeasurement Measure(const QString& encoder, const QStringList& sources, const TCancelToken* cancel,
                     const std::function<void(int first, int count, bool running)>& around)
{
    TMeasurement measurement;
    measurement.Levels.resize(sources.size());
    measurement.Said.resize(sources.size());

    // One run over sources[first, first + count); false when it was cancelled.
    const auto run = [&](int first, int count) {
        if (around)
            around(first, count, true);
        const TExecResult result = ExecAndWait(nullptr, encoder, MeasureArguments(sources.mid(first, count)), cancel);
        if (around)
            around(first, count, false);
        if (result.Cancelled) {
            measurement.Cancelled = true;
            return false;
        }
        const QList<std::optional<TLevels>> found =
            result.Succeeded() ? ParseSummaries(result.ErrorOutput, count) : QList<std::optional<TLevels>>(count);
        for (int i = 0; i < count; ++i) {
            measurement.Levels[first + i] = found.at(i);
            if (!found.at(i))
                measurement.Said[first + i] = result.Succeeded() ? QString() : result.LastErrorLine();
        }
        return true;
    };

    const int total = int(sources.size());
    for (int first = 0; first < total; first += FilesPerRun) {
        const int count = std::min(FilesPerRun, total - first);
        if (!run(first, count))
            return measurement;
        if (count == 1)
            continue;
        // A file that cannot be read fails the whole run: the others are measured again, each on its own.
        for (int i = first; i < first + count; ++i) {
            if (!measurement.Levels.at(i) && !run(i, 1))
                return measurement;
        }
    }
    return measurement;
}

} // namespace Loudness
