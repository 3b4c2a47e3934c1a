#include "audio/Payload.h"

#include "base/Errors.h"
#include "base/Progress.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <memory>

namespace Payload {

namespace {

// The system's description of why a file could not be opened: the file device's own, except that a folder in the
// file's place reads as the system says it ("Is a directory").
QString openErrorText(const QString& path, const QFileDevice& file)
{
    if (QFileInfo(path).isDir())
        return systemErrorText(EISDIR);
    return file.errorString();
}

// Writes all of count bytes; a short write is retried, so that the system says why it took no more.
bool writeAll(QFileDevice& file, const char* data, qint64 count)
{
    while (count > 0) {
        const qint64 written = file.write(data, count);
        if (written <= 0)
            return false;
        data += written;
        count -= written;
    }
    return true;
}

[[noreturn]] void throwWriteError(const QString& datPath, const QString& cause)
{
    throw EFileError(TText::Of(Languages::Message::PayloadWriteFailed, QStringList{datPath, cause}));
}

[[noreturn]] void throwReadError(const QString& wavPath, const QString& cause)
{
    throw EFileError(TText::Of(Languages::Message::PayloadReadFailed, QStringList{wavPath, cause}));
}

} // namespace

void MakePayload(const QString& wavPath, const QString& datPath, TProgressSink* progress)
{
    QFile wav(wavPath);
    if (QFileInfo(wavPath).isDir() || !wav.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EFOpenError(wavPath, openErrorText(wavPath, wav));
    const qint64 size = wav.size();

    // The payload is written to a new file that takes the payload's name only once it is whole: no half-written
    // payload is ever read. Something that is not a file in the payload's place (a device) is written directly.
    const QFileInfo datInfo(datPath);
    std::unique_ptr<QFileDevice> dat;
    if (datInfo.exists() && !datInfo.isFile() && !datInfo.isDir())
        dat = std::make_unique<QFile>(datPath);
    else
        dat = std::make_unique<QSaveFile>(datPath);
    if (datInfo.isDir() || !dat->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EFCreateError(datPath, openErrorText(datPath, *dat));

    if (progress)
        progress->SetMax(size);
    qint64 position = WavHeaderSize;
    if (position < size && !wav.seek(position))
        throwReadError(wavPath, wav.errorString());

    char buffer[ChunkSize];
    while (position < size) {
        const qint64 got = wav.read(buffer, qMin<qint64>(ChunkSize, size - position));
        if (got < 0)
            throwReadError(wavPath, wav.errorString());
        if (got == 0) {
            throw EFileError(TText::Of(Languages::Message::PayloadSourceShrank,
                                       QStringList{wavPath, QString::number(position), QString::number(size)}));
        }
        ReplaceZeros(buffer, got);
        if (!writeAll(*dat, buffer, got))
            throwWriteError(datPath,
                            dat->error() != QFileDevice::NoError ? dat->errorString() : systemErrorText(ENOSPC));
        position += got;
        if (progress) {
            progress->SetPosition(position);
            progress->ProcessMessages();
        }
    }

    wav.close(); // only read from: its close cannot lose anything
    if (auto* save = dynamic_cast<QSaveFile*>(dat.get())) {
        if (!save->commit())
            throwWriteError(datPath, save->errorString());
    } else {
        dat->close();
        if (dat->error() != QFileDevice::NoError)
            throwWriteError(datPath, dat->errorString());
    }
}

void ReplaceZeros(char* data, qint64 size)
{
    for (qint64 i = 0; i < size; ++i) {
        if (data[i] == 0)
            data[i] = 1;
    }
}

} // namespace Payload
