#pragma once

#include <QString>

class TProgressSink;

// Turns the encoder's WAV file into the payload that is sent: the bytes from offset 44 to the end, every
// 0x00 made 0x01, so that no byte of a payload is zero.
namespace Payload {

inline constexpr int WavHeaderSize = 44;
inline constexpr int ChunkSize = 256;

// Writes datPath from wavPath (replacing it). Progress: max = the WAV file's whole size, position = the read
// position after every chunk, events processed after every chunk. Raises EFOpenError, EFCreateError, or
// EFileError on a short read or write. The payload file appears under its name only once it is whole: a failure,
// or an exception raised by the progress sink (a cancel), leaves no payload file behind and an old one unchanged.
void MakePayload(const QString& wavPath, const QString& datPath, TProgressSink* progress);

// The same transformation on bytes in memory: 0x00 becomes 0x01, nothing else changes.
void ReplaceZeros(char* data, qint64 size);

} // namespace Payload
