#pragma once

#include "base/Text.h"
#include "serial/SystemRoot.h"

#include <QString>

class TComPort;

// Uploads cut off after their erase command, remembered for the device they were cut off on, across runs of the
// program: one small file in the user's state folder, the one thing the program stores. A device cut off inside a
// clip takes every byte but 00 as a sample, the probe and the erase command too, so it gets the zero bytes that
// close its upload before anything else, and nothing else ever gets them.
//
// The file holds one line per device, "<zero bytes> <identity>". It is rewritten under a lock (the file beside it,
// ".lock"), written to a new file that then takes its name, and never through a link, so two copies of the program
// can share it; it is read without the lock, since it only ever changes whole. Whatever is found in the place of the
// file or of its lock that is not a regular file (a named pipe, a folder, a link), or a file far larger than the
// program ever writes, is not read: nothing waits on it, and no more than a small bound is ever read.
class TOpenUploads
{
public:
    TOpenUploads() = default; // remembers nothing
    explicit TOpenUploads(QString file);

    // $XDG_STATE_HOME/ravelon-uploader/open-uploads ($HOME/.local/state/..., the home from the password database
    // when HOME is not set); on Windows %LOCALAPPDATA%\Ravelon Uploader\open-uploads.
    static QString DefaultFile();

    // A device's stable identity: its name in /dev/serial/by-id when it has one (the same adapter keeps it
    // whichever name the system gives the port), else the device file it resolves to; on Windows the port's device
    // (\\.\COM3), which Windows keeps for one adapter.
    static QString DeviceIdentity(const QString& devicePath, const TSystemRoot& root = {});

    // The zero bytes that close the upload cut off on this device (0 when none, or when the file is not read).
    int ZerosFor(const QString& identity) const;
    // Remembers them (0 forgets the device). Returns what kept them from being written, naming the file and what
    // the program saw there (an empty text when they were written). The lock is awaited a few seconds at most.
    TText Remember(const QString& identity, int zeros) const;

    // What keeps the file from being read (its place or its lock's taken by something that is not a regular file,
    // a file far too large), naming it; an empty text when nothing does.
    TText Problem() const;

    // The most the file is read of; a larger one is not read at all.
    static constexpr qint64 MaxFileBytes = 64 * 1024;

    // Writes the zero bytes remembered for the device on this open port, one write each, and forgets them once the
    // port has taken them all. Returns how many were written.
    int CloseOn(TComPort& port) const;

    const QString& File() const { return m_file; }

private:
    QString m_file;
};
