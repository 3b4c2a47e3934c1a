#pragma once

#include <QString>

#include <functional>

class QFontMetrics;

// The width of a text in some unit (pixels of a font, or anything a caller counts in).
using TTextWidth = std::function<int(const QString& text)>;

// Shortens a path until it is at most maxWidth wide: the leading folders give way one by one to "...",
// then the drive goes, and last of all only the file name is left, which is returned even when it is wider.
// A path that fits comes back unchanged. Works on this system's paths (/home/ann/a.wav) as well as on
// paths with a drive and backslashes (C:\A\a.wav).
QString ShortenPathToWidth(const QString& path, const TTextWidth& width, int maxWidth);
QString ShortenPathToWidth(const QString& path, const QFontMetrics& metrics, int maxWidth);
