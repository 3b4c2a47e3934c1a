#pragma once

// Keeps Qt's remarks that say nothing to the program's user off the terminal: where Qt puts its runtime files when
// $XDG_RUNTIME_DIR is not set (a root shell, a script), which the program does not use. Every other message passes.
void InstallMessageFilter();
