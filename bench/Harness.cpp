/*
 * Gives the benchmarks their measuring tools and a way to drive the real window: clocks and
 * processor times read from the kernel, test sounds and expected payloads made with ffmpeg and the
 * uploader's own conversion, and folders where a window runs apart from the user's own. upload()
 * gives the window its files, begins a TRunProbe, clicks Start and ends the probe once the click
 * returns. Between Begin and End the probe opens a new phase whenever lStatus moves to another
 * stage, and its timers measure event-loop lateness and answer message boxes. parseWire reads the
 * same run from the emulator's side, out of its event lines.
 */
#include "bench/Harness.h"

#include "app/frmMain.h"
#include "audio/Conversion.h"
#include "audio/Payload.h"
#include "base/Languages.h"
#include "tests/support/EmulatorProcess.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace Bench {

qint64 nowNs()
{
    // A monotonic clock, so a step of the wall clock cannot make a phase's length negative.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

TSchedStat schedStat()
{
    // "<time on a processor> <time waiting to run> <time slices>", all of this thread.
    thread_local const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    char text[128];
    // pread at offset 0 rereads the whole file through the one descriptor the thread keeps open;
    // the descriptor is per thread because /proc/thread-self names the thread that opened it.
    const ssize_t n = fd < 0 ? -1 : ::pread(fd, text, sizeof text - 1, 0);
    TSchedStat stat;
    // When the file cannot be opened or read, both times stay 0, so the difference between two
    // readings comes out 0.
    if (n <= 0)
        return stat;
    // The read took at most sizeof text - 1 bytes, so this terminator always fits; sscanf needs
    // it.
    text[n] = 0;
    unsigned long long onCpu = 0, waiting = 0;
    // Only the first two fields are used; if they do not parse, both stay 0.
    if (std::sscanf(text, "%llu %llu", &onCpu, &waiting) == 2) {
        stat.OnCpuNs = qint64(onCpu);
        stat.WaitNs = qint64(waiting);
    }
    return stat;
}

namespace {

double seconds(const timeval& tv)
{
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

double cpuOf(int who)
{
    // usage starts zeroed, so a failed call counts as no processor time.
    rusage usage{};
    ::getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Sleeps in the event loop until done() holds, checking every 5 ms; false on timeout.
bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    // Each round runs a fresh nested event loop for 5 ms, so the window's timers and signals are
    // handled while waiting; done() is tested before the deadline, so a condition that already
    // holds returns true even with a timeout of 0.
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace

double processCpuSeconds()
{
    return cpuOf(RUSAGE_SELF);
}

double threadCpuSeconds()
{
    return cpuOf(RUSAGE_THREAD);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    // values is a copy, so sorting it leaves the caller's order alone; {3,1,2} gives 2, {4,1,3,2}
    // gives (2+3)/2 = 2.5, and an empty list gives 0.
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString binDir()
{
    return QCoreApplication::applicationDirPath();
}

QString encoderPath()
{
    return binDir() + QStringLiteral("/coder/ffmpeg");
}

bool runProgram(const QString& program, const QStringList& arguments, int timeoutMs, QByteArray* standardOutput,
                QByteArray* standardError)
{
    QProcess process;
    // stdin is the null device, so a child that reads input gets end-of-file and cannot block the
    // wait.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        qWarning("cannot start %s: %s", qPrintable(program), qPrintable(process.errorString()));
        return false;
    }
    // On timeout the child is killed and reaped for up to 5 s before the QProcess goes out of
    // scope.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        qWarning("%s took longer than %d ms", qPrintable(program), timeoutMs);
        return false;
    }
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    // Both outputs reach the caller even when the exit status below counts as a failure.
    if (standardOutput)
        *standardOutput = out;
    if (standardError)
        *standardError = err;
    // A crash and a nonzero exit code both count as failure.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s %s failed (%d): %s", qPrintable(program), qPrintable(arguments.join(' ')), process.exitCode(),
                 err.constData());
        return false;
    }
    return true;
}

bool makeMedia(const QString& path, double seconds)
{
    // Amplitudes 0.9 and 0.1 can add up to 1.0, full scale; the length is written with three
    // decimals, so 2.5 s becomes d=2.500.
    const QString tone =
        QStringLiteral("aevalsrc=exprs=0.9*sin(2*PI*440*t)+0.1*sin(2*PI*3100*t):s=44100:d=%1").arg(seconds, 0, 'f', 3);
    QStringList args{"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", tone};
    // Any path not ending in ".mp3" gets the WAV settings.
    if (path.endsWith(QLatin1String(".mp3")))
        args << QStringList{"-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k"};
    else
        args << QStringList{"-ac", "1", "-ar", "22050", "-c:a", "pcm_s16le"};
    args << path;
    return runProgram(encoderPath(), args);
}

QByteArray payloadOf(const QString& media, const QString& appDir)
{
    // The uploader's own conversion writes the uploader's temporary WAV for index 0 in appDir;
    // MakePayload then turns that WAV into the dat file.
    const Conversion::TResult converted =
        Conversion::ConvertEntry(Conversion::EncoderPath(appDir), media, Conversion::TempWavPath(appDir, 0));
    if (!converted.Ok) {
        qWarning("cannot convert %s: %s", qPrintable(media), qPrintable(converted.Error.In(1)));
        return {};
    }
    const QString wav = Conversion::TempWavPath(appDir, 0);
    const QString dat = Conversion::TempDatPath(appDir, 0);
    // MakePayload's outcome is not checked: if no dat file appears, the open fails and the payload
    // comes back empty.
    Payload::MakePayload(wav, dat, nullptr);
    QFile file(dat);
    QByteArray payload;
    if (file.open(QIODevice::ReadOnly))
        payload = file.readAll();
    // Both temporary files are removed, so the next call for index 0 starts without leftovers.
    file.remove();
    QFile::remove(wav);
    return payload;
}

TWindowDirs makeWindowDirs(const QString& root)
{
    QDir dir(root);
    // mkpath also makes root itself when it is missing.
    dir.mkpath(QStringLiteral("app/coder"));
    dir.mkpath(QStringLiteral("ports"));
    TWindowDirs dirs;
    // The trailing "/" matters: the coder path below is built by plain concatenation onto AppDir.
    dirs.AppDir = dir.filePath(QStringLiteral("app")) + QLatin1Char('/');
    dirs.PortsDir = dir.filePath(QStringLiteral("ports"));
    // The uploads make (and remove) their work folders here, and remember cut-off uploads here, never in the
    // user's own folders.
    dirs.WorkRoot = dir.filePath(QStringLiteral("work"));
    dirs.StateFile = dir.filePath(QStringLiteral("state/open-uploads"));
    const QString coder = dirs.AppDir + QStringLiteral("coder/ffmpeg");
    // An existing link is left alone, so a root can be reused across runs.
    if (!QFileInfo(coder).isSymLink())
        QFile::link(encoderPath(), coder);
    return dirs;
}

TFormEnvironment windowEnvironment(const TWindowDirs& dirs)
{
    TFormEnvironment env;
    env.AppDir = dirs.AppDir;
    env.WorkRoot = dirs.WorkRoot;
    env.OpenUploadsFile = dirs.StateFile;
    env.PortNames = TPortNames(dirs.PortsDir, {});
    return env;
}

std::unique_ptr<TForm1> openWindow(const TWindowDirs& dirs, int eraseAckTimeoutMs, int timeoutMs)
{
    TFormEnvironment env = windowEnvironment(dirs);
    env.EraseAckTimeoutMs = eraseAckTimeoutMs;
    // Fixed here, while the erase-acknowledgement timeout comes from the caller.
    env.DrainTimeoutMs = 120000;
    auto form = std::make_unique<TForm1>(env);
    form->show();
    // The window counts as ready once Start is enabled; on timeout the form is destroyed with its
    // unique_ptr and the caller gets null.
    if (!waitFor([&] { return form->btnStart->isEnabled(); }, timeoutMs)) {
        qWarning("the window did not find the device within %d ms", timeoutMs);
        return nullptr;
    }
    return form;
}

TDevice::TDevice(const QString& portsDir, const QString& port, Reader reader)
    : m_portsDir(portsDir), m_port(port), m_reader(reader)
{}

TDevice::~TDevice() = default;

bool TDevice::Start()
{
    TEmulatorProcess::Options options;
    options.PortsDir = m_portsDir;
    options.Port = m_port;
    // Only the paced reader gets --pace; the fast one reads as soon as the host writes.
    if (m_reader == Reader::Paced)
        options.ExtraArgs << QStringLiteral("--pace") << QString::number(LinePace);
    // Each Start makes a new emulator, replacing any earlier one.
    m_emulator = std::make_unique<TEmulatorProcess>(options);
    return m_emulator->Start();
}

int TDevice::EventCount() const
{
    // EventCount, EventsSince and WaitForEventSince all need Start to have been called, since
    // m_emulator is null before.
    return int(m_emulator->Events().size());
}

QStringList TDevice::EventsSince(int index) const
{
    return m_emulator->Events().mid(index);
}

bool TDevice::WaitForEventSince(int from, const QString& prefix, int timeoutMs)
{
    int before = 0;
    const QStringList events = m_emulator->Events();
    for (int i = 0; i < from && i < events.size(); ++i) {
        if (events[i].startsWith(prefix))
            ++before;
    }
    return m_emulator->WaitForEvents(prefix, before + 1, timeoutMs);
}

TWireTimes parseWire(const QStringList& events)
{
    // A time is "t=" followed by digits and dots, at the line's start or after a space; a line
    // without one records -1.
    static const QRegularExpression time(QStringLiteral("(?:^| )t=([0-9.]+)"));
    static const QRegularExpression clipEnd(QStringLiteral("^clip \\d+ end bytes=(\\d+) "));
    TWireTimes wire;
    for (const QString& line : events) {
        const QRegularExpressionMatch t = time.match(line);
        const double at = t.hasMatch() ? t.captured(1).toDouble() : -1;
        // Erase, FirstData and End keep their first occurrence only, while every clip end is
        // recorded.
        if (line.startsWith(QLatin1String("erase ")) && wire.Erase < 0) {
            wire.Erase = at;
        } else if (line.startsWith(QLatin1String("clip ")) && line.contains(QLatin1String(" start ")) &&
                   wire.FirstData < 0) {
            wire.FirstData = at;
        } else if (const QRegularExpressionMatch end = clipEnd.match(line); end.hasMatch()) {
            wire.ClipBytes << end.captured(1).toLongLong();
            // Each clip adds its bytes plus 2, and the upload's end adds 1: clips of 100 and 50
            // bytes give 102 + 52 + 1 = 155 characters.
            wire.Characters += end.captured(1).toLongLong() + 2;
        } else if (line.startsWith(QLatin1String("upload-end ")) && wire.End < 0) {
            wire.End = at;
            wire.Characters += 1;
        }
    }
    return wire;
}

QString phaseName(const QString& statusText)
{
    using Languages::Stage;
    // An empty status is taken as the run being over.
    if (statusText.isEmpty())
        return QStringLiteral("ended");
    const std::pair<Stage, const char*> stages[] = {{Stage::Coding, "conversion"},
                                                    {Stage::Erasing, "erase"},
                                                    {Stage::FileCheck, "preparation"},
                                                    {Stage::Sending, "sending"},
                                                    {Stage::Success, "confirm"}};
    // While sending, the time left follows the stage's text.
    for (const auto& [stage, name] : stages) {
        // Matched by prefix in either language because the sending stage's text has the time left
        // after it; a text matching no stage is "other".
        if (statusText.startsWith(Languages::StageText(Languages::Hungarian, stage)) ||
            statusText.startsWith(Languages::StageText(Languages::English, stage)))
            return QLatin1String(name);
    }
    return QStringLiteral("other");
}

TRunProbe::TRunProbe(TForm1* form, bool stallProbe) : m_form(form), m_stallProbe(stallProbe)
{
    // A precise timer, so lateness shows the event loop being held up, not timer coalescing.
    m_probe.setTimerType(Qt::PreciseTimer);
    m_probe.setInterval(ProbeMs);
    connect(&m_probe, &QTimer::timeout, this, [this] { tick(); });
    m_boxes.setInterval(20);
    connect(&m_boxes, &QTimer::timeout, this, [this] { closeBoxes(); });
}

TRunProbe::~TRunProbe()
{
    // Removing the filter again covers a probe destroyed without End.
    m_form->lStatus->removeEventFilter(this);
}

void TRunProbe::Begin()
{
    const qint64 now = nowNs();
    // The text at Begin is the baseline, so only a later change opens a phase.
    m_text = m_form->lStatus->text();
    TPhase start;
    start.Name = QStringLiteral("start");
    start.StartNs = now;
    start.CpuStart = processCpuSeconds();
    m_phases = {start};
    m_boxTexts.clear();
    // lStatus sizes itself to every new text, and a visible widget gets its resize event at once: the change
    // of stage is seen the moment it happens, not at the probe's next tick.
    m_form->lStatus->installEventFilter(this);
    // The first tick measures its lateness from here.
    m_lastTick = now;
    m_lastSched = schedStat();
    if (m_stallProbe)
        m_probe.start();
}

void TRunProbe::End()
{
    const qint64 now = nowNs();
    // Catches a last change of text that neither a resize nor a tick has seen yet.
    check(now);
    m_phases.last().EndNs = now;
    m_phases.last().CpuEnd = processCpuSeconds();
    m_probe.stop();
    m_boxes.stop();
    m_form->lStatus->removeEventFilter(this);
}

QList<TPhase> TRunProbe::PhasesNamed(const QString& name) const
{
    QList<TPhase> found;
    for (const TPhase& p : m_phases) {
        if (p.Name == name)
            found << p;
    }
    return found;
}

bool TRunProbe::eventFilter(QObject* watched, QEvent* event)
{
    // Returning false lets the label still get its resize.
    if (watched == m_form->lStatus && event->type() == QEvent::Resize)
        check(nowNs());
    return false;
}

void TRunProbe::check(qint64 now)
{
    const QString text = m_form->lStatus->text();
    if (text == m_text)
        return;
    // The time left changing after the sending stage's text is no new phase.
    const bool samePhase = phaseName(text) == phaseName(m_text) && !text.isEmpty() && !m_text.isEmpty();
    m_text = text;
    if (samePhase)
        return;
    const double cpu = processCpuSeconds();
    m_phases.last().EndNs = now;
    m_phases.last().CpuEnd = cpu;
    TPhase next;
    next.Name = phaseName(text);
    next.StartNs = now;
    next.CpuStart = cpu;
    m_phases << next;
    // Boxes are answered only once the run has reached confirm or its end; boxes shown earlier
    // stay open.
    if ((next.Name == QLatin1String("confirm") || next.Name == QLatin1String("ended")) && !m_boxes.isActive())
        m_boxes.start();
}

void TRunProbe::tick()
{
    const qint64 now = nowNs();
    const TSchedStat sched = schedStat();
    // Lateness is the time since the last tick beyond the 10 ms period: a tick 37 ms after the
    // last one is 27 ms late, and if the thread waited 20 ms for a processor meanwhile, the stall
    // is 7 ms.
    const qint64 late = now - m_lastTick - qint64(ProbeMs) * 1000000;
    if (late > 0) {
        // Every phase the late interval touched had the event loop kept from running that long; the part
        // of it that the thread spent waiting for a processor was the machine's, not the program's.
        const qint64 stall = qMax<qint64>(0, late - (sched.WaitNs - m_lastSched.WaitNs));
        // Walks back from the current phase over every phase that was still open at the last tick;
        // the current phase is always included.
        for (qsizetype i = m_phases.size() - 1; i >= 0; --i) {
            TPhase& p = m_phases[i];
            if (i != m_phases.size() - 1 && p.EndNs < m_lastTick)
                break;
            p.MaxLateNs = qMax(p.MaxLateNs, late);
            if (stall > p.MaxStallNs) {
                p.MaxStallNs = stall;
                p.MaxStallAtNs = now;
                p.MaxStallCpuNs = sched.OnCpuNs - m_lastSched.OnCpuNs;
            }
        }
    }
    m_lastTick = now;
    m_lastSched = sched;
    // Also a fallback for a change of text that brought no resize.
    check(now);
}

void TRunProbe::closeBoxes()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible())
            continue;
        // The text is kept before the box is answered, so callers can see which message ended the
        // run.
        m_boxTexts << box->text();
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }
}

QList<TPhase> TUploadRecord::Named(const QString& name) const
{
    QList<TPhase> found;
    for (const TPhase& p : Phases) {
        if (p.Name == name)
            found << p;
    }
    return found;
}

std::optional<TPhase> TUploadRecord::First(const QString& name) const
{
    // Returns the earliest phase of that name.
    for (const TPhase& p : Phases) {
        if (p.Name == name)
            return p;
    }
    return std::nullopt;
}

TUploadRecord upload(TForm1& form, const QStringList& files, bool stallProbe)
{
    form.lbFiles->clear();
    form.lbFiles->addItems(files);
    // Begin and End bracket the click, which returns only once the run is over, so every phase of
    // the run falls between them.
    TRunProbe probe(&form, stallProbe);
    TUploadRecord record;
    probe.Begin();
    record.ClickNs = nowNs();
    form.btnStart->click();
    record.ReturnNs = nowNs();
    probe.End();
    // The phases and box texts are copied out before the probe goes out of scope.
    record.Phases = probe.Phases();
    record.BoxTexts = probe.BoxTexts();
    return record;
}

} // namespace Bench
