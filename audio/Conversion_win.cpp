#include "audio/Conversion.h"

#include <QDir>

namespace Conversion {

QString EncoderPath(const QString& appDir)
{
    return appDir + QStringLiteral("coder/ffmpeg.exe");
}

// ffmpeg reads "-" as standard input, "-x" as an option, and "name:" at the start of a name as a protocol
// ("concat:", "http:"). An absolute path ("C:/...", "//server/share/...") is none of these: ffmpeg knows a drive
// letter. A relative path gets "./" in front: the same file, but no longer any of the above either.
QString EncoderPathArgument(const QString& path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QStringLiteral("./") + path;
}

} // namespace Conversion
