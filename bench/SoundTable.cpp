/*
 * Makes five test recordings of known sound and peak level, turns each into 8-bit samples in
 * several ways, and prints a Markdown table comparing the results with their 16-bit sources. Run
 * first makes the recordings, reads their samples, and measures their levels in one pass. Then,
 * for each TWay, it asks for one filter string per clip and converts through the encoder with
 * eightBit. It scores each result with the SoundMeasure functions and with loudness. All scratch
 * files live in one temporary folder that Run owns.
 */
#include "bench/SoundTable.h"

#include "audio/Loudness.h"
#include "tests/support/Media.h"
#include "tests/support/SoundMeasure.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

// How "Even out the volume" was chosen: each way of preparing the 8-bit clips, on recordings of known levels,
// measured against their 16-bit sources. The README's table is this one's output.
namespace SoundTable {

namespace {

// One recording: the WAV file, its samples, and its measured levels. Levels are filled in only
// after Loudness::Measure, before any way reads them.
struct TClip
{
    QString Path;
    std::vector<double> Source; // the 16-bit samples
    Loudness::TLevels Levels;
};

// The encoder's 8-bit samples of a clip through filters (none: as the conversion always made them).
std::vector<double> eightBit(const QString& path, const QString& filters)
{
    // The output is raw unsigned 8-bit mono at 44100 Hz written to the standard output ("-"), so
    // raw holds the bytes directly.
    QStringList args{"-i", path, "-vn"};
    if (!filters.isEmpty())
        args << "-af" << filters;
    args << "-f"
         << "u8"
         << "-acodec"
         << "pcm_u8"
         << "-ar"
         << "44100"
         << "-ac"
         << "1"
         << "-";
    QByteArray raw;
    // An empty vector stands for an encoder failure.
    if (!RunEncoder(args, &raw))
        return {};
    return SoundMeasure::FromU8(std::vector<std::uint8_t>(raw.begin(), raw.end()));
}

// The loudness of 8-bit samples, as the encoder's ebur128 measures it.
double loudness(const std::vector<double>& samples, const QString& scratch)
{
    QByteArray raw;
    raw.reserve(qsizetype(samples.size()));
    for (const double x : samples)
        raw.append(char(std::lround(x * 128 + 128)));
    // Every call writes the same file, which is fine only because the measurements run one after
    // another.
    const QString path = scratch + QStringLiteral("/measure.u8");
    QFile file(path);
    // NaN marks a file that could not be written; it also results when no integrated figure is
    // found below.
    if (!file.open(QIODevice::WriteOnly) || file.write(raw) != raw.size())
        return NAN;
    file.close();
    QProcess p;
    p.start(EncoderProgram(), {"-nostdin", "-hide_banner", "-nostats", "-f", "u8", "-ar", "44100", "-ac", "1", "-i",
                               path, "-af", "ebur128=framelog=verbose", "-f", "null", "-"});
    p.waitForFinished(60000);
    static const QRegularExpression integrated(QStringLiteral("I:\\s+(-?[0-9.]+) LUFS"));
    double found = NAN;
    auto matches = integrated.globalMatch(QString::fromUtf8(p.readAllStandardError()));
    // With framelog=verbose the filter prints an "I:" figure for every frame as well as the
    // summary. Keeping the last match leaves the final figure.
    while (matches.hasNext())
        found = matches.next().captured(1).toDouble();
    return found;
}

// loudnorm's own measurement of a clip, for its second pass.
QString loudnormMeasured(const QString& path)
{
    QProcess p;
    p.start(EncoderProgram(),
            {"-nostdin", "-hide_banner", "-nostats", "-i", path, "-af",
             Loudness::MonoChain() + ",loudnorm=I=-16:TP=-1:LRA=20:print_format=json", "-f", "null", "-"});
    p.waitForFinished(60000);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // Pulls one "key" : "value" pair out of the JSON on standard error; an absent key gives an
    // empty string.
    const auto value = [&](const char* key) {
        const QRegularExpression re(QStringLiteral("\"%1\" : \"([^\"]+)\"").arg(QLatin1String(key)));
        return re.match(err).captured(1);
    };
    return QStringLiteral("measured_I=%1:measured_TP=%2:measured_LRA=%3:measured_thresh=%4")
        .arg(value("input_i"), value("input_tp"), value("input_lra"), value("input_thresh"));
}

// One way of making the clips of a list: the filters for each clip.
struct TWay
{
    const char* Name;
    // Returns one filter string per clip, in the list's order. An empty string makes eightBit pass
    // no -af.
    std::function<QStringList(const QList<TClip>&)> Filters;
};

// Appends a resampler with the given dither method, e.g. ("", "triangular") gives
// "aresample=44100:dither_method=triangular".
QString dithered(const QString& filters, const char* method)
{
    const QString tail = QStringLiteral("aresample=44100:dither_method=%1").arg(QLatin1String(method));
    return filters.isEmpty() ? tail : filters + QLatin1Char(',') + tail;
}

QStringList chosen(const QList<TClip>& clips)
{
    // Loudness::Gains takes optional levels and returns one gain per clip, in order; each gain
    // becomes that clip's filter chain.
    QList<std::optional<Loudness::TLevels>> levels;
    for (const TClip& c : clips)
        levels << c.Levels;
    QStringList filters;
    for (const double gain : Loudness::Gains(levels))
        filters << Loudness::FilterChain(gain);
    return filters;
}

} // namespace

int Run()
{
    // Holds the WAV files and measure.u8; everything in it goes away when Run returns.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    struct TRecording
    {
        const char* Name;
        TSound Sound;
        double Peak;
    };
    // The third value is the peak in dBFS handed to MakeSound.
    const QList<TRecording> recordings{{"speech-30", TSound::Speech, -30},
                                       {"speech-full", TSound::Speech, 0},
                                       {"chord-6", TSound::Chord, -6},
                                       {"noise-20", TSound::PinkNoise, -20},
                                       {"speech-40", TSound::Speech, -40}};
    std::map<QString, TClip> clips;
    QStringList all;
    for (const TRecording& recording : recordings) {
        TClip clip;
        clip.Path = dir.filePath(QLatin1String(recording.Name) + QStringLiteral(".wav"));
        if (!MakeSound(clip.Path, recording.Sound, recording.Peak)) {
            std::fprintf(stderr, "sound: cannot make %s (sox and espeak-ng are needed)\n", recording.Name);
            return 1;
        }
        clip.Source = SourceSamples(clip.Path);
        // Keyed by name so the lists below can be put together in any grouping.
        clips[QLatin1String(recording.Name)] = clip;
        all << clip.Path;
    }
    // Measured in one call for all five; Levels follows the order of all, which is the order of
    // recordings.
    const Loudness::TMeasurement measured = Loudness::Measure(EncoderProgram(), all, nullptr);
    for (qsizetype i = 0; i < recordings.size(); ++i) {
        if (!measured.Levels.at(i)) {
            std::fprintf(stderr, "sound: cannot measure %s\n", recordings.at(i).Name);
            return 1;
        }
        clips[QLatin1String(recordings.at(i).Name)].Levels = *measured.Levels.at(i);
    }

    const QList<TWay> ways{
        {"as designed (box off)", [](const QList<TClip>& c) { return QStringList(c.size(), QString()); }},
        {"peak to -1 dBTP, each clip alone",
         [](const QList<TClip>& c) {
             QStringList f;
             for (const TClip& clip : c)
                 f << Loudness::FilterChain(Loudness::Gains({clip.Levels}).first());
             return f;
         }},
        {"chosen: peak gain, the list at its quietest clip's loudness", chosen},
        {"chosen + TPDF dither",
         [](const QList<TClip>& c) {
             QStringList f = chosen(c);
             for (QString& s : f)
                 s = dithered(s, "triangular");
             return f;
         }},
        {"chosen + high-pass TPDF dither",
         [](const QList<TClip>& c) {
             QStringList f = chosen(c);
             for (QString& s : f)
                 s = dithered(s, "triangular_hp");
             return f;
         }},
        {"chosen + Shibata noise shaping",
         [](const QList<TClip>& c) {
             QStringList f = chosen(c);
             for (QString& s : f)
                 s = dithered(s, "shibata");
             return f;
         }},
        {"chosen + Lipshitz noise shaping",
         [](const QList<TClip>& c) {
             QStringList f = chosen(c);
             for (QString& s : f)
                 s = dithered(s, "lipshitz");
             return f;
         }},
        {"list at its loudest clip's loudness, alimiter at -1 dBFS",
         [](const QList<TClip>& c) {
             // The loudest integrated loudness any clip reaches after its own peak gain. Each clip
             // is then raised to it from its unshifted loudness: with loudest -14 and a clip at
             // -30 LUFS, volume=16.00dB. The limiter holds the result at 0.891 of full scale.
             double loudest = -1e9;
             for (const TClip& clip : c) {
                 const double gain = Loudness::Gains({clip.Levels}).first();
                 loudest = std::max(loudest, clip.Levels.IntegratedLufs + gain);
             }
             QStringList f;
             for (const TClip& clip : c) {
                 f << QStringLiteral("%1,volume=%2dB,alimiter=limit=0.891:level=0:latency=1")
                          .arg(Loudness::MonoChain())
                          .arg(loudest - clip.Levels.IntegratedLufs, 0, 'f', 2);
             }
             return f;
         }},
        {"loudnorm two-pass, -16 LUFS, -1 dBTP",
         [](const QList<TClip>& c) {
             QStringList f;
             for (const TClip& clip : c) {
                 // The second pass feeds the first pass's measurements back, and linear=true asks
                 // for one gain for the whole clip.
                 f << Loudness::MonoChain() + QStringLiteral(",loudnorm=I=-16:TP=-1:LRA=20:linear=true:") +
                          loudnormMeasured(clip.Path) + QStringLiteral(",aresample=44100");
             }
             return f;
         }},
    };

    const auto list = [&](std::initializer_list<const char*> names) {
        QList<TClip> l;
        for (const char* n : names)
            l << clips[QLatin1String(n)];
        return l;
    };
    std::printf("| way | quiet speech (-30 dBFS): SNR / A-weighted | full-scale speech: level change / SNR | mixed "
                "list (-6, -20, -40 dBFS): loudness spread / lowest SNR / lowest A-weighted |\n");
    std::printf("|---|---|---|---|\n");
    for (const TWay& way : ways) {
        // Writes the loudness spread and the lowest plain and A-weighted SNR over the list.
        // change, when given, is taken from the last clip's gain, which for a one-clip list is its
        // only clip.
        const auto measure = [&](const QList<TClip>& l, double* spread, double* lowest, double* lowestWeighted,
                                 double* change) {
            const QStringList filters = way.Filters(l);
            QList<double> lufs;
            *lowest = *lowestWeighted = 1e9;
            for (qsizetype i = 0; i < l.size(); ++i) {
                const std::vector<double> out = eightBit(l.at(i).Path, filters.at(i));
                double gain = 0;
                *lowest = std::min(*lowest, SoundMeasure::SnrDb(l.at(i).Source, out, &gain));
                *lowestWeighted = std::min(*lowestWeighted, SoundMeasure::WeightedSnrDb(l.at(i).Source, out));
                if (change)
                    *change = 20 * std::log10(std::abs(gain));
                lufs << loudness(out, dir.path());
            }
            *spread = *std::max_element(lufs.begin(), lufs.end()) - *std::min_element(lufs.begin(), lufs.end());
        };
        double spread, snr, weighted, change, fullSnr, fullWeighted, mixSnr, mixWeighted;
        measure(list({"speech-30"}), &spread, &snr, &weighted, nullptr);
        measure(list({"speech-full"}), &spread, &fullSnr, &fullWeighted, &change);
        measure(list({"chord-6", "noise-20", "speech-40"}), &spread, &mixSnr, &mixWeighted, nullptr);
        std::printf("| %s | %.1f / %.1f dB | %+.2f dB / %.1f dB | %.1f LU / %.1f / %.1f dB |\n", way.Name, snr,
                    weighted, change, fullSnr, spread, mixSnr, mixWeighted);
        // Flushed per row so that the table grows as each way finishes.
        std::fflush(stdout);
    }
    return 0;
}

} // namespace SoundTable
