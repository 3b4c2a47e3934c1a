#pragma once

// Waits the given number of milliseconds on a monotonic clock while the window keeps processing its events.
// It sleeps in the event loop until the next event or the deadline, so a long wait costs no processor time.
void Delay(int milliseconds);
