#include "bench/Suite.h"

#include "app/frmMain.h"
#include "audio/Conversion.h"
#include "bench/Harness.h"
#include "tests/support/EmulatorProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace Suite {

namespace {

using namespace Bench;

constexpr double LineRate = 11520.0; // characters per second at 115200 baud, 10 bits per character
constexpr double StallBaselineMs = 100.0 / LineRate * 1000.0;
const QString DetectedPrefix = QStringLiteral("Tonalix detected on ");

QElapsedTimer& runTime()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer;
}

void progress(const QString& text)
{
    std::fprintf(stderr, "bench [%5.1f s]: %s\n", double(runTime().elapsed()) / 1000.0, qPrintable(text));
    std::fflush(stderr);
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString shellQuote(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The median of the ratios of runs made one right after the other: the load other programs put on the
// machine drifts, and a figure and its baseline measured side by side share it.
double pairedRatio(const std::vector<double>& figures, const std::vector<double>& baselines)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < figures.size() && i < baselines.size(); ++i)
        ratios.push_back(figures[i] / baselines[i]);
    return median(ratios);
}

// Sleeps in the event loop for ms.
void sleepInLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A pseudo-terminal that opens like a port and answers nothing, linked as <dir>/<name>.
class TSilentPort
{
public:
    TSilentPort(const QString& dir, const QString& name)
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        m_link = QDir(dir).filePath(name);
        QFile::remove(m_link);
        m_ok = QFile::link(QString::fromLocal8Bit(::ptsname(m_master)), m_link);
    }
    ~TSilentPort()
    {
        if (!m_link.isEmpty())
            QFile::remove(m_link);
        if (m_master >= 0)
            ::close(m_master);
    }
    TSilentPort(const TSilentPort&) = delete;
    TSilentPort& operator=(const TSilentPort&) = delete;
    bool Ok() const { return m_ok; }

private:
    int m_master = -1;
    QString m_link;
    bool m_ok = false;
};

struct TRow
{
    QString What;
    QString Figure;
    QString Baseline;
    QString Ratio;
    QString Target;
    QString Verdict; // ok or MISS
};

// Measures from the window's first paint to the moment lDetect announces the device.
class TDetectWatch : public QObject
{
public:
    explicit TDetectWatch(TForm1* form) : m_form(form)
    {
        form->installEventFilter(this);
        form->lDetect->installEventFilter(this);
    }
    qint64 FirstPaintNs = 0;
    qint64 DetectedNs = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const qint64 now = nowNs();
        if (watched == m_form && event->type() == QEvent::Paint && FirstPaintNs == 0)
            FirstPaintNs = now;
        // lDetect sizes itself to the success text: its resize comes the moment the text is set.
        if (watched == m_form->lDetect && event->type() == QEvent::Resize && DetectedNs == 0 &&
            m_form->lDetect->text().startsWith(DetectedPrefix))
            DetectedNs = now;
        return false;
    }

private:
    TForm1* m_form;
};

class TSuite
{
public:
    TSuite(bool quick, const QStringList& only) : m_quick(quick), m_only(only) {}
    int Run();

private:
    bool wanted(const char* row) const { return m_only.isEmpty() || m_only.contains(QLatin1String(row)); }
    bool ensureFast();
    bool prepareMedia();
    void pacedRuns();
    void fastRuns();
    void conversionRuns();
    void idleBaseline();
    void memoryRuns();
    void detectionRuns();
    void showWindowRuns();
    void collect(const TUploadRecord& record, bool probed);
    bool conversionOnly(const QStringList& files, int runs, int ackTimeoutMs, const QString& what,
                        const std::function<bool(const TUploadRecord&)>& between);
    void finishRows();
    std::map<QString, double> idleJitter();
    void print() const;
    void problem(const QString& what);
    bool runsOk(const TUploadRecord& record, const QString& what);

    struct TPaced
    {
        bool Ok = false;
        TUploadRecord Record;
        TWireTimes Wire;
    };
    TPaced pacedUpload(const QString& name, const QStringList& files);

    struct TRaw
    {
        bool Ok = false;
        double CpuPerByte = 0;
    };
    TRaw rawLoop(const QString& link, const QByteArray& payload, TDevice& device);

    bool m_quick;
    QStringList m_only;
    bool m_verbose = qEnvironmentVariableIntValue("RAVELON_BENCH_VERBOSE") > 0;
    QTemporaryDir m_root;
    QString m_scratch; // an application folder for conversions outside the window
    QStringList m_pacedClips;
    QString m_clip30;
    QString m_sendClip;
    QStringList m_five;
    QString m_mem10s;
    QString m_mem10min;

    TWindowDirs m_fastDirs;
    std::unique_ptr<TDevice> m_fastDevice;
    std::unique_ptr<TForm1> m_fastForm;

    QMap<QString, TRow> m_rows;
    QStringList m_problems;
    std::map<QString, std::vector<double>> m_stallMs;  // phase: the longest stall of every run
    std::map<QString, std::vector<double>> m_lateMs;   // phase: the longest lateness of every run, waits included
    std::map<QString, std::vector<double>> m_cpuShare; // phase: processor time per second of every run
    std::vector<double> m_pacedRates;
    struct TSpan
    {
        QString Phase;
        qint64 StartNs;
        qint64 EndNs;
    };
    QList<TSpan> m_probedSpans; // the phases of the uploads that carried the stall probe
    QProcess m_jitter;          // an idle timer beside them: the machine's own wake-up jitter
    QString m_jitterFile;
    double m_idleShare = -1;
};

