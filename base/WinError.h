#pragma once

#include <QString>

// The system's description of a Windows error code (GetLastError), in the user's language as Windows has it, without
// the trailing period and line break ("Access is denied"); the code in hexadecimal when Windows has no words for it.
QString windowsErrorText(unsigned long code);
