#pragma once

#include "tests/support/EmulatorProcess.h"
#include "tests/support/Media.h"
#include "upload/UploadJob.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// What every upload test stands on: a program folder of its own (coder/ffmpeg linked to the real encoder, a media
// folder, a ports folder) and the device emulator attached in that ports folder.
class TWorkbench
{
public:
    TWorkbench();
    TWorkbench(const TWorkbench&) = delete;
    TWorkbench& operator=(const TWorkbench&) = delete;

    bool IsValid() const { return m_valid; }
    // Puts coder/ffprobe beside coder/ffmpeg, as the build and the package do, so that the window tells the list's
    // time on the line (without it, the window probes nothing).
    bool LinkProber();
    QString AppDir() const;                   // with a trailing "/"
    QString WorkRoot() const;                 // where each upload makes its private work folder
    QString StateFile() const;                // the uploads cut off on a device, remembered across runs
    QString PortsDir() const;                 // the COMn links
    QString Media(const QString& name) const; // a path in the media folder
    // Where an upload from this program folder runs: the folders above, none of the machine's own serial ports,
    // and these time limits.
    TUploadEnvironment Environment(int eraseAckTimeoutMs, int drainTimeoutMs) const;

    // Starts the device on port (COM1 by default) with these emulator options; a device already running there is
    // stopped first, as when one is unplugged and another plugged in.
    TEmulatorProcess* StartDevice(const QStringList& options = {}, const QString& port = QStringLiteral("COM1"));
    TEmulatorProcess* Device(const QString& port = QStringLiteral("COM1")) const;
    void StopDevice(const QString& port = QStringLiteral("COM1"));

    // Writes WAV files with these samples into the media folder (clip0.wav, clip1.wav ..., or with another name in
    // front of the number) and returns their paths; empty when one cannot be written.
    QStringList WriteClips(const QList<QByteArray>& samples, const QString& name = QStringLiteral("clip")) const;

    // Work folders left under the work root (each upload removes its own when it ends).
    QStringList WorkFolders() const;

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
    // Declared after m_dir: the devices stop before their ports folder goes.
    QList<std::pair<QString, std::shared_ptr<TEmulatorProcess>>> m_devices;
};

// Everything an upload of these samples puts on the wire after detection: the two probes that confirm the device
// (56 56), 43, then 44 <payload> 00 per clip, then 00.
QByteArray WireOf(const QList<QByteArray>& samples);
// The clips of one upload on the wire from its erase command on: 43 44 <payload> 00 ... 00; false when the bytes
// are not one whole upload.
bool SplitUpload(const QByteArray& wire, QList<QByteArray>* clips);
// Samples drawn from a seeded generator, every byte value possible (00 included).
QByteArray RandomSamples(quint32 seed, int count);
// The clips the device saved for its latest upload (clip_1.wav, clip_2.wav ...), as samples.
QList<QByteArray> SavedClips(const QString& saveDir);
// Descriptors of this process open on path (resolved through links).
int OpenDescriptorsOn(const QString& path);
// Descriptors of this process.
int OpenDescriptors();
// Child processes of this process whose program is named comm ("ffmpeg"), zombies included.
QStringList ChildProcesses(const QString& comm);
