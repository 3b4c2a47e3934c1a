#pragma once

#include "serial/SystemRoot.h"

#include <QString>

class TComPort;

// Uploads cut off after their erase command, remembered for the device they were cut off on, across runs of the
// program: one small file in the user's state folder, the one thing the program stores. A device cut off inside a
// clip takes every byte but 00 as a sample, the probe and the erase command too, so it gets the zero bytes that
// close its upload before anything else, and nothing else ever gets them.
//
// The file holds one line per device, "<zero bytes> <identity>". It is read and rewritten under a lock, written
// to a new file that then takes its name, and never through a link, so two copies of the program can share it.
class TOpenUploads
{
public:
    TOpenUploads() = default; // remembers nothing
    explicit TOpenUploads(QString file);

    // $XDG_STATE_HOME/ravelon-uploader/open-uploads ($HOME/.local/state/...).
    static QString DefaultFile();

    // A device's stable identity: its name in /dev/serial/by-id when it has one (the same adapter keeps it
    // whichever name the system gives the port), else the device file it resolves to.
    static QString DeviceIdentity(const QString& devicePath, const TSystemRoot& root = {});

    // The zero bytes that close the upload cut off on this device (0 when none).
    int ZerosFor(const QString& identity) const;
    // Remembers them (0 forgets the device). A file that cannot be written is reported as a warning only: the
    // upload itself goes on.
    void Remember(const QString& identity, int zeros) const;

    // Writes the zero bytes remembered for the device on this open port, one write each, and forgets them once the
    // port has taken them all. Returns how many were written.
    int CloseOn(TComPort& port) const;

    const QString& File() const { return m_file; }

private:
    QString m_file;
};
