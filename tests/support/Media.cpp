/*
 * Helpers for audio tests: hex byte strings, file reading and writing, a hand-built WAV writer,
 * and wrappers around the encoder, sox and espeak-ng. RunEncoder and run both start a process and
 * wait up to a minute. They report success only on a normal exit with code 0. ExpectedPayload and
 * SourceSamples decode a media file through the encoder into raw mono 44100 Hz samples.
 * ExpectedPayload then applies PayloadOf, turning zero bytes into ones. LoudnessOf reads the
 * encoder's ebur128 report from standard error.
 */
#include "tests/support/Media.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

QByteArray Hex(const char* text)
{
    // Spaces are dropped before decoding: "43 44 00" becomes "434400", three bytes.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot be read)");
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // The folder is made first, and the result is true only when every byte was written.
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(bytes) == bytes.size();
}

bool WriteWav(const QString& path, const QByteArray& samples)
{
    QByteArray wav;
    // Each field is written little-endian: u32(0x12345678) appends 78 56 34 12.
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav.append(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](quint16 v) {
        wav.append(char(v & 0xFF));
        wav.append(char(v >> 8));
    };
    wav += "RIFF";
    // The RIFF size counts everything after its own eight bytes: 36 header bytes plus the data.
    // For 1000 samples that is 1036, in a 1044-byte file.
    u32(36 + quint32(samples.size()));
    wav += "WAVEfmt ";
    u32(16);
    u16(1);     // PCM
    u16(1);     // mono
    u32(44100); // samples per second
    // One channel times one byte per sample gives a byte rate equal to the sample rate.
    u32(44100); // bytes per second
    u16(1);     // bytes per sample
    u16(8);     // bits per sample
    wav += "data";
    u32(quint32(samples.size()));
    wav += samples;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

QString EncoderProgram()
{
    const QString elsewhere = qEnvironmentVariable("RAVELON_TEST_CODER");
    return elsewhere.isEmpty() ? QStringLiteral(RAVELON_CODER) : elsewhere;
}

bool RunEncoder(const QStringList& args, QByteArray* out)
{
    QProcess p;
    // The quiet options go before the caller's arguments so they apply to the whole run.
    p.start(EncoderProgram(), QStringList{"-nostdin", "-hide_banner", "-loglevel", "error"} + args);
    if (!p.waitForFinished(60000))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    // out is filled even when the encoder failed; only the return value tells success.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray PayloadOf(const QByteArray& samples)
{
    QByteArray payload = samples;
    // For example 00 80 00 becomes 01 80 01.
    payload.replace('\0', '\1');
    return payload;
}

QByteArray ExpectedPayload(const QString& media)
{
    QByteArray raw;
    if (!RunEncoder({"-i", media, "-vn", "-f", "u8", "-acodec", "pcm_u8", "-ar", "44100", "-ac", "1", "-"}, &raw))
        return {};
    return PayloadOf(raw);
}

namespace {

// Like RunEncoder but without the quiet options, and it can also capture standard error.
bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr, QByteArray* err = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    if (err)
        *err = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

bool MakeSound(const QString& path, TSound sound, double peakDb, double seconds)
{
    // -R: the same noise every time; -D: no dither, so that the level is exactly the one asked for.
    const QStringList output{"-b", "16", "-c", "1", path};
    const QStringList level{"gain", "-n", QString::number(peakDb, 'f', 2)};
    const QString length = QString::number(seconds, 'f', 3);
    switch (sound) {
    case TSound::Speech: {
        // The temporary folder, with the spoken file, is deleted when this case returns, after sox
        // has read it.
        QTemporaryDir dir;
        const QString spoken = dir.filePath("spoken.wav");
        return dir.isValid() &&
               run("espeak-ng", {"-w", spoken,
                                 "The quick brown fox jumps over the lazy dog. Ravelon loads sound "
                                 "clips into the Tonalix over a slow serial line."}) &&
               run("sox", QStringList{"-R", "-D", spoken} + output + QStringList{"rate", "44100"} + level);
    }
    case TSound::Chord:
        // Three sines mixed, faded in over 0.1 s and out over the last 0.5 s. gain -n then scales
        // the peak to peakDb.
        return run("sox", QStringList{"-R", "-D", "-n", "-r", "44100"} + output +
                              QStringList{"synth", length, "sine", "220", "sine", "277", "sine", "330", "fade", "0.1",
                                          length, "0.5"} +
                              level);
    case TSound::PinkNoise:
        return run("sox", QStringList{"-R", "-D", "-n", "-r", "44100"} + output +
                              QStringList{"synth", length, "pinknoise"} + level);
    }
    // Reached only for a value outside the enum's three cases.
    return false;
}

std::vector<double> SourceSamples(const QString& media)
{
    QByteArray raw;
    if (!RunEncoder({"-i", media, "-vn", "-f", "s16le", "-acodec", "pcm_s16le", "-ar", "44100", "-ac", "1", "-"}, &raw))
        return {};
    // Two bytes per sample; integer division drops an odd trailing byte.
    std::vector<double> samples(raw.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto lo = quint8(raw.at(qsizetype(2 * i)));
        const auto hi = quint8(raw.at(qsizetype(2 * i + 1)));
        // Little-endian signed 16-bit: bytes 00 80 give -32768, which is -1.0, and FF 7F give
        // 32767, just under 1.0.
        samples[i] = double(qint16(quint16(lo | hi << 8))) / 32768.0;
    }
    return samples;
}

double LoudnessOf(const QString& media)
{
    QByteArray err;
    // With "-f null" the output is thrown away; only the report on standard error is used.
    if (!run(
            EncoderProgram(),
            {"-nostdin", "-hide_banner", "-nostats", "-i", media, "-af", "ebur128=framelog=verbose", "-f", "null", "-"},
            nullptr, &err))
        return std::numeric_limits<double>::quiet_NaN();
    // The summary of the filter graph that ran comes last.
    static const QRegularExpression integrated(QStringLiteral("I:\\s+(-?[0-9.]+) LUFS"));
    double found = std::numeric_limits<double>::quiet_NaN();
    auto matches = integrated.globalMatch(QString::fromUtf8(err));
    // Each match overwrites found, so the last one is returned, or NaN when none matched.
    while (matches.hasNext())
        found = matches.next().captured(1).toDouble();
    return found;
}
