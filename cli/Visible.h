#pragma once

#include <QString>

// Text for a terminal, with nothing in it that the terminal would take as a command: control characters (an escape
// sequence that sets the title or clears the screen, a carriage return that overwrites the line) are shown as
// "\xNN", and so are the bytes of a file name that are not UTF-8.
namespace Visible {

// The text as it can be shown; a line break stays one where keepLineBreaks is set (messages of several lines),
// and is shown as "\x0A" otherwise (a file name).
QString Text(const QString& text, bool keepLineBreaks = true);

} // namespace Visible
