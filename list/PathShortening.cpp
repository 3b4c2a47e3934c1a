#include "list/PathShortening.h"

#include <QFontMetrics>

namespace {

// Which separator a path uses. Paths of this system use "/", and a backslash is an ordinary character in a
// file name here; so only a path that has a backslash and no slash at all is taken to be a path with
// backslashes (such as C:\A\name.wav).
QChar separatorOf(const QString& path)
{
    if (path.contains(QLatin1Char('\\')) && !path.contains(QLatin1Char('/')))
        return QLatin1Char('\\');
    return QLatin1Char('/');
}

// A drive is a letter and a colon at the very start of the folder ("C:"). A full path of this system begins
// with "/" and so never has one.
bool startsWithDrive(const QString& folder)
{
    return folder.size() >= 2 && folder.at(0).isLetter() && folder.at(1) == QLatin1Char(':');
}

// Cuts the first folder off: "/A/B/" becomes "/.../B/", "/.../B/" becomes "/.../", "A/B/" becomes ".../B/".
void cutFirstFolder(QString& folder, QChar sep)
{
    const QString marker = QStringLiteral("...") + sep;
    if (folder == QString(sep)) {
        folder.clear();
        return;
    }
    const bool rooted = folder.startsWith(sep);
    if (rooted)
        folder.remove(0, 1);
    // The "..." left by an earlier cut stands for folders already gone. Only the marker itself is dropped
    // here: a folder whose own name begins with a full stop (/.config/) is a folder like any other.
    if (folder.startsWith(marker))
        folder.remove(0, marker.size());
    const int next = folder.indexOf(sep);
    if (next >= 0)
        folder = marker + folder.mid(next + 1);
    else
        folder.clear();
    if (rooted)
        folder.prepend(sep);
}

} // namespace

QString ShortenPathToWidth(const QString& path, const TTextWidth& width, int maxWidth)
{
    const QChar sep = separatorOf(path);
    const int nameStart = path.lastIndexOf(sep) + 1;
    QString folder = path.left(nameStart);
    const QString name = path.mid(nameStart);
    QString drive;
    if (startsWithDrive(folder)) {
        drive = folder.left(2);
        folder.remove(0, 2);
    }
    const QString rootedMarker = sep + QStringLiteral("...") + sep;

    QString result = path;
    while ((!folder.isEmpty() || !drive.isEmpty()) && width(result) > maxWidth) {
        if (folder == rootedMarker) {
            drive.clear();
            folder = QStringLiteral("...") + sep;
        } else if (folder.isEmpty()) {
            drive.clear();
        } else {
            cutFirstFolder(folder, sep);
        }
        result = drive + folder + name;
    }
    return result;
}

QString ShortenPathToWidth(const QString& path, const QFontMetrics& metrics, int maxWidth)
{
    return ShortenPathToWidth(
        path, [&metrics](const QString& text) { return metrics.horizontalAdvance(text); }, maxWidth);
}
