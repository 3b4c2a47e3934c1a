#include "tests/support/Media.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

QByteArray Hex(const char* text)
{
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
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(bytes) == bytes.size();
}

bool WriteWav(const QString& path, const QByteArray& samples)
{
    QByteArray wav;
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav.append(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](quint16 v) {
        wav.append(char(v & 0xFF));
        wav.append(char(v >> 8));
    };
    wav += "RIFF";
    u32(36 + quint32(samples.size()));
    wav += "WAVEfmt ";
    u32(16);
    u16(1);     // PCM
    u16(1);     // mono
    u32(44100); // samples per second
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
    p.start(EncoderProgram(), QStringList{"-nostdin", "-hide_banner", "-loglevel", "error"} + args);
    if (!p.waitForFinished(60000))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray PayloadOf(const QByteArray& samples)
{
    QByteArray payload = samples;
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