void TSuite::problem(const QString& what)
{
    progress(QStringLiteral("could not run: ") + what);
    m_problems << what;
}

bool TSuite::runsOk(const TUploadRecord& record, const QString& what)
{
    if (record.BoxTexts != QStringList{QStringLiteral("Kész!")}) {
        problem(QStringLiteral("%1: the upload did not succeed (%2)")
                    .arg(what, record.BoxTexts.join(QLatin1String(" | "))));
        return false;
    }
    return true;
}

bool TSuite::prepareMedia()
{
    if (!m_root.isValid()) {
        problem(QStringLiteral("no temporary folder"));
        return false;
    }
    QDir(m_root.path()).mkpath(QStringLiteral("media"));
    const auto media = [&](const QString& name) { return m_root.filePath(QStringLiteral("media/") + name); };
    m_scratch = makeWindowDirs(m_root.filePath(QStringLiteral("scratch"))).AppDir;

    QList<std::pair<QString, double>> files;
    if (wanted("1")) {
        const int pacedCount = m_quick ? 2 : 3;
        for (int i = 0; i < pacedCount; ++i) {
            m_pacedClips << media(QStringLiteral("paced %1.mp3").arg(i + 1));
            files << std::pair{m_pacedClips.last(), m_quick ? 0.5 : 2.0};
        }
    }
    if (wanted("2")) {
        m_sendClip = media(QStringLiteral("send.mp3"));
        files << std::pair{m_sendClip, m_quick ? 5.0 : 30.0};
    }
    if (!m_quick && wanted("7")) {
        m_clip30 = media(QStringLiteral("clip 30 s.mp3"));
        files << std::pair{m_clip30, 30.0};
    }
    if (!m_quick && wanted("5")) {
        for (int i = 0; i < 5; ++i) {
            m_five << media(QStringLiteral("song %1.mp3").arg(i + 1));
            files << std::pair{m_five.last(), 20.0};
        }
    }
    if (!m_quick && wanted("6")) {
        m_mem10s = media(QStringLiteral("ten seconds.wav"));
        m_mem10min = media(QStringLiteral("ten minutes.wav"));
        files << std::pair{m_mem10s, 10.0} << std::pair{m_mem10min, 600.0};
    }
    progress(QStringLiteral("making %1 media files with ffmpeg").arg(files.size()));
    for (const auto& [path, seconds] : files) {
        if (!makeMedia(path, seconds)) {
            problem(QStringLiteral("cannot make %1").arg(path));
            return false;
        }
    }
    return true;
}

// Rows 3 and 4 from one upload: the probe's lateness per phase from runs that carry it, the processor share
// per phase from runs that do not.
void TSuite::collect(const TUploadRecord& record, bool probed)
{
    if (m_verbose) {
        for (const TPhase& p : record.Phases) {
            progress(QStringLiteral("   %1: %2 s from Start, %3 s long, processor %4 s, probe late by %5 ms at "
                                    "most (%6 ms not counting waits for a processor, %7 s into the phase, "
                                    "on a processor %8 ms of it)")
                         .arg(p.Name, -12)
                         .arg(fixed(double(p.StartNs - record.ClickNs) / 1e9, 3))
                         .arg(fixed(p.Seconds(), 3))
                         .arg(fixed(p.Cpu(), 3))
                         .arg(fixed(double(p.MaxLateNs) / 1e6, 1))
                         .arg(fixed(double(p.MaxStallNs) / 1e6, 1))
                         .arg(fixed(p.MaxStallNs ? double(p.MaxStallAtNs - p.StartNs) / 1e9 : 0.0, 3))
                         .arg(fixed(double(p.MaxStallCpuNs) / 1e6, 1)));
        }
    }
    for (const char* name : {"conversion", "erase", "preparation", "sending"}) {
        const QList<TPhase> phases = record.Named(QLatin1String(name));
        if (phases.isEmpty())
            continue;
        qint64 late = 0, stall = 0;
        double cpu = 0, wall = 0;
        for (const TPhase& p : phases) {
            late = qMax(late, p.MaxLateNs);
            stall = qMax(stall, p.MaxStallNs);
            cpu += p.Cpu();
            wall += p.Seconds();
        }
        if (probed) {
            m_stallMs[QLatin1String(name)].push_back(double(stall) / 1e6);
            m_lateMs[QLatin1String(name)].push_back(double(late) / 1e6);
            for (const TPhase& p : phases)
                m_probedSpans << TSpan{p.Name, p.StartNs, p.EndNs};
        } else if (wall > 0.05)
            m_cpuShare[QLatin1String(name)].push_back(cpu / wall);
    }
}

