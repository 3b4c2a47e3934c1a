#include "audio/Conversion.h"

#include "audio/F_Execute.h"
#include "audio/Payload.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>

#include <cstring>

namespace Conversion {

namespace {

using Languages::Message;

// The encoder's parameter text. "%SRC%" stands for the input, "%DST%" for the output.
// -nostdin: never wait for a key on a terminal. -hide_banner -loglevel error: errors only, so that the last
// line of the error output says what went wrong.
// -map 0:a:0?: the first audio stream and nothing else, so that neither the picture of a video nor a second
// sound track becomes samples; a file without sound then has no stream to write, which ffmpeg reports as an
// error (the "?" keeps that message plain).
// -map_metadata -1 -fflags +bitexact: no LIST/INFO chunk (the input's title and artist, the encoder's name)
// between the format chunk and the data chunk, so the samples start at byte 44, where the payload takes
// them from. None of these options changes a sample.
const char* const ParameterText =
    "-nostdin -hide_banner -loglevel error -i \"%SRC%\" -y -map 0:a:0? -acodec pcm_u8 -ar 44100 -ac 1 "
    "-sample_fmt u8 -map_metadata -1 -fflags +bitexact \"%DST%\"";

const QStringList& parameterTemplate()
{
    // Split once, before anything is put in: a path then always fills exactly one argument.
    static const QStringList arguments = QProcess::splitCommand(QString::fromLatin1(ParameterText));
    return arguments;
}

// The encoder's output must be the canonical 44-byte header of 8-bit mono 44100 Hz PCM followed by the
// samples; anything else between (an INFO list, an extensible format chunk) would be sent as sound.
bool hasCanonicalHeader(const char (&h)[Payload::WavHeaderSize])
{
    auto u16 = [&](int at) { return qFromLittleEndian<quint16>(h + at); };
    auto u32 = [&](int at) { return qFromLittleEndian<quint32>(h + at); };
    auto text = [&](int at, const char* expected) { return std::memcmp(h + at, expected, std::strlen(expected)) == 0; };
    return text(0, "RIFF") && text(8, "WAVEfmt ") && u32(16) == 16 && u16(20) == 1 && u16(22) == 1 &&
           u32(24) == 44100 && u32(28) == 44100 && u16(32) == 1 && u16(34) == 8 && text(36, "data");
}

TResult failure(const QString& source, const TText& cause, Message advice)
{
    TResult result;
    result.Error = TText::Of(Message::ConvertFailed, {TText::Plain(source), cause, TText::Of(advice)});
    return result;
}

// Checks the encoder's finished output and leaves in it, after the 44-byte header, the samples and nothing
// else: the payload takes every byte from there to the end of the file.
TResult checkOutput(const QString& source, const QString& wav)
{
    QFile output(wav);
    char header[Payload::WavHeaderSize];
    if (!output.open(QIODevice::ReadWrite)) {
        return failure(source, TText::Of(Message::EncoderNoOutput, QStringList{wav}), Message::AdviceSoundAndFolder);
    }
    if (output.read(header, sizeof header) != qint64(sizeof header)) {
        return failure(source, TText::Of(Message::EncoderShortOutput, QStringList{wav}), Message::AdviceSoundAndDisk);
    }
    const qint64 dataSize = qFromLittleEndian<quint32>(header + 40);
    const qint64 size = output.size();
    const bool padded = (dataSize & 1) && size == Payload::WavHeaderSize + dataSize + 1;
    if (!hasCanonicalHeader(header) || (size != Payload::WavHeaderSize + dataSize && !padded)) {
        return failure(source, TText::Of(Message::EncoderBadLayout, QStringList{wav}), Message::AdviceInstallEncoder);
    }
    if (padded) {
        // RIFF pads a chunk of odd size with a zero byte. It is not a sample, yet it would be sent as one:
        // drop it, and make the RIFF size match the shorter file.
        uchar riffSize[4];
        qToLittleEndian<quint32>(quint32(size - 1 - 8), riffSize);
        if (!output.resize(size - 1) || !output.seek(4) ||
            output.write(reinterpret_cast<const char*>(riffSize), 4) != 4 || !output.flush()) {
            return failure(source, TText::Of(Message::OutputNotWritable, QStringList{wav, output.errorString()}),
                           Message::AdviceDiskRestart);
        }
    }
    TResult result;
    result.Ok = true;
    return result;
}

} // namespace

QString EncoderPath(const QString& appDir)
{
    return appDir + QStringLiteral("coder/ffmpeg");
}

QString TempWavPath(const QString& workDir, int index)
{
    return workDir + QStringLiteral("tmp_%1.wav").arg(index);
}

QString TempDatPath(const QString& workDir, int index)
{
    return workDir + QStringLiteral("tmp_%1.dat").arg(index);
}

// ffmpeg reads "-" as standard input, "-x" in the output's place as an option, and "name:" at the start
// of a name as a protocol ("concat:", "http:"). An absolute path starts with "/" and is none of these. A
// relative path gets "./" in front: the same file, but no longer any of the above either.
QString EncoderPathArgument(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/'))
        return path;
    return QStringLiteral("./") + path;
}

QStringList EncoderArguments(const QString& source, const QString& destination, const QString& filters)
{
    QStringList arguments = parameterTemplate();
    for (QString& argument : arguments) {
        if (argument == QLatin1String("%SRC%"))
            argument = EncoderPathArgument(source);
        else if (argument == QLatin1String("%DST%"))
            argument = EncoderPathArgument(destination);
    }
    if (!filters.isEmpty()) {
        // The filters work on the sound before the output options turn it into 8-bit samples.
        qsizetype at = arguments.indexOf(QLatin1String("-acodec"));
        if (at < 0)
            at = arguments.size() - 1; // before the output
        arguments.insert(at, filters);
        arguments.insert(at, QStringLiteral("-af"));
    }
    return arguments;
}

TResult ConvertEntry(const QString& encoder, const QString& source, const QString& wav, const TCancelToken* cancel,
                     const QString& filters)
{
    // A file left by an earlier run must never be sent in place of this entry.
    QFile oldOutput(wav);
    if (!oldOutput.remove() && QFileInfo::exists(wav)) {
        return failure(source, TText::Of(Message::OldOutputNotRemovable, QStringList{wav, oldOutput.errorString()}),
                       Message::AdviceRemoveOldOutput);
    }

    const TExecResult run = ExecAndWait(nullptr, encoder, EncoderArguments(source, wav, filters), cancel);
    TResult result;
    if (run.Succeeded()) {
        result = checkOutput(source, wav);
        if (result.Ok)
            return result;
    } else if (run.Cancelled) {
        result.Cancelled = true;
        result.Error = TText::Of(Message::ConversionCancelled, QStringList{source});
    } else if (!run.Started) {
        result = failure(source, TText::Of(Message::EncoderNotStarted, {TText::Plain(encoder), run.Error}),
                         Message::AdviceRunSetup);
    } else {
        // The encoder's last line of error output says why in its own words.
        const QString said = run.LastErrorLine();
        const QString code = QString::number(run.ExitCode);
        TText how;
        if (run.Crashed)
            how =
                said.isEmpty() ? TText::Of(Message::EncoderCrashed) : TText::Of(Message::EncoderCrashedSaying, {said});
        else
            how = said.isEmpty() ? TText::Of(Message::EncoderExitCode, {code})
                                 : TText::Of(Message::EncoderExitCodeSaying, {code, said});
        result = failure(source, how, Message::AdviceCheckMedia);
    }
    // Whatever the encoder left behind is not a finished conversion of this entry.
    QFile::remove(wav);
    return result;
}

} // namespace Conversion
