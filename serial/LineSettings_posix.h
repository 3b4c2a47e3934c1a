#pragma once

#include "serial/LineSettings.h"

#include <termios.h>

// The termios speed constant of a rate in bits per second, or B0 for a rate the system does not know.
speed_t SpeedConstant(int baudRate);

// Rewrites t (as read from the terminal) so that it describes the settings; bits it does not concern stay.
// Returns false when the speed is not one the system knows.
bool ApplyLineSettings(termios& t, const TLineSettings& settings);