TSuite::TPaced TSuite::pacedUpload(const QString& name, const QStringList& files)
{
    TPaced result;
    const TWindowDirs dirs = makeWindowDirs(m_root.filePath(name));
    TDevice device(dirs.PortsDir, QStringLiteral("COM1"), TDevice::Reader::Paced);
    if (!device.Start()) {
        problem(name + QStringLiteral(": the emulator behind the paced line did not start"));
        return result;
    }
    std::unique_ptr<TForm1> form = openWindow(dirs, 10000);
    if (!form) {
        problem(name + QStringLiteral(": the window did not find the device"));
        return result;
    }
    const int from = device.EventCount();
    result.Record = upload(*form, files);
    if (!runsOk(result.Record, name))
        return result;
    if (!device.WaitForEventSince(from, QStringLiteral("upload-end"), 120000)) {
        problem(name + QStringLiteral(": the final zero byte did not arrive"));
        return result;
    }
    result.Wire = parseWire(device.EventsSince(from));
    if (!result.Wire.Complete() || result.Wire.FirstData < 0 || result.Wire.ClipBytes.size() != files.size()) {
        problem(name + QStringLiteral(": the emulator's events are incomplete"));
        return result;
    }
    collect(result.Record, true);
    result.Ok = true;
    return result;
}

// Rows 1 and 7: the uploader against the line's pace.
void TSuite::pacedRuns()
{
    if (wanted("1")) {
        progress(QStringLiteral("1: %1 clips through the paced 115200-baud line").arg(m_pacedClips.size()));
        const TPaced several = pacedUpload(QStringLiteral("paced"), m_pacedClips);
        if (several.Ok) {
            const TWireTimes& w = several.Wire;
            m_pacedRates.push_back(double(w.Characters - 1) / (w.End - w.FirstData));
        }
    }
    if (m_quick || !wanted("7"))
        return;

    progress(QStringLiteral("7: a 30-second clip through the paced line (about two minutes)"));
    const TPaced one = pacedUpload(QStringLiteral("paced30"), {m_clip30});
    if (!one.Ok)
        return;
    const TWireTimes& w = one.Wire;
    m_pacedRates.push_back(double(w.Characters - 1) / (w.End - w.FirstData));
    const std::optional<TPhase> erase = one.Record.First(QStringLiteral("erase"));
    // The erase command leaves the host as the erase stage begins and arrives at once on the idle line: its
    // arrival ties the emulator's clock to the host's.
    const double total = double(erase->StartNs - one.Record.ClickNs) / 1e9 + (w.End - w.Erase);

    std::vector<double> ffmpeg;
    const QString out = m_scratch + QStringLiteral("clip30.wav");
    for (int i = 0; i < 3; ++i) {
        const qint64 start = nowNs();
        if (!runProgram(encoderPath(), Conversion::EncoderArguments(m_clip30, out))) {
            problem(QStringLiteral("7: ffmpeg alone failed"));
            return;
        }
        ffmpeg.push_back(double(nowNs() - start) / 1e9);
    }
    const qint64 payload = w.ClipBytes.value(0);
    const double lineSeconds = double(1 + 1 + payload + 2) / LineRate; // C, D, payload, 00, 00
    const double baseline = median(ffmpeg) + lineSeconds;
    TRow row;
    row.What = QStringLiteral("Start to the final zero byte's arrival, 30-s clip, paced line");
    row.Figure = fixed(total, 2) + QStringLiteral(" s");
    row.Baseline = QStringLiteral("%1 s (ffmpeg %2 + line %3)")
                       .arg(fixed(baseline, 2), fixed(median(ffmpeg), 2), fixed(lineSeconds, 2));
    row.Ratio = fixed(total / baseline, 3);
    row.Target = QStringLiteral("<= 1.02");
    row.Verdict = total / baseline <= 1.02 ? QStringLiteral("ok") : QStringLiteral("MISS");
    m_rows[QStringLiteral("7")] = row;
}

TSuite::TRaw TSuite::rawLoop(const QString& link, const QByteArray& payload, TDevice& device)
{
    TRaw result;
    const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return result;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B115200);
    ::tcsetattr(fd, TCSANOW, &t);
    ::tcflush(fd, TCIFLUSH);
    const auto put = [fd](char byte) {
        for (;;) {
            if (::write(fd, &byte, 1) == 1)
                return true;
            if (errno != EINTR)
                return false;
        }
    };
    const int from = device.EventCount();
    bool ok = put(0x43);
    pollfd p = {fd, POLLIN, 0};
    char ack;
    ok = ok && ::poll(&p, 1, 20000) == 1 && ::read(fd, &ack, 1) == 1;
    ok = ok && put(0x44);
    const double cpu0 = processCpuSeconds();
    for (const char byte : payload) {
        if (!put(byte)) {
            ok = false;
            break;
        }
    }
    const double cpu1 = processCpuSeconds();
    ok = ok && put(0) && put(0);
    ::close(fd);
    if (!ok || !device.WaitForEventSince(from, QStringLiteral("upload-end"), 120000))
        return result;
    const TWireTimes wire = parseWire(device.EventsSince(from));
    if (wire.ClipBytes != QList<qint64>{payload.size()})
        return result;
    result.Ok = true;
    result.CpuPerByte = (cpu1 - cpu0) / double(payload.size());
    return result;
}

// Row 2, and the erase wait of rows 3 and 4: the send phase with the emulator reading as fast as it can.
// The emulator reading as fast as it can, as COM1, and a window that has found it.
bool TSuite::ensureFast()
{
    if (m_fastForm)
        return true;
    if (m_fastDevice)
        return false; // it failed before
    m_fastDirs = makeWindowDirs(m_root.filePath(QStringLiteral("fast")));
    m_fastDevice = std::make_unique<TDevice>(m_fastDirs.PortsDir, QStringLiteral("COM1"), TDevice::Reader::Fast);
    if (!m_fastDevice->Start()) {
        problem(QStringLiteral("the emulator did not start"));
        return false;
    }
    m_fastForm = openWindow(m_fastDirs, 10000);
    if (!m_fastForm) {
        problem(QStringLiteral("the window did not find the emulator"));
        return false;
    }
    return true;
}

