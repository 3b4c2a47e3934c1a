#pragma once

// The exit status of ravelon-upload; the README and the man page list the same.
namespace ExitCodes {

inline constexpr int Success = 0;      // every device holds the list (--list: a Tonalix answered; --dry-run: prepared)
inline constexpr int DeviceFailed = 1; // the upload failed on at least one device
inline constexpr int Usage = 2;        // the command line is wrong
inline constexpr int NoDevice = 3;     // no Tonalix answered
inline constexpr int NotPrepared = 4;  // a file could not be converted or prepared: nothing was sent anywhere
inline constexpr int Cancelled = 130;  // Ctrl-C (or SIGTERM, SIGHUP): open uploads closed, work files removed

} // namespace ExitCodes
