#pragma once

#include "base/WorkFile.h"

#include <QByteArray>
#include <QString>

class TProgressSink;

// Turns the encoder's WAV file into the payload that is sent: the bytes from offset 44 to the end, every
// 0x00 made 0x01, so that no byte of a payload is zero.
namespace Payload {

inline constexpr int WavHeaderSize = 44;
inline constexpr int ChunkSize = 256;

// A payload as it was made: what the send checks before the erase command and again as it reads it.
struct TPayloadFile
{
    qint64 Size = 0;
    TFileIdentity Identity; // the file made
    QByteArray Digest;      // of its bytes (Digest())
};

// The digest a payload's bytes are checked by.
QByteArray Digest(const QByteArray& bytes);
// The same, over bytes that come a part at a time.
class TDigest
{
public:
    TDigest();
    ~TDigest();
    void Add(const char* data, qint64 size);
    QByteArray Result() const;

private:
    struct Impl;
    Impl* d;
};

// Writes datPath from wavPath. The WAV file is read only as a regular file, never through a link, and, when
// wavIdentity is known, only when it is the file the conversion made. The payload file is made anew: whatever has
// its name (an old payload, a link, a named pipe) is removed first and never written through. Progress: max = the
// WAV file's whole size, position = the read position after every chunk, events processed after every chunk.
// Raises EFOpenError, EFCreateError, or EFileError on a short read or write. A failure, or an exception raised by
// the progress sink (a cancel), leaves no payload file behind.
TPayloadFile MakePayload(const QString& wavPath, const QString& datPath, TProgressSink* progress,
                         const TFileIdentity& wavIdentity = {});

// The same transformation on bytes in memory: 0x00 becomes 0x01, nothing else changes.
void ReplaceZeros(char* data, qint64 size);

} // namespace Payload
