#pragma once

#include "list/PathShortening.h"

#include <QString>

class QFontMetrics;

// What one row of the upload list shows: its input number and the file's path, shortened to fit.
namespace RowText {

inline constexpr int ItemHeight = 16;    // every row is this high, in pixels
inline constexpr int PathMaxWidth = 250; // the path of a row is shortened to at most this many pixels

// "IN", the 1-based input number of the row at index, ": " and the path shortened to PathMaxWidth. The
// prefix comes after the shortening, so the whole text may be wider than PathMaxWidth.
QString Text(int index, const QString& path, const TTextWidth& width);
QString Text(int index, const QString& path, const QFontMetrics& metrics);

} // namespace RowText
