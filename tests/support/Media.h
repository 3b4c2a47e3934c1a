#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// Byte strings spelled out in hexadecimal: Hex("43 44 00").
QByteArray Hex(const char* text);

// The content of the file at path, or "(cannot be read)" when it cannot be read: a missing file then differs from
// an empty one in a comparison.
QByteArray ReadFile(const QString& path);

// Writes bytes as the whole content of the file at path, making its folder when it is missing; true when all went.
bool WriteFile(const QString& path, const QByteArray& bytes);

// Writes an 8-bit unsigned mono 44100 Hz WAV file with exactly these samples and a canonical 44-byte header.
bool WriteWav(const QString& path, const QByteArray& samples);

// The encoder the build links as coder/ffmpeg, or the link named by $RAVELON_TEST_CODER (tests/support/as-user
// makes one that an ordinary user can reach).
QString EncoderProgram();

// Runs the encoder quietly with these arguments; true when it ended well. Its standard output goes to out.
bool RunEncoder(const QStringList& args, QByteArray* out = nullptr);

// The samples as the device gets them: every 00 made 01.
QByteArray PayloadOf(const QByteArray& samples);

// The sound of a media file as the device should get it: its first audio stream as 8-bit unsigned mono samples
// at 44100 Hz, every 00 made 01. Decoded straight to raw samples, without any WAV file in between.
QByteArray ExpectedPayload(const QString& media);

// Sounds of known levels, as recordings come: 16-bit mono 44100 Hz WAV files whose peak is peakDb (dBFS), made with
// espeak-ng (a spoken sentence, about 8 s) and sox (a chord, pink noise: seconds long), the same every time.
enum class TSound
{
    Speech,
    Chord,
    PinkNoise
};
bool MakeSound(const QString& path, TSound sound, double peakDb, double seconds = 6);

// The samples of a media file's first audio stream, decoded by the encoder as 16-bit mono at 44100 Hz, as values
// from -1 to 1.
std::vector<double> SourceSamples(const QString& media);
// The loudness of a media file (integrated, after ITU-R BS.1770, in LUFS) as the encoder's ebur128 measures it;
// NaN when it cannot be measured.
double LoudnessOf(const QString& media);
