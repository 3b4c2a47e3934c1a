// libFuzzer target for ShortenPathToWidth: for any path and any width it must end, return the path itself when it
// fits, a text that fits or else the bare file name, always ending in the file name, and with nothing in front of
// the name but the drive, a "..." marker and the path's own last folders.
#include "list/PathShortening.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// A width that differs from character to character, as a proportional font's does.
int widthOf(const QString& text)
{
    int width = 0;
    for (const QChar c : text)
        width += 1 + c.unicode() % 7;
    return width;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int maxWidth = data[0] * 2;
    const QString path = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    int measured = 0;
    const QString result = ShortenPathToWidth(
        path,
        [&](const QString& text) {
            ++measured;
            return widthOf(text);
        },
        maxWidth);

    // Each step gives up at least one folder, the drive or the marker: the steps are bounded by the path's length.
    check(measured <= path.size() + 3);

    const QChar sep = path.contains(u'\\') && !path.contains(u'/') ? QChar(u'\\') : QChar(u'/');
    const qsizetype nameStart = path.lastIndexOf(sep) + 1;
    const QString name = path.mid(nameStart);
    const QString folder = path.left(nameStart);

    check(result.endsWith(name));
    if (widthOf(path) <= maxWidth)
        check(result == path);
    check(widthOf(result) <= maxWidth || result == name);

    // In front of the name: the original drive and folders, or what is left of them after the first folders gave
    // way to "...".
    QString front = result.left(result.size() - name.size());
    if (front != folder) {
        if (folder.size() >= 2 && folder.at(0).isLetter() && folder.at(1) == u':' && front.startsWith(folder.left(2)))
            front.remove(0, 2);
        const QString marker = QStringLiteral("...") + sep;
        if (front.startsWith(sep + marker))
            front.remove(0, 1 + marker.size());
        else if (front.startsWith(marker))
            front.remove(0, marker.size());
        check(folder.endsWith(front));
    }
    return 0;
}