void TSuite::fastRuns()
{
    const int runs = m_quick ? 2 : 3;
    progress(QStringLiteral("2: %1 uploads of a %2 clip to the emulator reading at full speed, each beside a plain "
                            "write() loop")
                 .arg(runs)
                 .arg(m_quick ? QStringLiteral("5-s") : QStringLiteral("30-s")));
    if (!ensureFast())
        return;
    // The device answers the erase command after a while, which gives the erase wait of rows 3 and 4.
    if (!m_fastDevice->Emulator().Command(QStringLiteral("ack-delay ") + (m_quick ? "300" : "1500"))) {
        problem(QStringLiteral("2: the emulator does not take the ack-delay command"));
        return;
    }
    const QByteArray payload = payloadOf(m_sendClip, m_scratch);
    if (payload.isEmpty()) {
        problem(QStringLiteral("2: cannot make the payload for the write() loop"));
        return;
    }
    const QString link = QDir(m_fastDirs.PortsDir).filePath(QStringLiteral("COM1"));
    std::vector<double> program, plain;
    for (int i = 0; i < runs; ++i) {
        const int from = m_fastDevice->EventCount();
        const TUploadRecord record = upload(*m_fastForm, {m_sendClip});
        if (!runsOk(record, QStringLiteral("2")) ||
            !m_fastDevice->WaitForEventSince(from, QStringLiteral("upload-end"), 120000))
            return;
        const TWireTimes wire = parseWire(m_fastDevice->EventsSince(from));
        double cpu = 0;
        for (const TPhase& p : record.Named(QStringLiteral("sending")))
            cpu += p.Cpu();
        if (wire.ClipBytes != QList<qint64>{payload.size()}) {
            problem(
                QStringLiteral("2: the device got %1 bytes, not %2").arg(wire.ClipBytes.value(0)).arg(payload.size()));
            return;
        }
        program.push_back(cpu / double(payload.size()));
        collect(record, true);

        const TRaw raw = rawLoop(link, payload, *m_fastDevice);
        if (!raw.Ok) {
            problem(QStringLiteral("2: the plain write() loop did not get its bytes through"));
            return;
        }
        plain.push_back(raw.CpuPerByte);
        if (m_verbose)
            progress(QStringLiteral("   window %1 us per byte, write() loop %2 us")
                         .arg(fixed(program.back() * 1e6, 2), fixed(plain.back() * 1e6, 2)));
    }
    m_fastDevice->Emulator().Command(QStringLiteral("ack-delay 0"));
    const double us = median(program) * 1e6;
    const double baseUs = median(plain) * 1e6;
    const double ratio = pairedRatio(program, plain);
    TRow row;
    row.What = QStringLiteral("processor time per payload byte, send phase, fast reader");
    row.Figure = fixed(us, 2) + QStringLiteral(" us");
    row.Baseline = fixed(baseUs, 2) + QStringLiteral(" us (plain write() loop)");
    row.Ratio = fixed(ratio, 2);
    row.Target = QStringLiteral("<= 2");
    row.Verdict = ratio <= 2 ? QStringLiteral("ok") : QStringLiteral("MISS");
    m_rows[QStringLiteral("2")] = row;
}

// Uploads that end after the erase wait: the device does not acknowledge the erase command and the window
// gives up after ackTimeoutMs, so that nothing is sent. They run without the stall probe, so that their
// processor time is the window's alone (row 4). between runs after each upload.
bool TSuite::conversionOnly(const QStringList& files, int runs, int ackTimeoutMs, const QString& what,
                            const std::function<bool(const TUploadRecord&)>& between)
{
    if (!ensureFast())
        return false;
    if (!m_fastDevice->Emulator().Command(QStringLiteral("ack none"))) {
        problem(what + QStringLiteral(": the emulator does not take the ack command"));
        return false;
    }
    TWindowDirs dirs = makeWindowDirs(m_root.filePath(QStringLiteral("conversion")));
    dirs.PortsDir = m_fastDirs.PortsDir;
    std::unique_ptr<TForm1> form = openWindow(dirs, ackTimeoutMs);
    bool ok = form != nullptr;
    if (!ok)
        problem(what + QStringLiteral(": the window did not find the device"));
    for (int i = 0; ok && i < runs; ++i) {
        const TUploadRecord record = upload(*form, files, false);
        if (record.Named(QStringLiteral("conversion")).size() != 1 || !record.First(QStringLiteral("erase"))) {
            problem(what +
                    QStringLiteral(": the window's conversion did not finish (%1)").arg(record.BoxTexts.join(' ')));
            ok = false;
            break;
        }
        collect(record, false);
        ok = !between || between(record);
    }
    m_fastDevice->Emulator().Command(QStringLiteral("ack 41"));
    return ok;
}

