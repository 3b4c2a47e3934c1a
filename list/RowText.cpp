/*
 * Builds an upload-list row's label, measuring the shortened path with a caller's width function
 * or a font's horizontal advance.
 */
#include "list/RowText.h"

#include <QFontMetrics>

namespace RowText {

QString Text(int index, const QString& path, const TTextWidth& width)
{
    // Index 0 gives "IN1: ".
    return QStringLiteral("IN") + QString::number(index + 1) + QStringLiteral(": ") +
           ShortenPathToWidth(path, width, PathMaxWidth);
}

QString Text(int index, const QString& path, const QFontMetrics& metrics)
{
    return Text(index, path, [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
}

} // namespace RowText
