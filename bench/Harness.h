#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class TEmulatorProcess;
class TForm1;
struct TFormEnvironment;

// What the benchmarks share: clocks, media, the emulator (reading at once or at the line's pace), and a probe that
// follows an upload in the real window phase by phase.
namespace Bench {

// The line: 115200 baud, 10 bits per character.
constexpr int LinePace = 11520; // characters per second

// CLOCK_MONOTONIC in nanoseconds (the clock the emulator's times count on, too).
qint64 nowNs();
// The calling thread's time on a processor and time waiting, runnable, for one (the kernel's schedstat), in ns.
struct TSchedStat
{
    qint64 OnCpuNs = 0;
    qint64 WaitNs = 0;
};
TSchedStat schedStat();
// Processor time of this process (all its threads, not its children), user plus system, in seconds.
double processCpuSeconds();
// Processor time of the calling thread, in seconds.
double threadCpuSeconds();

double median(std::vector<double> values);

// The build's bin folder (this program's own folder) and the encoder the build links there.
QString binDir();
QString encoderPath();

// Runs a program with an argument vector; false (and a warning) when it fails or takes longer than timeoutMs.
bool runProgram(const QString& program, const QStringList& arguments, int timeoutMs = 600000,
                QByteArray* standardOutput = nullptr, QByteArray* standardError = nullptr);

// A sound file of the given length made by ffmpeg: a full-scale tone (so that some samples are 0x00 in 8-bit
// unsigned), as MP3 (".mp3") or as 16-bit mono 22050 Hz WAV (".wav").
bool makeMedia(const QString& path, double seconds);

// The payload the uploader sends for a media file: converted with the uploader's own encoder arguments, then
// with every 0x00 made 0x01.
QByteArray payloadOf(const QString& media, const QString& workDir);

// The folders a window runs in: its application folder, which holds coder/ffmpeg, its ports folder, and the
// scratch places of its uploads' work folders and of the uploads it remembers as cut off.
struct TWindowDirs
{
    QString AppDir;    // with a trailing "/"
    QString PortsDir;  // where the window looks for COMn links
    QString WorkRoot;  // where each upload makes its private work folder
    QString StateFile; // the uploads cut off on a device
};
// <root>/app/ with coder/ffmpeg linked to the build's encoder, <root>/ports/, <root>/work and
// <root>/state/open-uploads.
TWindowDirs makeWindowDirs(const QString& root);

// What a window takes from the world it runs in when it runs in these folders (its timeouts left as they are).
TFormEnvironment windowEnvironment(const TWindowDirs& dirs);

// A window on the offscreen platform that has found the device (Start enabled).
std::unique_ptr<TForm1> openWindow(const TWindowDirs& dirs, int eraseAckTimeoutMs, int timeoutMs = 20000);

// The device emulator as the port COMn of portsDir: reading as fast as the host writes, or at the pace of a
// 115200-baud line (--pace 11520: 11520 bytes per second in small bites, as a bridge to a real line reads).
class TDevice
{
public:
    enum class Reader
    {
        Fast,
        Paced
    };
    TDevice(const QString& portsDir, const QString& port, Reader reader);
    ~TDevice();
    bool Start();
    TEmulatorProcess& Emulator() { return *m_emulator; }
    int EventCount() const;
    QStringList EventsSince(int index) const;
    // Waits until an event line starting with prefix has come after event index from.
    bool WaitForEventSince(int from, const QString& prefix, int timeoutMs);

private:
    QString m_portsDir;
    QString m_port;
    Reader m_reader;
    std::unique_ptr<TEmulatorProcess> m_emulator;
};

// Times and sizes an upload leaves in the emulator's event lines (seconds on its virtual line clock).
struct TWireTimes
{
    double Erase = -1;     // arrival of the erase command
    double FirstData = -1; // arrival of the first data command
    double End = -1;       // arrival of the final zero byte
    QList<qint64> ClipBytes;
    qint64 Characters = 0; // characters from the first data command to the final zero byte, both included
    bool Complete() const { return Erase >= 0 && End >= 0; }
};
TWireTimes parseWire(const QStringList& events);

// One phase of a run as lStatus names it, with its processor time and the probe's longest lateness in it.
struct TPhase
{
    QString Name; // start, conversion, erase, preparation, sending, confirm, ended
    qint64 StartNs = 0;
    qint64 EndNs = 0;
    double CpuStart = 0;
    double CpuEnd = 0;
    qint64 MaxLateNs = 0;     // how much later than its 10 ms period the probe timer came, at worst
    qint64 MaxStallNs = 0;    // the same, less the time the thread waited for a processor meanwhile
    qint64 MaxStallAtNs = 0;  // when that stall ended
    qint64 MaxStallCpuNs = 0; // the thread's time on a processor during that stall
    double Seconds() const { return double(EndNs - StartNs) / 1e9; }
    double Cpu() const { return CpuEnd - CpuStart; }
};

// Follows an upload in the window: lStatus names the stage, so every change of its text opens a phase; a
// 10 ms probe timer measures how long the event loop was kept from running, and how much of that the thread
// spent waiting for a processor that other programs had; message boxes are answered with OK once the run has
// reached its end.
class TRunProbe : public QObject
{
public:
    static constexpr int ProbeMs = 10;

    // Without stallProbe the 10 ms timer stays off, so that it costs the process nothing: phases and their
    // processor time are still recorded.
    TRunProbe(TForm1* form, bool stallProbe);
    ~TRunProbe() override;
    void Begin();
    void End();
    const QList<TPhase>& Phases() const { return m_phases; }
    QList<TPhase> PhasesNamed(const QString& name) const;
    QStringList BoxTexts() const { return m_boxTexts; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check(qint64 now);
    void tick();
    void closeBoxes();

    TForm1* m_form;
    QString m_text;
    QList<TPhase> m_phases;
    QTimer m_probe;
    QTimer m_boxes;
    bool m_stallProbe;
    qint64 m_lastTick = 0;
    TSchedStat m_lastSched;
    QStringList m_boxTexts;
};

// Presses Start with these files in the list and returns when the run is over (its message box answered).
struct TUploadRecord
{
    QList<TPhase> Phases;
    QStringList BoxTexts;
    qint64 ClickNs = 0;
    qint64 ReturnNs = 0;
    QList<TPhase> Named(const QString& name) const;
    std::optional<TPhase> First(const QString& name) const;
};
TUploadRecord upload(TForm1& form, const QStringList& files, bool stallProbe = true);

QString phaseName(const QString& statusText);

} // namespace Bench