// Row 5, and row 4: five files converted by the window and by a shell loop, in turn.
void TSuite::conversionRuns()
{
    const int runs = 7;
    progress(QStringLiteral("5: converting 5 files, %1 times by the window and %1 times by a shell loop").arg(runs));

    // The same encoder arguments, run one file after another by /bin/sh.
    QStringList words;
    for (const QString& argument : Conversion::EncoderArguments(QStringLiteral("/@SRC@"), QStringLiteral("/@DST@"))) {
        if (argument == QLatin1String("/@SRC@"))
            words << QStringLiteral("\"$f\"");
        else if (argument == QLatin1String("/@DST@"))
            words << shellQuote(m_scratch) + QStringLiteral("tmp_\"$n\".wav");
        else
            words << shellQuote(argument);
    }
    const QString script = QStringLiteral("n=0\nfor f do\n    %1 %2 || exit 1\n    n=$((n + 1))\ndone\n")
                               .arg(shellQuote(encoderPath()), words.join(QLatin1Char(' ')));

    std::vector<double> window, shell;
    const bool ok = conversionOnly(m_five, runs, 1500, QStringLiteral("5"), [&](const TUploadRecord& record) {
        window.push_back(record.Named(QStringLiteral("conversion")).first().Seconds());
        const qint64 start = nowNs();
        if (!runProgram(QStringLiteral("/bin/sh"),
                        QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + m_five)) {
            problem(QStringLiteral("5: the shell loop failed"));
            return false;
        }
        shell.push_back(double(nowNs() - start) / 1e9);
        if (m_verbose)
            progress(
                QStringLiteral("   window %1 s, shell loop %2 s").arg(fixed(window.back(), 3), fixed(shell.back(), 3)));
        return true;
    });
    if (!ok)
        return;

    const double figure = median(window);
    const double baseline = median(shell);
    const double ratio = pairedRatio(window, shell);
    TRow row;
    row.What = QStringLiteral("conversion phase, 5 files (20-s MP3 each)");
    row.Figure = fixed(figure, 3) + QStringLiteral(" s");
    row.Baseline = fixed(baseline, 3) + QStringLiteral(" s (shell loop)");
    row.Ratio = fixed(ratio, 3);
    row.Target = QStringLiteral("<= 1.05");
    row.Verdict = ratio <= 1.05 ? QStringLiteral("ok") : QStringLiteral("MISS");
    m_rows[QStringLiteral("5")] = row;
}

void TSuite::idleBaseline()
{
    const int ms = m_quick ? 1000 : 2000;
    QByteArray out;
    if (!runProgram(QCoreApplication::applicationFilePath(), {QStringLiteral("idle"), QString::number(ms)}, 60000,
                    &out)) {
        problem(QStringLiteral("4: the idle process did not run"));
        return;
    }
    const QStringList words = QString::fromUtf8(out).simplified().split(QLatin1Char(' '));
    if (words.size() == 4 && words[0] == QLatin1String("cpu") && words[2] == QLatin1String("wall"))
        m_idleShare = words[1].toDouble() / words[3].toDouble();
}

// Row 6: the peak memory of the whole upload process, for a long and a short clip.
void TSuite::memoryRuns()
{
    progress(QStringLiteral("6: uploading a 10-second and a 10-minute clip under /usr/bin/time -v (about a minute)"));
    if (!ensureFast())
        return;
    double kb[2] = {0, 0};
    double ownKb[2] = {0, 0};
    const QString clips[2] = {m_mem10s, m_mem10min};
    static const QRegularExpression maxRss(QStringLiteral("Maximum resident set size \\(kbytes\\): (\\d+)"));
    static const QRegularExpression hwm(QStringLiteral("VmHWM-kB (\\d+)"));
    for (int i = 0; i < 2; ++i) {
        TWindowDirs dirs = makeWindowDirs(m_root.filePath(QStringLiteral("memory%1").arg(i)));
        const int from = m_fastDevice->EventCount();
        QByteArray out, err;
        if (!runProgram(QStringLiteral("/usr/bin/time"),
                        {QStringLiteral("-v"), QCoreApplication::applicationFilePath(), QStringLiteral("memory-upload"),
                         dirs.AppDir, m_fastDirs.PortsDir, clips[i]},
                        600000, &out, &err)) {
            problem(QStringLiteral("6: the upload process failed: %1").arg(QString::fromUtf8(out + err).right(400)));
            return;
        }
        const QRegularExpressionMatch m = maxRss.match(QString::fromUtf8(err));
        const QRegularExpressionMatch own = hwm.match(QString::fromUtf8(out));
        if (!m.hasMatch() || !own.hasMatch() ||
            !m_fastDevice->WaitForEventSince(from, QStringLiteral("upload-end"), 60000)) {
            problem(QStringLiteral("6: no figure from /usr/bin/time, or the upload did not end"));
            return;
        }
        const TWireTimes wire = parseWire(m_fastDevice->EventsSince(from));
        if (wire.ClipBytes.size() != 1 || wire.ClipBytes.first() < 44100 * 10) {
            problem(QStringLiteral("6: the device did not get the clip"));
            return;
        }
        kb[i] = m.captured(1).toDouble();
        ownKb[i] = own.captured(1).toDouble();
        progress(QStringLiteral("   %1: maximum resident set %2 kB (the uploader alone: %3 kB)")
                     .arg(QFileInfo(clips[i]).fileName())
                     .arg(kb[i])
                     .arg(ownKb[i]));
    }
    // The uploader's own peak is the figure; /usr/bin/time's counts the largest process of the tree, which is
    // ffmpeg's, so it is shown beside it.
    const auto mb = [](double kiB) { return kiB * 1024 / 1e6; };
    const double growth = mb(ownKb[1]) - mb(ownKb[0]);
    const double treeGrowth = mb(kb[1]) - mb(kb[0]);
    TRow row;
    row.What = QStringLiteral("peak memory uploading a 10-minute clip (with ffmpeg: %1 MB, 10-s clip %2 MB)")
                   .arg(fixed(mb(kb[1]), 1), fixed(mb(kb[0]), 1));
    row.Figure = fixed(mb(ownKb[1]), 1) + QStringLiteral(" MB");
    row.Baseline = fixed(mb(ownKb[0]), 1) + QStringLiteral(" MB (10-second clip)");
    row.Ratio = (growth >= 0 ? QStringLiteral("+") : QString()) + fixed(growth, 1) + QStringLiteral(" MB");
    row.Target = QStringLiteral("<= +5 MB");
    row.Verdict = growth <= 5 && treeGrowth <= 5 ? QStringLiteral("ok") : QStringLiteral("MISS");
    m_rows[QStringLiteral("6")] = row;
}

