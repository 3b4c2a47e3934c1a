#pragma once

#include "tests/support/EmulatorProcess.h"
#include "tests/support/Media.h"
#include "tests/support/Window.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

class TForm1;

// What the reliability tests share: the real window on a program folder of its own (with coder/ffmpeg), the
// device emulator as COM1 in that folder's ports, and every message box answered as it shows, its text kept.
class TRig : public QObject
{
    Q_OBJECT
public:
    TRig();
    ~TRig() override;

    bool IsValid() const { return m_valid; }
    QString AppDir() const; // with a trailing "/"
    QString PortsDir() const;
    QString Media(const QString& name) const; // a path in the media folder

    // Starts the device on COM1 with these emulator options; a device already running is stopped first, as
    // when one is unplugged and another plugged in.
    TEmulatorProcess* StartDevice(const QStringList& options = {});
    TEmulatorProcess* Device() const { return m_device.get(); }
    void StopDevice();

    // Creates and shows the window (English texts unless told otherwise) and waits until it has found the device.
    bool OpenWindow(int eraseAckTimeoutMs = 3000, int drainTimeoutMs = 3000, bool english = true);
    // Only creates and shows the window, without waiting for detection.
    TForm1* ShowWindow(int eraseAckTimeoutMs = 3000, int drainTimeoutMs = 3000, bool english = true);
    TForm1* Form() const { return m_form.get(); }
    void CloseWindow();

    void SetList(const QStringList& paths);

    // Presses Start and returns when the run is over and its message box answered. Answers.Texts then holds
    // the texts of the boxes the run showed; Answers.AnswerYes answers the question "Cancel the upload?".
    void PressStart();
    TMessageBoxAnswerer Answers;

    // What is wrong with the window after a run, or an empty text: a run still in progress, a port object still
    // held, a descriptor still open on devicePath (when given), a list button disabled, a payload file left.
    QString IdleProblems(const QString& devicePath = QString()) const;

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
    std::unique_ptr<TEmulatorProcess> m_device;
    std::unique_ptr<TForm1> m_form;
};

// Everything an upload of these samples puts on the wire after detection: 43, then 44 <payload> 00 per clip,
// then 00.
QByteArray WireOf(const QList<QByteArray>& samples);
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
