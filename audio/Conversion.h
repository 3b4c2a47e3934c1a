#pragma once

#include "base/Text.h"
#include "base/WorkFile.h"

#include <QString>
#include <QStringList>

class TCancelToken;

// The encoder's invocation: coder/ffmpeg beside the executable, turning one media file into the temporary
// 8-bit unsigned mono 44100 Hz WAV file of its list position.
namespace Conversion {

// "<appDir>coder/ffmpeg"; appDir ends with "/".
QString EncoderPath(const QString& appDir);
// "<workDir>tmp_<i>.wav" and "<workDir>tmp_<i>.dat"; workDir ends with "/".
QString TempWavPath(const QString& workDir, int index);
QString TempDatPath(const QString& workDir, int index);

// A path as the encoder is given it: an absolute path as it stands, a relative one behind "./", so that ffmpeg
// never reads it as an option, as standard input or output ("-") or as a protocol ("name:").
QString EncoderPathArgument(const QString& path);

// The encoder's argument vector for one input: the path is exactly one argument, unchanged. The encoder writes the
// WAV file to its standard output, which the conversion keeps in a file of its own making. filters (ffmpeg's -af,
// for "Even out the volume") go before the output options; none: the vector as always.
QStringList EncoderArguments(const QString& source, const QString& filters = {});

struct TResult
{
    bool Ok = false;
    bool Cancelled = false;
    bool WorkFault = false; // the converted file could not be written (a full disk): the media file is not at fault
    TText Error;            // what failed and what to do, naming the file; put into words when shown
    TFileIdentity Output;   // on success: the WAV file made, for the payload's preparation to check
};

// Runs the encoder on source, writing wav; waits for it while the window processes events. The WAV file is made
// anew (whatever had its name is removed, never written through) and written by this program from what the encoder
// gives on its standard output, so that a full disk is told as such. On success the file has the canonical 44-byte
// header of 8-bit mono 44100 Hz PCM, its sizes set by this program, and then the samples up to its end; anything
// else is a failure, which leaves no file behind.
TResult ConvertEntry(const QString& encoder, const QString& source, const QString& wav,
                     const TCancelToken* cancel = nullptr, const QString& filters = {});

} // namespace Conversion