// Row 8: from the first paint to the detection text, with the device on the third of three ports.
void TSuite::detectionRuns()
{
    const int runs = 5;
    progress(QStringLiteral("8: detecting the device on the third of three ports, %1 times").arg(runs));
    if (!ensureFast())
        return;
    const TWindowDirs dirs = makeWindowDirs(m_root.filePath(QStringLiteral("detect")));
    TSilentPort com1(dirs.PortsDir, QStringLiteral("COM1"));
    TSilentPort com2(dirs.PortsDir, QStringLiteral("COM2"));
    const QString com3 = QDir(dirs.PortsDir).filePath(QStringLiteral("COM3"));
    if (!com1.Ok() || !com2.Ok() || !QFile::link(m_fastDevice->Emulator().SlavePath(), com3)) {
        problem(QStringLiteral("8: cannot set up the three ports"));
        return;
    }
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        TFormEnvironment env;
        env.AppDir = dirs.AppDir;
        env.PortNames = TPortNames(dirs.PortsDir, {});
        auto form = std::make_unique<TForm1>(env);
        TDetectWatch watch(form.get());
        form->show();
        const QDeadlineTimer deadline(10000);
        while (watch.DetectedNs == 0 && !deadline.hasExpired())
            sleepInLoop(5);
        if (watch.DetectedNs == 0 || watch.FirstPaintNs == 0 ||
            form->lDetect->text() != DetectedPrefix + QStringLiteral("COM3!")) {
            problem(QStringLiteral("8: the device was not detected on COM3 (%1)").arg(form->lDetect->text()));
            return;
        }
        ms.push_back(double(watch.DetectedNs - watch.FirstPaintNs) / 1e6);
        form.reset();
        sleepInLoop(50);
    }
    QFile::remove(com3);
    const double figure = median(ms);
    const double bound = 3 * 100.0 + 3 * 50.0;
    TRow row;
    row.What = QStringLiteral("first paint to \"Tonalix detected on COM3!\", device on port 3 of 3");
    row.Figure = fixed(figure, 0) + QStringLiteral(" ms");
    row.Baseline = fixed(bound, 0) + QStringLiteral(" ms (3 ticks + 3 answer windows)");
    row.Ratio = fixed(figure / bound, 2);
    row.Target = QStringLiteral("<= 1.1");
    row.Verdict = figure / bound <= 1.1 ? QStringLiteral("ok") : QStringLiteral("MISS");
    m_rows[QStringLiteral("8")] = row;
}

// Row 9: the program's start to its window's first paint, with 99 ports to open, against an empty Qt window.
void TSuite::showWindowRuns()
{
    progress(QStringLiteral("9: starting the window with 99 ports to try, and an empty Qt window (hyperfine)"));
    const QString ports = m_root.filePath(QStringLiteral("ports99"));
    QDir().mkpath(ports);
    std::vector<std::unique_ptr<TSilentPort>> silent;
    for (int n = 1; n <= 99; ++n) {
        silent.push_back(std::make_unique<TSilentPort>(ports, QStringLiteral("COM%1").arg(n)));
        if (!silent.back()->Ok()) {
            problem(QStringLiteral("9: cannot open 99 pseudo-terminals"));
            return;
        }
    }
    const QString json = m_root.filePath(QStringLiteral("hyperfine.json"));
    QProcess hyperfine;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RAVELON_PORTS_DIR"), ports);
    env.insert(QStringLiteral("RAVELON_SYSTEM_PORTS"), QStringLiteral("0"));
    hyperfine.setProcessEnvironment(env);
    hyperfine.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    hyperfine.setStandardOutputFile(QProcess::nullDevice());
    hyperfine.start(QStringLiteral("hyperfine"),
                    {QStringLiteral("-N"), QStringLiteral("--style"), QStringLiteral("none"),
                     QStringLiteral("--warmup"), QStringLiteral("3"), QStringLiteral("--runs"), QStringLiteral("20"),
                     QStringLiteral("--export-json"), json, shellQuote(binDir() + QStringLiteral("/bench-show-window")),
                     shellQuote(binDir() + QStringLiteral("/bench-empty-window"))});
    if (!hyperfine.waitForFinished(300000) || hyperfine.exitCode() != 0) {
        problem(QStringLiteral("9: hyperfine failed (is it installed? tools/setup installs it)"));
        return;
    }
    QFile file(json);
    file.open(QIODevice::ReadOnly);
    const QJsonArray results =
        QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("results")).toArray();
    if (results.size() != 2) {
        problem(QStringLiteral("9: no results from hyperfine"));
        return;
    }
    const double window = results[0].toObject().value(QLatin1String("median")).toDouble() * 1000;
    const double empty = results[1].toObject().value(QLatin1String("median")).toDouble() * 1000;
    TRow row;
    row.What = QStringLiteral("program start to the window's first paint, 99 ports to open");
    row.Figure = fixed(window, 0) + QStringLiteral(" ms");
    row.Baseline = fixed(empty, 0) + QStringLiteral(" ms (empty Qt window)");
    row.Ratio = fixed(window / empty, 2);
    row.Target = QStringLiteral("<= 1.5");
    row.Verdict = window / empty <= 1.5 ? QStringLiteral("ok") : QStringLiteral("MISS");
    m_rows[QStringLiteral("9")] = row;
}

