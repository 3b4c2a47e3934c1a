#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TCancelToken;

// "Even out the volume": each clip of a list brought up to use the 8-bit range before the 8-bit step, and the
// clips of the list brought to one loudness, with ffmpeg's own filters. A measurement pass (ebur128: integrated
// loudness after BS.1770 and the true peak, on the clip as mono 44100 Hz) for the whole list first, a few files
// per ffmpeg run; then each clip's conversion with its gain (volume). How the gains were chosen, and what was
// measured to choose them, is told in the README ("Even out the volume").
namespace Loudness {

// No clip is lifted above this true peak (dBTP), and a clip whose true peak lies above full scale is brought down
// to full scale; between the two a clip keeps its peak level.
inline constexpr double PeakCeilingDb = -1.0;
// The list's common loudness is never set below this (LUFS, the broadcasters' programme loudness): a clip whose
// peaks stand far above its body (a bang in a quiet recording) does not drag every other clip down with it.
inline constexpr double LoudnessFloorLufs = -23.0;
// What BS.1770's absolute gate leaves of a silent clip (LUFS), and a peak (dBFS) at or below which a clip counts
// as silent: neither is lifted.
inline constexpr double SilenceLufs = -70.0;
// Files measured by one ffmpeg run: each one's summary is read from the end of its error output, which
// ExecAndWait keeps only the last few KB of.
inline constexpr int FilesPerRun = 8;

// One clip's levels as the measurement pass found them.
struct TLevels
{
    double IntegratedLufs = SilenceLufs; // -70 when nothing passed the gate (silence, or shorter than 0.4 s)
    double TruePeakDb = -1e9;            // -infinity for digital silence: a very low number
};

// The clip's sound as the measurement and the conversion both see it: the first audio stream, mixed down to one
// channel at 44100 Hz, as the encoder's own output options would make it.
QString MonoChain();

// The measurement run of these files: their first audio streams through MonoChain and ebur128 (true peak on),
// into nothing; every file's summary on the error output, at the end of it, named after its place in the run.
QStringList MeasureArguments(const QStringList& sources);
// The summaries of one measurement run of count files, in the run's order; nullopt for a file whose summary is not
// there (the run failed before it, or the output was cut).
QList<std::optional<TLevels>> ParseSummaries(const QByteArray& errorOutput, int count);

// The gain of each clip in dB, for the list as a whole (nullopt: not measured, no gain):
// - its peak gain: lifted so that its true peak reaches PeakCeilingDb, left alone with a true peak between that
//   and full scale, brought down to full scale above it;
// - the list's loudness: the quietest that any clip reaches with its peak gain, but not below LoudnessFloorLufs;
// - each clip at that loudness, never louder than its peak gain allows (no clip is limited or clipped); a clip
//   that cannot reach it keeps its peak gain;
// - a silent clip, and one too short to have a loudness (under 0.4 s), gets its peak gain only (silence none).
QList<double> Gains(const QList<std::optional<TLevels>>& levels);

// The encoder's filters for a clip with this gain: MonoChain, then the gain, in floating point (so that the 8-bit
// step rounds; see the README's measurements).
QString FilterChain(double gainDb);

// What the measurement of a list found.
struct TMeasurement
{
    QList<std::optional<TLevels>> Levels; // per file; nullopt where it could not be measured
    QStringList Said;                     // per file: the encoder's last line of error output when it was not
    bool Cancelled = false;
};

// Measures the files with the encoder, FilesPerRun at a time; a run that does not give every file's summary is
// done again a file at a time, so that a file that cannot be measured does not take the others with it. around
// is called before (true) and after (false) each run, with the list positions it covers.
TMeasurement Measure(const QString& encoder, const QStringList& sources, const TCancelToken* cancel,
                     const std::function<void(int first, int count, bool running)>& around = {});

} // namespace Loudness
