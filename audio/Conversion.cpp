#include "audio/Conversion.h"

#include "audio/F_Execute.h"
#include "audio/Payload.h"

#include <QFileInfo>
#include <QProcess>
#include <QtEndian>

#include <cerrno>
#include <cstring>

namespace Conversion {

namespace {

using Languages::Message;

// The encoder's parameter text. "%SRC%" stands for the input.
// -nostdin: never wait for a key on a terminal. -hide_banner -loglevel error: errors only, so that the last
// line of the error output says what went wrong.
// -map 0:a:0?: the first audio stream and nothing else, so that neither the picture of a video nor a second
// sound track becomes samples; a file without sound then has no stream to write, which ffmpeg reports as an
// error (the "?" keeps that message plain).
// -map_metadata -1 -fflags +bitexact: no LIST/INFO chunk (the input's title and artist, the encoder's name)
// between the format chunk and the data chunk, so the samples start at byte 44, where the payload takes
// them from. None of these options changes a sample.
// -f wav pipe:1: the WAV file goes to the standard output, where this program takes it into a file it made itself
// (ffmpeg would follow a link or wait on a pipe planted in the file's place, and would tell a full disk only in its
// own words). Written to a pipe, the header's two sizes are unknown to ffmpeg; this program sets them.
const char* const ParameterText =
    "-nostdin -hide_banner -loglevel error -i \"%SRC%\" -y -map 0:a:0? -acodec pcm_u8 -ar 44100 -ac 1 "
    "-sample_fmt u8 -map_metadata -1 -fflags +bitexact -f wav pipe:1";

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

// Keeps what the encoder writes on its standard output in the WAV file. A write that fails stops the encoder; why
// is kept.
class TWavWriter : public TExecOutput
{
public:
    explicit TWavWriter(TWorkFile& file) : m_file(file) {}
    bool Take(const char* data, qint64 count) override { return m_file.Write(data, count); }

private:
    TWorkFile& m_file;
};

// A write of the WAV file that failed: a full disk named as such, with the folder whose disk it is.
TResult writeFailure(const QString& source, const QString& wav, const TWorkFile& file)
{
    const int err = file.ErrorNumber();
    TResult result;
    if (TWorkFile::IsDiskFull(err))
        result.Error = TText::Of(Message::WorkDiskFull, QStringList{QFileInfo(wav).path(), file.ErrorText()});
    else
        result = failure(source, TText::Of(Message::OutputNotWritable, QStringList{wav, file.ErrorText()}),
                         Message::AdviceDiskRestart);
    result.WorkFault = true;
    return result;
}

// Checks the encoder's finished output and sets the header's sizes, which the encoder could not know on a pipe
// (it writes 0xFFFFFFFF there): then the file is the canonical 44-byte header and the samples to its end, and the
// payload takes every byte from there to the end of the file.
TResult finishOutput(const QString& source, const QString& wav, TWorkFile& file)
{
    char header[Payload::WavHeaderSize];
    const qint64 size = file.Size();
    if (size < 0 || file.ReadAt(0, header, sizeof header) != qint64(sizeof header))
        return failure(source, TText::Of(Message::EncoderShortOutput, QStringList{wav}), Message::AdviceSoundAndDisk);
    const quint32 dataSize = qFromLittleEndian<quint32>(header + 40);
    const qint64 samples = size - Payload::WavHeaderSize;
    if (!hasCanonicalHeader(header) || (dataSize != 0xFFFFFFFFu && dataSize != samples) || samples > 0xFFFFFFFFll - 36)
        return failure(source, TText::Of(Message::EncoderBadLayout, QStringList{wav}), Message::AdviceInstallEncoder);
    uchar sizes[4];
    qToLittleEndian<quint32>(quint32(size - 8), sizes);
    if (!file.WriteAt(4, reinterpret_cast<const char*>(sizes), 4))
        return writeFailure(source, wav, file);
    qToLittleEndian<quint32>(quint32(samples), sizes);
    if (!file.WriteAt(40, reinterpret_cast<const char*>(sizes), 4))
        return writeFailure(source, wav, file);
    TResult result;
    result.Ok = true;
    result.Output = file.Identity();
    return result;
}

} // namespace

QString TempWavPath(const QString& workDir, int index)
{
    return workDir + QStringLiteral("tmp_%1.wav").arg(index);
}

QString TempDatPath(const QString& workDir, int index)
{
    return workDir + QStringLiteral("tmp_%1.dat").arg(index);
}

QStringList EncoderArguments(const QString& source, const QString& filters)
{
    QStringList arguments = parameterTemplate();
    for (QString& argument : arguments) {
        if (argument == QLatin1String("%SRC%"))
            argument = EncoderPathArgument(source);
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
    // A file of that name (left by an earlier run, or planted) is never written through and never sent in place
    // of this entry: the file is made anew.
    TWorkFile file;
    TText why;
    if (!file.Create(wav, &why)) {
        if (TWorkFile::IsDiskFull(file.ErrorNumber()))
            return writeFailure(source, wav, file);
        TResult result = failure(source, TText::Of(Message::OutputNotWritable, {TText::Plain(wav), why}),
                                 Message::AdviceDiskRestart);
        result.WorkFault = true;
        return result;
    }

    TWavWriter writer(file);
    const TExecResult run = ExecAndWait(nullptr, encoder, EncoderArguments(source, filters), cancel, &writer);
    TResult result;
    if (run.OutputRefused) {
        result = writeFailure(source, wav, file);
    } else if (run.Succeeded()) {
        result = finishOutput(source, wav, file);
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
    // Whatever was written is not a finished conversion of this entry.
    file.Close();
    TWorkFile::Remove(wav);
    return result;
}

} // namespace Conversion