// The idle timer's worst lateness in each phase of the probed uploads, in ms.
std::map<QString, double> TSuite::idleJitter()
{
    std::map<QString, double> worst;
    if (m_jitter.state() != QProcess::NotRunning) {
        m_jitter.closeWriteChannel();
        m_jitter.waitForFinished(5000);
    }
    QFile file(m_jitterFile);
    if (!file.open(QIODevice::ReadOnly))
        return worst;
    while (!file.atEnd()) {
        const QList<QByteArray> words = file.readLine().simplified().split(' ');
        if (words.size() != 2)
            continue;
        const qint64 at = words[0].toLongLong();
        const double ms = words[1].toDouble() / 1e6;
        for (const TSpan& span : std::as_const(m_probedSpans)) {
            if (at >= span.StartNs && at <= span.EndNs)
                worst[span.Phase] = qMax(worst[span.Phase], ms);
        }
    }
    return worst;
}

void TSuite::finishRows()
{
    if (!m_pacedRates.empty()) {
        const double rate = *std::min_element(m_pacedRates.begin(), m_pacedRates.end());
        TRow row;
        row.What = m_quick ? QStringLiteral("send rate on the virtual line, 2 short clips, paced line")
                           : QStringLiteral("send rate on the virtual line, paced line (lower of 3 clips, 1 clip)");
        row.Figure = fixed(rate, 0) + QStringLiteral(" B/s");
        row.Baseline = QStringLiteral("11520 B/s (the line)");
        row.Ratio = fixed(rate / LineRate, 4);
        row.Target = QStringLiteral(">= 0.99");
        row.Verdict = rate / LineRate >= 0.99 ? QStringLiteral("ok") : QStringLiteral("MISS");
        m_rows[QStringLiteral("1")] = row;
    }
    const std::pair<const char*, const char*> stalls[] = {
        {"conversion", "3a"}, {"erase", "3b"}, {"preparation", "3c"}, {"sending", "3d"}};
    std::map<QString, double> jitter = idleJitter();
    for (const auto& [phase, key] : stalls) {
        const auto found = m_stallMs.find(QLatin1String(phase));
        if (found == m_stallMs.end() || found->second.empty())
            continue;
        const std::vector<double>& late = m_lateMs[QLatin1String(phase)];
        const double ms = median(found->second);
        const double worst = *std::max_element(found->second.begin(), found->second.end());
        const double worstLate = *std::max_element(late.begin(), late.end());
        TRow row;
        row.What = QStringLiteral("event-loop stall, %1 (%2 runs; worst %3 ms, %4 with CPU waits; idle timer %5)")
                       .arg(QLatin1String(phase))
                       .arg(found->second.size())
                       .arg(fixed(worst, 1), fixed(worstLate, 1), fixed(jitter[QLatin1String(phase)], 1));
        row.Figure = fixed(ms, 1) + QStringLiteral(" ms");
        row.Baseline = fixed(StallBaselineMs, 1) + QStringLiteral(" ms (100 B of line)");
        row.Ratio = fixed(ms / StallBaselineMs, 2);
        row.Target = QStringLiteral("<= 50 ms");
        row.Verdict = ms <= 50 ? QStringLiteral("ok") : QStringLiteral("MISS");
        m_rows[QLatin1String(key)] = row;
    }
    const std::pair<const char*, const char*> shares[] = {{"conversion", "4a"}, {"erase", "4b"}};
    for (const auto& [phase, key] : shares) {
        const auto found = m_cpuShare.find(QLatin1String(phase));
        if (found == m_cpuShare.end() || found->second.empty() || m_idleShare < 0)
            continue;
        const double percent = median(found->second) * 100;
        const double idle = m_idleShare * 100;
        TRow row;
        row.What = QLatin1String(phase) == QLatin1String("conversion")
                       ? QStringLiteral("processor use while ffmpeg runs (the uploader alone)")
                       : QStringLiteral("processor use while waiting for the erase acknowledgement");
        row.Figure = fixed(percent, 2) + QStringLiteral(" %");
        row.Baseline = fixed(idle, 2) + QStringLiteral(" % (idle process)");
        row.Ratio =
            QStringLiteral("%1%2 pt").arg(percent >= idle ? QStringLiteral("+") : QString(), fixed(percent - idle, 2));
        row.Target = QStringLiteral("<= 2 %");
        row.Verdict = percent <= 2 ? QStringLiteral("ok") : QStringLiteral("MISS");
        m_rows[QLatin1String(key)] = row;
    }
}

