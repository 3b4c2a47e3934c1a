#include "audio/Conversion.h"

namespace Conversion {

QString EncoderPath(const QString& appDir)
{
    return appDir + QStringLiteral("coder/ffmpeg");
}

// ffmpeg reads "-" as standard input, "-x" as an option, and "name:" at the start of a name as a protocol
// ("concat:", "http:"). An absolute path starts with "/" and is none of these. A relative path gets "./" in front:
// the same file, but no longer any of the above either.
QString EncoderPathArgument(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/'))
        return path;
    return QStringLiteral("./") + path;
}

} // namespace Conversion
