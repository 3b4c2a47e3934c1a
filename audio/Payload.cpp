/*
 * Copies a WAV file's bytes after its 44-byte header into a new payload file, ChunkSize bytes at a
 * time, with each zero byte made one. Each chunk is written, then added to a SHA-256 digest, then
 * reported as progress. After the sync, the file's identity and the digest are recorded.
 * TUnfinished removes the partly written file when any step throws.
 */
#include "audio/Payload.h"

#include "base/Errors.h"
#include "base/Progress.h"

#include <QCryptographicHash>

namespace Payload {

namespace {

// Digest and TDigest share this, so hashing a payload whole or a chunk at a time gives the same
// result.
constexpr QCryptographicHash::Algorithm DigestAlgorithm = QCryptographicHash::Sha256;

[[noreturn]] void throwWriteError(const QString& datPath, const QString& cause)
{
    throw EFileError(TText::Of(Languages::Message::PayloadWriteFailed, QStringList{datPath, cause}));
}

[[noreturn]] void throwReadError(const QString& wavPath, const QString& cause)
{
    throw EFileError(TText::Of(Languages::Message::PayloadReadFailed, QStringList{wavPath, cause}));
}

// Removes the payload made so far unless it was finished.
class TUnfinished
{
public:
    explicit TUnfinished(const QString& path) : m_path(path) {}
    ~TUnfinished()
    {
        if (!m_done)
            TWorkFile::Remove(m_path);
    }
    TUnfinished(const TUnfinished&) = delete;
    TUnfinished& operator=(const TUnfinished&) = delete;
    void Done() { m_done = true; }

private:
    QString m_path;
    bool m_done = false;
};

} // namespace

struct TDigest::Impl
{
    QCryptographicHash hash{DigestAlgorithm};
};

TDigest::TDigest() : d(new Impl) {}

TDigest::~TDigest()
{
    delete d;
}

void TDigest::Add(const char* data, qint64 size)
{
    d->hash.addData(QByteArrayView(data, size));
}

QByteArray TDigest::Result() const
{
    return d->hash.result();
}

QByteArray Digest(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, DigestAlgorithm);
}

TPayloadFile MakePayload(const QString& wavPath, const QString& datPath, TProgressSink* progress,
                         const TFileIdentity& wavIdentity)
{
    TWorkFile wav;
    TText why;
    if (!wav.OpenForReading(wavPath, &why, wavIdentity))
        throw EFOpenError(wavPath, why);
    const qint64 size = wav.Size();
    if (size < 0)
        throwReadError(wavPath, wav.ErrorText());

    TWorkFile dat;
    if (!dat.Create(datPath, &why))
        throw EFCreateError(datPath, why);
    TUnfinished unfinished(datPath);

    if (progress)
        progress->SetMax(size);
    // A WAV of 44 bytes or less skips the seek and the loop, which gives an empty payload with
    // Size 0.
    qint64 position = WavHeaderSize;
    if (position < size && !wav.Seek(position))
        throwReadError(wavPath, wav.ErrorText());

    TPayloadFile made;
    TDigest digest;
    char buffer[ChunkSize];
    while (position < size) {
        // The size was taken once at the start, so bytes added to the WAV afterwards are never
        // copied.
        const qint64 got = wav.Read(buffer, qMin<qint64>(ChunkSize, size - position));
        if (got < 0)
            throwReadError(wavPath, wav.ErrorText());
        // A zero read before the recorded size means the file got shorter while it was being read.
        if (got == 0) {
            throw EFileError(TText::Of(Languages::Message::PayloadSourceShrank,
                                       QStringList{wavPath, QString::number(position), QString::number(size)}));
        }
        // Zeros are replaced before the write and the digest, so the digest covers the bytes
        // exactly as written.
        ReplaceZeros(buffer, got);
        if (!dat.Write(buffer, got))
            throwWriteError(datPath, dat.ErrorText());
        digest.Add(buffer, got);
        made.Size += got;
        position += got;
        if (progress) {
            progress->SetPosition(position);
            // A cancel thrown from here unwinds through TUnfinished, which removes the partial
            // payload.
            progress->ProcessMessages();
        }
    }
    // The bytes are on the disk before anything is sent from them: a full disk that shows only now is a failure
    // here, not an empty read later.
    if (!dat.Sync())
        throwWriteError(datPath, dat.ErrorText());
    made.Identity = dat.Identity();
    made.Digest = digest.Result();
    // Reached only after the sync and the identity succeed, so no failure path keeps the file.
    unfinished.Done();
    return made;
}

void ReplaceZeros(char* data, qint64 size)
{
    // For example, the bytes 00 7F 00 become 01 7F 01.
    for (qint64 i = 0; i < size; ++i) {
        if (data[i] == 0)
            data[i] = 1;
    }
}

} // namespace Payload