void TSuite::print() const
{
    QString out;
    QTextStream s(&out);
    s << "\nRavelon Sound Uploader benchmarks (" << (m_quick ? "quick" : "full") << " run), "
      << QDateTime::currentDateTime().toString(Qt::ISODate) << ", " << QThread::idealThreadCount() << " cores, "
      << QSysInfo::prettyProductName() << ", build " << RAVELON_BENCH_BUILD_TYPE << "\n\n";
    const QStringList head{QStringLiteral("#"),        QStringLiteral("what"),  QStringLiteral("figure"),
                           QStringLiteral("baseline"), QStringLiteral("ratio"), QStringLiteral("target"),
                           QStringLiteral("")};
    QList<QStringList> lines{head};
    const QStringList all = m_quick
                                ? QStringList{"1", "2", "3a", "3b", "3c", "3d", "4a", "4b"}
                                : QStringList{"1", "2", "3a", "3b", "3c", "3d", "4a", "4b", "5", "6", "7", "8", "9"};
    for (const QString& key : all) {
        if (!wanted(key.left(1).toLatin1().constData()) && !m_rows.contains(key))
            continue;
        if (m_rows.contains(key)) {
            const TRow& r = m_rows[key];
            lines << QStringList{key, r.What, r.Figure, r.Baseline, r.Ratio, r.Target, r.Verdict};
        } else {
            lines << QStringList{key, QStringLiteral("(could not run)"), {}, {}, {}, {}, {}};
        }
    }
    QList<int> widths(head.size(), 0);
    for (const QStringList& line : lines) {
        for (int i = 0; i < line.size(); ++i)
            widths[i] = qMax(widths[i], int(line[i].size()));
    }
    for (const QStringList& line : lines) {
        QString text;
        for (int i = 0; i < line.size(); ++i)
            text += (i ? QStringLiteral("  ") : QString()) + line[i].leftJustified(widths[i]);
        s << "| " << text.trimmed() << "\n";
    }
    if (!m_problems.isEmpty())
        s << "\nCould not run: " << m_problems.join(QLatin1String("; ")) << "\n";
    std::fputs(out.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

int TSuite::Run()
{
    runTime();
    m_jitterFile = m_root.filePath(QStringLiteral("jitter.txt"));
    m_jitter.setProgram(QCoreApplication::applicationFilePath());
    m_jitter.setArguments({QStringLiteral("jitter"), m_jitterFile});
    m_jitter.setProcessChannelMode(QProcess::ForwardedChannels);
    m_jitter.start();
    if (prepareMedia()) {
        if (wanted("1") || wanted("7"))
            pacedRuns();
        if (wanted("2"))
            fastRuns();
        if (!m_quick && wanted("5"))
            conversionRuns();
        if (m_quick && !m_sendClip.isEmpty()) {
            progress(QStringLiteral("4: converting three 5-s clips, twice, without the stall probe"));
            conversionOnly({m_sendClip, m_sendClip, m_sendClip}, 2, 600, QStringLiteral("4"), nullptr);
        }
        if (!m_quick && wanted("6"))
            memoryRuns();
        if (!m_quick && wanted("8"))
            detectionRuns();
        idleBaseline();
        m_fastForm.reset();
        m_fastDevice.reset();
        if (!m_quick && wanted("9"))
            showWindowRuns();
    }
    finishRows();
    print();
    return m_problems.isEmpty() ? 0 : 1;
}

} // namespace

int Run(bool quick, const QStringList& only)
{
    TSuite suite(quick, only);
    return suite.Run();
}

int Idle(const QStringList& arguments)
{
    const int ms = arguments.value(0).toInt();
    const double cpu0 = processCpuSeconds();
    const qint64 start = nowNs();
    sleepInLoop(ms);
    std::printf("cpu %.6f wall %.6f\n", processCpuSeconds() - cpu0, double(nowNs() - start) / 1e9);
    return 0;
}

int MemoryUpload(const QStringList& arguments)
{
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: ravelon-bench memory-upload <app dir> <ports dir> <media>\n");
        return 2;
    }
    const TWindowDirs dirs{arguments[0], arguments[1]};
    std::unique_ptr<TForm1> form = openWindow(dirs, 10000);
    if (!form)
        return 1;
    const TUploadRecord record = upload(*form, {arguments[2]});
    form.reset();
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    static const QRegularExpression hwm(QStringLiteral("VmHWM:\\s*(\\d+) kB"));
    const QRegularExpressionMatch m = hwm.match(QString::fromUtf8(status.readAll()));
    std::printf("VmHWM-kB %s\n", qPrintable(m.captured(1)));
    if (record.BoxTexts != QStringList{QStringLiteral("Kész!")}) {
        std::fprintf(stderr, "the upload did not succeed: %s\n", qPrintable(record.BoxTexts.join(' ')));
        return 1;
    }
    return 0;
}

} // namespace Suite
