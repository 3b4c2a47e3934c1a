#include "bench/Suite.h"

#include "app/frmMain.h"
#include "audio/Conversion.h"
#include "base/Languages.h"
#include "bench/Harness.h"
#include "serial/Protocol.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/ScratchMachine.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace Suite {

namespace {

using namespace Bench;

constexpr double StallBaselineMs = 100.0 / LinePace * 1000.0;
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

// Characters per second on the emulator's line clock from the first data command to the final zero byte.
double lineRate(const TWireTimes& wire)
{
    return double(wire.Characters - 1) / (wire.End - wire.FirstData);
}

// Sleeps in the event loop for ms.
void sleepInLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The uploader's question box that is open, if any.
QMessageBox* openQuestion(const QString& text)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible() && box->text() == text)
            return box;
    }
    return nullptr;
}

// The environment a program of the project starts in as it does for a user, with scratch folders under home in
// place of the user's runtime (0700, as the system makes it), cache and state folders (its work folders, and the
// uploads it remembers as cut off), and with the ports of portsDir alone.
QProcessEnvironment scratchEnvironment(const QString& home, const QString& portsDir)
{
    const QDir dir(home);
    for (const char* sub : {"runtime", "cache", "state"})
        dir.mkpath(QLatin1String(sub));
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RAVELON_PORTS_DIR"), portsDir);
    env.insert(QStringLiteral("RAVELON_SYSTEM_PORTS"), QStringLiteral("0"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    return env;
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
        m_path = QString::fromLocal8Bit(::ptsname(m_master));
        m_ok = QFile::link(m_path, m_link);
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
    const QString& Path() const { return m_path; }

private:
    int m_master = -1;
    QString m_link;
    QString m_path;
    bool m_ok = false;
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

// Opens the cancel question with a second click on Start once the upload's write waits for room, as a user would,
// measures the window process's processor time while the question is open, and then answers it. Everything
// happens inside the upload's own event loops: the checks run on a timer while the run works, and the measuring
// window and the answer on timers inside the question's modal loop.
class TCancelQuestion : public QObject
{
public:
    struct TPlan
    {
        TEmulatorProcess* Device = nullptr;
        // The device stops reading once the payload has begun (the write then blocks for good) and reads again as
        // soon as the question is open, so that room comes back while it is open.
        bool StopReading = false;
        // The question opens while the upload's write waits for room, once the step progress shows this many bytes
        // and has stood still this long.
        qint64 FromBytes = 0;
        int StillMs = 0;
        int WindowMs = 2000; // the measuring window
        bool Cancel = false; // the answer: Yes (cancel) or No (go on)
    };

    // Made outside the upload: the event loops the upload runs are nested deeper.
    TCancelQuestion(TForm1& form, const TPlan& plan)
        : m_form(form), m_plan(plan), m_baseLoopLevel(QThread::currentThread()->loopLevel())
    {
        m_poll.setInterval(20);
        connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start();
    }

    // Processor seconds per second of the window process while the question was open; -1 when it was not measured.
    double Share = -1;
    QString Failure;

private:
    void poll()
    {
        if (phaseName(m_form.lStatus->text()) != QLatin1String("sending"))
            return;
        const int value = m_form.pb->value();
        const qint64 now = nowNs();
        if (!m_sending) {
            if (value <= 0)
                return;
            m_sending = true;
            if (m_plan.StopReading) {
                m_poll.stop();
                const bool stopped = m_plan.Device->Command(QStringLiteral("stop-reading"));
                m_poll.start();
                if (!stopped)
                    return fail(QStringLiteral("the emulator did not take stop-reading"));
            }
            return;
        }
        if (value != m_lastValue) {
            m_lastValue = value;
            m_stillSince = now;
        }
        // A write that waits for room runs an event loop of its own: this timer fires inside it.
        const bool inWriteWait = QThread::currentThread()->loopLevel() > m_baseLoopLevel;
        if (!inWriteWait || value < m_plan.FromBytes || now - m_stillSince < qint64(m_plan.StillMs) * 1000000)
            return;
        // The write waits for room: a second click on Start asks the question, and returns once it is answered.
        m_poll.stop();
        m_asked = nowNs();
        QTimer::singleShot(20, this, [this] { questionOpen(); });
        m_form.btnStart->click();
        if (Share < 0 && Failure.isEmpty())
            Failure = QStringLiteral("the question closed before it was measured");
    }

    void questionOpen()
    {
        m_box = openQuestion(Languages::MessageText(Languages::Hungarian, Languages::Message::CancelQuestion));
        if (!m_box) {
            if (nowNs() - m_asked > 5000000000LL)
                return fail(QStringLiteral("the cancel question did not open"));
            QTimer::singleShot(20, this, [this] { questionOpen(); });
            return;
        }
        if (m_plan.StopReading && !m_plan.Device->Command(QStringLiteral("resume-reading")))
            return fail(QStringLiteral("the emulator did not take resume-reading"));
        // The box has painted and the device reads again: from here on nothing happens but the wait.
        QTimer::singleShot(200, this, [this] {
            m_cpu0 = processCpuSeconds();
            m_t0 = nowNs();
            QTimer::singleShot(m_plan.WindowMs, this, [this] { windowEnded(); });
        });
    }

    void windowEnded()
    {
        const double cpu = processCpuSeconds() - m_cpu0;
        const double wall = double(nowNs() - m_t0) / 1e9;
        Share = cpu / wall;
        answer();
    }

    void answer()
    {
        if (m_box)
            m_box->button(m_plan.Cancel ? QMessageBox::Yes : QMessageBox::No)->click();
    }

    void fail(const QString& why)
    {
        if (Failure.isEmpty())
            Failure = why;
        m_poll.stop();
        answer();
    }

    TForm1& m_form;
    TPlan m_plan;
    int m_baseLoopLevel;
    QTimer m_poll;
    bool m_sending = false;
    int m_lastValue = -1;
    qint64 m_stillSince = 0;
    qint64 m_asked = 0;
    QPointer<QMessageBox> m_box;
    double m_cpu0 = 0;
    qint64 m_t0 = 0;
};

// What a row's measurement gives: the figure and its baseline, and what else the run saw.
struct TMeasured
{
    double Figure = 0;
    double Baseline = 0;
    QString Note;                // added to the row's text: the runs, worst cases, the figure's parts
    QString BaselineNote;        // in place of the row's baseline text, when the run tells more
    std::optional<double> Ratio; // paired runs: the median of the pairs' ratios, in place of figure / baseline
    QList<double> AlsoHeld;      // more quantities held to the row's target the same way
};

// What the ratio column shows, and what the target holds.
enum class TRelation
{
    Ratio,      // figure / baseline (or the measurement's own ratio)
    Difference, // figure - baseline
    Figure      // the figure itself
};

enum class TBound
{
    AtMost,
    AtLeast
};

// When a row is measured. Most rows make their own uploads, in the table's order; rows 3 and 4 are read from the
// uploads the others made (row 4 makes its own when row 5 did not run); the start-up row comes last, once every
// window of the suite is closed.
enum class TWhen
{
    OwnRuns,
    FromOtherRows,
    WindowsClosed
};

class TSuite;

// One row of the table: what it measures and how it is judged.
struct TRowDef
{
    const char* Key; // as printed: "1", "3a"
    int Number;      // what --only names
    bool Quick;      // part of the quick run (shortened)
    TWhen When;
    const char* What;
    const char* Unit;         // of figure and baseline
    int Decimals;             // of figure and baseline
    const char* BaselineText; // after the baseline's figure
    TRelation Shown;          // in the ratio column
    int ShownDecimals;
    TRelation Held; // what the target bounds
    TBound Bound;
    double Target;
    // Measures the row: nothing when it could not (a problem has been named) or had nothing to read.
    std::function<std::optional<TMeasured>(TSuite&)> Measure;
};

class TSuite
{
public:
    TSuite(bool quick, const QList<int>& only) : m_quick(quick), m_only(only) {}
    int Run();

    // The rows' measurements.
    std::optional<TMeasured> sendRate();                        // 1
    std::optional<TMeasured> sendCpu();                         // 2
    std::optional<TMeasured> stall(const char* phase);          // 3
    std::optional<TMeasured> processorShare(const char* phase); // 4
    std::optional<TMeasured> conversion();                      // 5
    std::optional<TMeasured> memory();                          // 6
    std::optional<TMeasured> startToDone();                     // 7
    std::optional<TMeasured> detection();                       // 8
    std::optional<TMeasured> startUp();                         // 9
    std::optional<TMeasured> questionShare();                   // 10
    std::optional<TMeasured> cliRate();                         // 11
    std::optional<TMeasured> cliStartToDone();                  // 12
    std::optional<TMeasured> cliCpu();                          // 13
    std::optional<TMeasured> evenVolume();                      // 14
    std::optional<TMeasured> plugIn(int silentPorts);           // 15

private:
    bool selected(const TRowDef& row) const;
    bool selected(int number) const;
    QString media(const QString& name, double seconds);
    QByteArray payloadFor(const QString& clip);
    bool ensureFast();
    bool ensureIdle();
    void collect(const TUploadRecord& record, bool probed);
    bool conversionOnly(const QStringList& files, int runs, int ackTimeoutMs, const QString& what,
                        const std::function<bool(const TUploadRecord&)>& between,
                        const std::function<void(TForm1&, int run)>& before = {});
    // The five 20-s MP3s of rows 5 and 14.
    QStringList fiveSongs();
    std::map<QString, double> idleJitter();
    QStringList columns(const TRowDef& row, const TMeasured& m) const;
    void print() const;
    void problem(const QString& what);
    bool runsOk(const TUploadRecord& record, const QString& what);

    struct TPaced
    {
        bool Ok = false;
        TUploadRecord Record;
        TWireTimes Wire;
    };
    struct TPacedWindow
    {
        std::unique_ptr<TDevice> Device;
        std::unique_ptr<TForm1> Form;
    };
    std::optional<TPacedWindow> pacedWindow(const QString& name, const QString& what);
    TPaced pacedUpload(const QString& name, const QStringList& files);
    const TPaced& pacedThirty();

    struct TFastSend
    {
        int Runs = 0;
        QString Clip;
        QByteArray Payload;
    };
    std::optional<TFastSend> fastSend(const QString& plan);
    std::optional<double> windowSendCpu(const TFastSend& send, bool stallProbe, const QString& row);

    struct TRaw
    {
        bool Ok = false;
        double CpuPerByte = 0;
    };
    TRaw rawLoop(const QString& link, const QByteArray& payload, TDevice& device);

    struct TIdeal
    {
        double Seconds = 0;
        QString Parts; // what it is made of, as the baseline's text shows them
    };
    std::optional<TIdeal> idealSeconds(const QString& clip, qint64 payloadBytes, const QString& row);

    std::optional<double> questionRun(bool paced, bool cancel, const QString& clip, const QByteArray& payload);
    // ravelon-upload as a child process, with the ports of portsDir and scratch folders of its own.
    struct TCliRun
    {
        bool Ok = false; // it ran and ended by itself
        int ExitCode = -1;
        double Cpu = 0;     // its own processor time, all its threads, not ffmpeg's, in seconds
        qint64 StartNs = 0; // when it was started
        QString Output;     // what it wrote
    };
    TCliRun runCli(const QStringList& arguments, const QString& portsDir, const std::function<void()>& whileRunning);
    // Rows 11 and 12: one run of --all to eight paced devices.
    struct TCliAll
    {
        bool Ok = false;
        QList<double> Rates;           // each device's characters per second on its line
        double StartToDoneSeconds = 0; // from the start to the last device's final zero byte
        qint64 Payload = 0;
        QString Clip;
    };
    const TCliAll& cliAll();

    bool m_quick;
    QList<int> m_only;
    bool m_verbose = qEnvironmentVariableIntValue("RAVELON_BENCH_VERBOSE") > 0;
    QTemporaryDir m_root;
    QString m_scratch; // an application folder for conversions outside the window
    QSet<QString> m_media;
    std::map<QString, QByteArray> m_payloads; // clip: the payload the uploader sends for it (empty: none could be made)

    TWindowDirs m_fastDirs;
    std::unique_ptr<TDevice> m_fastDevice;
    std::unique_ptr<TForm1> m_fastForm;
    bool m_fastFailed = false;

    std::optional<TPaced> m_thirty;            // the 30-s clip on the paced emulator (rows 1 and 7)
    std::optional<TCliAll> m_cliAll;           // eight paced devices at once (rows 11 and 12)
    std::map<QString, double> m_ffmpegSeconds; // clip: ffmpeg's own time to convert it (rows 7 and 12)
    bool m_conversionUploads = false;
    std::map<QString, TMeasured> m_results;
    QStringList m_problems;
    std::map<QString, std::vector<double>> m_stallMs;  // phase: the longest stall of every run
    std::map<QString, std::vector<double>> m_lateMs;   // phase: the longest lateness of every run, waits included
    std::map<QString, std::vector<double>> m_cpuShare; // phase: processor time per second of every run
    struct TSpan
    {
        QString Phase;
        qint64 StartNs;
        qint64 EndNs;
    };
    QList<TSpan> m_probedSpans; // the phases of the uploads that carried the stall probe
    QProcess m_jitter;          // an idle timer beside them: the machine's own wake-up jitter
    QString m_jitterFile;
    std::optional<std::map<QString, double>> m_jitterByPhase;
    double m_idleShare = -1;
};

// The rows, in the order they are printed. Phases come in the order of a run: conversion, preparation (every
// payload, then the confirming probe), erase, sending.
const std::vector<TRowDef>& table()
{
    using R = TRelation;
    using B = TBound;
    using W = TWhen;
    static const std::vector<TRowDef> rows = {
        {"1", 1, true, W::OwnRuns, "send rate on the virtual line, paced emulator", "B/s", 0, "(the line)", R::Ratio, 4,
         R::Ratio, B::AtLeast, 0.99, [](TSuite& s) { return s.sendRate(); }},
        {"2", 2, true, W::OwnRuns, "processor time per payload byte, send phase, fast reader", "us", 2,
         "(plain write() loop)", R::Ratio, 2, R::Ratio, B::AtMost, 2, [](TSuite& s) { return s.sendCpu(); }},
        {"3a", 3, true, W::FromOtherRows, "event-loop stall, conversion", "ms", 1, "(100 B of line)", R::Ratio, 2,
         R::Figure, B::AtMost, 50, [](TSuite& s) { return s.stall("conversion"); }},
        {"3b", 3, true, W::FromOtherRows, "event-loop stall, preparation", "ms", 1, "(100 B of line)", R::Ratio, 2,
         R::Figure, B::AtMost, 50, [](TSuite& s) { return s.stall("preparation"); }},
        {"3c", 3, true, W::FromOtherRows, "event-loop stall, erase", "ms", 1, "(100 B of line)", R::Ratio, 2, R::Figure,
         B::AtMost, 50, [](TSuite& s) { return s.stall("erase"); }},
        {"3d", 3, true, W::FromOtherRows, "event-loop stall, sending", "ms", 1, "(100 B of line)", R::Ratio, 2,
         R::Figure, B::AtMost, 50, [](TSuite& s) { return s.stall("sending"); }},
        {"4a", 4, true, W::FromOtherRows, "processor use while ffmpeg runs (the uploader alone)", "%", 2,
         "(idle process)", R::Difference, 2, R::Figure, B::AtMost, 2,
         [](TSuite& s) { return s.processorShare("conversion"); }},
        {"4b", 4, true, W::FromOtherRows, "processor use while waiting for the erase acknowledgement", "%", 2,
         "(idle process)", R::Difference, 2, R::Figure, B::AtMost, 2,
         [](TSuite& s) { return s.processorShare("erase"); }},
        {"5", 5, false, W::OwnRuns, "conversion phase, 5 files (20-s MP3 each)", "s", 3, "(shell loop)", R::Ratio, 3,
         R::Ratio, B::AtMost, 1.05, [](TSuite& s) { return s.conversion(); }},
        {"6", 6, false, W::OwnRuns, "peak memory uploading a 10-minute clip", "MB", 1, "(10-second clip)",
         R::Difference, 1, R::Difference, B::AtMost, 5, [](TSuite& s) { return s.memory(); }},
        {"7", 7, false, W::OwnRuns, "Start to the final zero byte's arrival, 30-s clip, paced emulator", "s", 2, "",
         R::Ratio, 3, R::Ratio, B::AtMost, 1.02, [](TSuite& s) { return s.startToDone(); }},
        {"8", 8, false, W::OwnRuns, "first paint to \"Tonalix detected on COM3!\", device on port 3 of 3", "ms", 0,
         "(3 ticks + 3 probes)", R::Ratio, 2, R::Ratio, B::AtMost, 1.1, [](TSuite& s) { return s.detection(); }},
        {"9", 9, false, W::WindowsClosed, "program start to the window's first paint, 99 ports to open", "ms", 0,
         "(empty Qt window)", R::Ratio, 2, R::Ratio, B::AtMost, 1.5, [](TSuite& s) { return s.startUp(); }},
        {"10", 10, true, W::OwnRuns, "processor use with the cancel question open during a blocked write", "%", 2,
         "(idle process)", R::Difference, 2, R::Difference, B::AtMost, 1, [](TSuite& s) { return s.questionShare(); }},
        {"11", 11, true, W::OwnRuns, "ravelon-upload --all, 8 paced devices at once: the slowest one's send rate",
         "B/s", 0, "(the line)", R::Ratio, 4, R::Ratio, B::AtLeast, 0.99, [](TSuite& s) { return s.cliRate(); }},
        {"12", 12, false, W::OwnRuns, "ravelon-upload --all, 8 paced devices, 30-s clip: start to the last final 00",
         "s", 2, "", R::Ratio, 3, R::Ratio, B::AtMost, 1.02, [](TSuite& s) { return s.cliStartToDone(); }},
        {"13", 13, true, W::OwnRuns, "ravelon-upload's processor time per payload byte, fast reader", "us", 3,
         "(the window's one-byte writes)", R::Ratio, 3, R::Ratio, B::AtMost, 0.25,
         [](TSuite& s) { return s.cliCpu(); }},
        {"14", 14, false, W::OwnRuns, "conversion phase, 5 files (20-s MP3 each), \"Even out the volume\" on", "s", 3,
         "(off)", R::Ratio, 3, R::Ratio, B::AtMost, 2, [](TSuite& s) { return s.evenVolume(); }},
        {"15a", 15, true, W::OwnRuns,
         "a CH340 plugged in while the window waits: its device file to \"Tonalix detected\", "
         "one silent UART",
         "ms", 0, "(one pass)", R::Ratio, 2, R::Ratio, B::AtMost, 1, [](TSuite& s) { return s.plugIn(1); }},
        {"15b", 15, false, W::OwnRuns, "the same with four silent UARTs", "ms", 0, "(one pass)", R::Ratio, 2, R::Ratio,
         B::AtMost, 1, [](TSuite& s) { return s.plugIn(4); }},
    };
    return rows;
}

bool TSuite::selected(int number) const
{
    for (const TRowDef& row : table()) {
        if (row.Number == number && selected(row))
            return true;
    }
    return false;
}

bool TSuite::selected(const TRowDef& row) const
{
    return (!m_quick || row.Quick) && (m_only.isEmpty() || m_only.contains(row.Number));
}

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

// A sound file made once, on first use; empty (and a problem named) when ffmpeg could not make it.
QString TSuite::media(const QString& name, double seconds)
{
    const QString path = m_root.filePath(QStringLiteral("media/") + name);
    if (m_media.contains(path))
        return path;
    QDir(m_root.path()).mkpath(QStringLiteral("media"));
    if (!makeMedia(path, seconds)) {
        problem(QStringLiteral("cannot make %1").arg(path));
        return {};
    }
    m_media.insert(path);
    return path;
}

// The payload the uploader sends for a clip, made once per clip; empty (and a problem named, once) when it could
// not be made.
QByteArray TSuite::payloadFor(const QString& clip)
{
    auto found = m_payloads.find(clip);
    if (found == m_payloads.end()) {
        const QByteArray payload = payloadOf(clip, m_scratch);
        if (payload.isEmpty())
            problem(QStringLiteral("cannot make the payload of %1 to compare with").arg(QFileInfo(clip).fileName()));
        found = m_payloads.emplace(clip, payload).first;
    }
    return found->second;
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
    for (const char* name : {"conversion", "preparation", "erase", "sending"}) {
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

// The emulator reading as fast as it can, as COM1, and a window that has found it (made again after the windows
// were closed for row 9).
bool TSuite::ensureFast()
{
    if (m_fastForm)
        return true;
    if (m_fastFailed)
        return false;
    if (!m_fastDevice) {
        m_fastDirs = makeWindowDirs(m_root.filePath(QStringLiteral("fast")));
        m_fastDevice = std::make_unique<TDevice>(m_fastDirs.PortsDir, QStringLiteral("COM1"), TDevice::Reader::Fast);
        if (!m_fastDevice->Start()) {
            m_fastFailed = true;
            problem(QStringLiteral("the emulator did not start"));
            return false;
        }
    }
    m_fastForm = openWindow(m_fastDirs, 10000);
    if (!m_fastForm) {
        m_fastFailed = true;
        problem(QStringLiteral("the window did not find the emulator"));
        return false;
    }
    return true;
}

// The processor share of an idle window process, the baseline of rows 4 and 10.
bool TSuite::ensureIdle()
{
    if (m_idleShare >= 0)
        return true;
    const int ms = m_quick ? 1000 : 2000;
    QByteArray out;
    if (!runProgram(QCoreApplication::applicationFilePath(), {QStringLiteral("idle"), QString::number(ms)}, 60000,
                    &out)) {
        problem(QStringLiteral("the idle process did not run"));
        return false;
    }
    const QStringList words = QString::fromUtf8(out).simplified().split(QLatin1Char(' '));
    if (words.size() != 4 || words[0] != QLatin1String("cpu") || words[2] != QLatin1String("wall")) {
        problem(QStringLiteral("the idle process said nothing useful"));
        return false;
    }
    m_idleShare = words[1].toDouble() / words[3].toDouble();
    return true;
}

// The emulator reading at the line's pace as COM1 of the window folders <root>/<name>, and a window that has found
// it; nothing (a problem named for what) when either fails.
std::optional<TSuite::TPacedWindow> TSuite::pacedWindow(const QString& name, const QString& what)
{
    const TWindowDirs dirs = makeWindowDirs(m_root.filePath(name));
    TPacedWindow paced;
    paced.Device = std::make_unique<TDevice>(dirs.PortsDir, QStringLiteral("COM1"), TDevice::Reader::Paced);
    if (!paced.Device->Start()) {
        problem(what + QStringLiteral(": the paced emulator did not start"));
        return std::nullopt;
    }
    paced.Form = openWindow(dirs, 10000);
    if (!paced.Form) {
        problem(what + QStringLiteral(": the window did not find the device"));
        return std::nullopt;
    }
    return paced;
}

TSuite::TPaced TSuite::pacedUpload(const QString& name, const QStringList& files)
{
    TPaced result;
    std::optional<TPacedWindow> paced = pacedWindow(name, name);
    if (!paced)
        return result;
    TDevice& device = *paced->Device;
    const int from = device.EventCount();
    result.Record = upload(*paced->Form, files);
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

// The 30-second clip through the paced emulator, made once for rows 1 and 7.
const TSuite::TPaced& TSuite::pacedThirty()
{
    if (!m_thirty) {
        progress(QStringLiteral("7: a 30-second clip through the paced emulator (about two minutes)"));
        const QString clip = media(QStringLiteral("thirty seconds.mp3"), 30);
        m_thirty = clip.isEmpty() ? TPaced{} : pacedUpload(QStringLiteral("paced30"), {clip});
    }
    return *m_thirty;
}

// Row 1: the uploader keeps the line busy, across the gaps between files too.
std::optional<TMeasured> TSuite::sendRate()
{
    const int count = m_quick ? 2 : 3;
    progress(QStringLiteral("1: %1 clips through the emulator reading at the line's pace").arg(count));
    QStringList clips;
    for (int i = 0; i < count; ++i) {
        clips << media(QStringLiteral("paced %1.mp3").arg(i + 1), m_quick ? 0.5 : 2.0);
        if (clips.last().isEmpty())
            return std::nullopt;
    }
    const TPaced several = pacedUpload(QStringLiteral("paced"), clips);
    if (!several.Ok)
        return std::nullopt;
    TMeasured m;
    m.Figure = lineRate(several.Wire);
    m.Note = QStringLiteral("(%1 clips of %2 s)").arg(count).arg(m_quick ? 0.5 : 2.0);
    if (!m_quick && selected(7)) {
        const TPaced& one = pacedThirty();
        if (one.Ok) {
            m.Figure = std::min(m.Figure, lineRate(one.Wire));
            m.Note = QStringLiteral("(lower of 3 clips of 2 s, 1 of 30 s)");
        }
    }
    m.Baseline = LinePace;
    return m;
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

// Rows 2 and 13: the runs, the clip (5 s in the quick run, 30 s otherwise) and its payload, with the emulator
// reading at full speed and a window that has found it; plan is the progress line, with %1 for the runs and %2 for
// the clip's length. Nothing when something is missing (a problem named).
std::optional<TSuite::TFastSend> TSuite::fastSend(const QString& plan)
{
    TFastSend send;
    send.Runs = m_quick ? 2 : 3;
    progress(plan.arg(send.Runs).arg(m_quick ? QStringLiteral("5-s") : QStringLiteral("30-s")));
    send.Clip =
        m_quick ? media(QStringLiteral("five seconds.mp3"), 5) : media(QStringLiteral("thirty seconds.mp3"), 30);
    if (send.Clip.isEmpty() || !ensureFast())
        return std::nullopt;
    send.Payload = payloadFor(send.Clip);
    if (send.Payload.isEmpty())
        return std::nullopt;
    return send;
}

// One upload of the clip by the window to the emulator reading at full speed: the processor time of its send
// phase per payload byte, or nothing (a problem named) when the device did not get the payload whole. With the
// stall probe the upload counts for row 3 too; without it the probe costs the window nothing.
std::optional<double> TSuite::windowSendCpu(const TFastSend& send, bool stallProbe, const QString& row)
{
    const int from = m_fastDevice->EventCount();
    const TUploadRecord record = upload(*m_fastForm, {send.Clip}, stallProbe);
    if (!runsOk(record, row))
        return std::nullopt;
    if (!m_fastDevice->WaitForEventSince(from, QStringLiteral("upload-end"), 120000)) {
        problem(row + QStringLiteral(": the final zero byte did not arrive"));
        return std::nullopt;
    }
    const TWireTimes wire = parseWire(m_fastDevice->EventsSince(from));
    if (wire.ClipBytes != QList<qint64>{send.Payload.size()}) {
        problem(
            row +
            QStringLiteral(": the device got %1 bytes, not %2").arg(wire.ClipBytes.value(0)).arg(send.Payload.size()));
        return std::nullopt;
    }
    double cpu = 0;
    for (const TPhase& p : record.Named(QStringLiteral("sending")))
        cpu += p.Cpu();
    if (stallProbe)
        collect(record, true);
    return cpu / double(send.Payload.size());
}

// Row 2, and the erase wait of row 3: the send phase with the emulator reading as fast as it can.
std::optional<TMeasured> TSuite::sendCpu()
{
    const std::optional<TFastSend> send =
        fastSend(QStringLiteral("2: %1 uploads of a %2 clip to the emulator reading at full speed, each beside a plain "
                                "write() loop"));
    if (!send)
        return std::nullopt;
    // The device answers the erase command after a while, which gives the erase wait of row 3.
    if (!m_fastDevice->Emulator().Command(QStringLiteral("ack-delay ") + (m_quick ? "300" : "1500"))) {
        problem(QStringLiteral("2: the emulator does not take the ack-delay command"));
        return std::nullopt;
    }
    const QString link = QDir(m_fastDirs.PortsDir).filePath(QStringLiteral("COM1"));
    std::vector<double> program, plain;
    for (int i = 0; i < send->Runs; ++i) {
        const std::optional<double> window = windowSendCpu(*send, true, QStringLiteral("2"));
        if (!window)
            return std::nullopt;
        program.push_back(*window);

        const TRaw raw = rawLoop(link, send->Payload, *m_fastDevice);
        if (!raw.Ok) {
            problem(QStringLiteral("2: the plain write() loop did not get its bytes through"));
            return std::nullopt;
        }
        plain.push_back(raw.CpuPerByte);
        if (m_verbose)
            progress(QStringLiteral("   window %1 us per byte, write() loop %2 us")
                         .arg(fixed(program.back() * 1e6, 2), fixed(plain.back() * 1e6, 2)));
    }
    m_fastDevice->Emulator().Command(QStringLiteral("ack-delay 0"));
    TMeasured m;
    m.Figure = median(program) * 1e6;
    m.Baseline = median(plain) * 1e6;
    m.Ratio = pairedRatio(program, plain);
    return m;
}

// The idle timer's worst lateness in each phase of the probed uploads, in ms; the timer ends here, as every upload
// that carries the probe has been made.
std::map<QString, double> TSuite::idleJitter()
{
    if (m_jitterByPhase)
        return *m_jitterByPhase;
    std::map<QString, double> worst;
    if (m_jitter.state() != QProcess::NotRunning) {
        m_jitter.closeWriteChannel();
        m_jitter.waitForFinished(5000);
    }
    QFile file(m_jitterFile);
    if (file.open(QIODevice::ReadOnly)) {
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
    }
    m_jitterByPhase = worst;
    return worst;
}

// Row 3: from every upload of rows 1, 2 and 7.
std::optional<TMeasured> TSuite::stall(const char* phase)
{
    if (m_stallMs.empty() && selected(3) && QLatin1String(phase) == QLatin1String("conversion"))
        problem(QStringLiteral("3: no upload carried the stall probe (rows 1, 2 and 7 make them)"));
    const auto found = m_stallMs.find(QLatin1String(phase));
    if (found == m_stallMs.end() || found->second.empty())
        return std::nullopt;
    const std::vector<double>& late = m_lateMs[QLatin1String(phase)];
    const double worst = *std::max_element(found->second.begin(), found->second.end());
    const double worstLate = *std::max_element(late.begin(), late.end());
    TMeasured m;
    m.Figure = median(found->second);
    m.Baseline = StallBaselineMs;
    m.Note = QStringLiteral("(%1 runs; worst %2 ms, %3 with CPU waits; idle timer %4)")
                 .arg(found->second.size())
                 .arg(fixed(worst, 1), fixed(worstLate, 1), fixed(idleJitter()[QLatin1String(phase)], 1));
    return m;
}

// Uploads that end after the erase wait: the device does not acknowledge the erase command and the window
// gives up after ackTimeoutMs, so that nothing is sent. They run without the stall probe, so that their
// processor time is the window's alone (row 4). between runs after each upload.
bool TSuite::conversionOnly(const QStringList& files, int runs, int ackTimeoutMs, const QString& what,
                            const std::function<bool(const TUploadRecord&)>& between,
                            const std::function<void(TForm1&, int run)>& before)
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
        if (before)
            before(*form, i);
        const TUploadRecord record = upload(*form, files, false);
        if (record.Named(QStringLiteral("conversion")).size() != 1 || !record.First(QStringLiteral("erase"))) {
            problem(what +
                    QStringLiteral(": the window's conversion did not finish (%1)").arg(record.BoxTexts.join(' ')));
            ok = false;
            break;
        }
        collect(record, false);
        m_conversionUploads = true;
        ok = !between || between(record);
    }
    m_fastDevice->Emulator().Command(QStringLiteral("ack 41"));
    return ok;
}

// Row 4: from the uploads of row 5 that end after the erase wait, or from uploads of its own like them.
std::optional<TMeasured> TSuite::processorShare(const char* phase)
{
    if (!m_conversionUploads && selected(4)) {
        progress(QStringLiteral("4: converting three 5-s clips, twice, without the stall probe"));
        const QString clip = media(QStringLiteral("five seconds.mp3"), 5);
        m_conversionUploads = true; // tried once
        if (clip.isEmpty() || !conversionOnly({clip, clip, clip}, 2, 600, QStringLiteral("4"), nullptr))
            return std::nullopt;
    }
    const auto found = m_cpuShare.find(QLatin1String(phase));
    if (found == m_cpuShare.end() || found->second.empty() || !ensureIdle())
        return std::nullopt;
    TMeasured m;
    m.Figure = median(found->second) * 100;
    m.Baseline = m_idleShare * 100;
    return m;
}

// Row 5, and row 4: five files converted by the window and by a shell loop, in turn.
std::optional<TMeasured> TSuite::conversion()
{
    const int runs = 7;
    progress(QStringLiteral("5: converting 5 files, %1 times by the window and %1 times by a shell loop").arg(runs));
    const QStringList five = fiveSongs();
    if (five.isEmpty())
        return std::nullopt;

    // The same encoder arguments, run one file after another by /bin/sh, the WAV file on the standard output.
    QStringList words;
    for (const QString& argument : Conversion::EncoderArguments(QStringLiteral("/@SRC@"))) {
        if (argument == QLatin1String("/@SRC@"))
            words << QStringLiteral("\"$f\"");
        else
            words << shellQuote(argument);
    }
    words << QStringLiteral(">") + shellQuote(m_scratch) + QStringLiteral("tmp_\"$n\".wav");
    const QString script = QStringLiteral("n=0\nfor f do\n    %1 %2 || exit 1\n    n=$((n + 1))\ndone\n")
                               .arg(shellQuote(encoderPath()), words.join(QLatin1Char(' ')));

    std::vector<double> window, shell;
    const bool ok = conversionOnly(five, runs, 1500, QStringLiteral("5"), [&](const TUploadRecord& record) {
        window.push_back(record.Named(QStringLiteral("conversion")).first().Seconds());
        const qint64 start = nowNs();
        if (!runProgram(QStringLiteral("/bin/sh"),
                        QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + five)) {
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
        return std::nullopt;
    TMeasured m;
    m.Figure = median(window);
    m.Baseline = median(shell);
    m.Ratio = pairedRatio(window, shell);
    return m;
}

QStringList TSuite::fiveSongs()
{
    QStringList five;
    for (int i = 0; i < 5; ++i) {
        five << media(QStringLiteral("song %1.mp3").arg(i + 1), 20);
        if (five.last().isEmpty())
            return {};
    }
    return five;
}

// Row 14: the five files of row 5 converted by the window with "Even out the volume" ticked and not, in turn: the
// measurement pass (one ffmpeg run for the five) and each clip's conversion with its gain, against the conversion
// alone.
std::optional<TMeasured> TSuite::evenVolume()
{
    const int pairs = 5;
    progress(QStringLiteral("14: converting 5 files, %1 times with \"Even out the volume\" and %1 times without")
                 .arg(pairs));
    const QStringList five = fiveSongs();
    if (five.isEmpty())
        return std::nullopt;
    std::vector<double> on, off;
    bool evened = false;
    const bool ok = conversionOnly(
        five, 2 * pairs, 1500, QStringLiteral("14"),
        [&](const TUploadRecord& record) {
            (evened ? on : off).push_back(record.Named(QStringLiteral("conversion")).first().Seconds());
            if (m_verbose)
                progress(QStringLiteral("   %1: %2 s")
                             .arg(evened ? QStringLiteral("on") : QStringLiteral("off"),
                                  fixed(record.Named(QStringLiteral("conversion")).first().Seconds(), 3)));
            return true;
        },
        [&](TForm1& form, int run) {
            evened = run % 2 == 0;
            form.chkEvenVolume->setChecked(evened);
        });
    if (!ok || on.size() != off.size())
        return std::nullopt;
    TMeasured m;
    m.Figure = median(on);
    m.Baseline = median(off);
    m.Ratio = pairedRatio(on, off);
    return m;
}

// Row 6: the peak memory of the whole upload process, for a long and a short clip.
std::optional<TMeasured> TSuite::memory()
{
    progress(QStringLiteral("6: uploading a 10-second and a 10-minute clip under /usr/bin/time -v (about a minute)"));
    const QString clips[2] = {media(QStringLiteral("ten seconds.wav"), 10),
                              media(QStringLiteral("ten minutes.wav"), 600)};
    if (clips[0].isEmpty() || clips[1].isEmpty() || !ensureFast())
        return std::nullopt;
    double kb[2] = {0, 0};
    double ownKb[2] = {0, 0};
    static const QRegularExpression maxRss(QStringLiteral("Maximum resident set size \\(kbytes\\): (\\d+)"));
    static const QRegularExpression hwm(QStringLiteral("VmHWM-kB (\\d+)"));
    for (int i = 0; i < 2; ++i) {
        const QString root = m_root.filePath(QStringLiteral("memory%1").arg(i));
        const int from = m_fastDevice->EventCount();
        QByteArray out, err;
        if (!runProgram(QStringLiteral("/usr/bin/time"),
                        {QStringLiteral("-v"), QCoreApplication::applicationFilePath(), QStringLiteral("memory-upload"),
                         root, m_fastDirs.PortsDir, clips[i]},
                        600000, &out, &err)) {
            problem(QStringLiteral("6: the upload process failed: %1").arg(QString::fromUtf8(out + err).right(400)));
            return std::nullopt;
        }
        const QRegularExpressionMatch max = maxRss.match(QString::fromUtf8(err));
        const QRegularExpressionMatch own = hwm.match(QString::fromUtf8(out));
        if (!max.hasMatch() || !own.hasMatch() ||
            !m_fastDevice->WaitForEventSince(from, QStringLiteral("upload-end"), 60000)) {
            problem(QStringLiteral("6: no figure from /usr/bin/time, or the upload did not end"));
            return std::nullopt;
        }
        const TWireTimes wire = parseWire(m_fastDevice->EventsSince(from));
        if (wire.ClipBytes.size() != 1 || wire.ClipBytes.first() < 44100 * 10) {
            problem(QStringLiteral("6: the device did not get the clip"));
            return std::nullopt;
        }
        kb[i] = max.captured(1).toDouble();
        ownKb[i] = own.captured(1).toDouble();
        progress(QStringLiteral("   %1: maximum resident set %2 kB (the uploader alone: %3 kB)")
                     .arg(QFileInfo(clips[i]).fileName())
                     .arg(kb[i])
                     .arg(ownKb[i]));
    }
    // The uploader's own peak is the figure; /usr/bin/time's counts the largest process of the tree, which is
    // ffmpeg's, so it is shown beside it and held to the same bound.
    const auto mb = [](double kiB) { return kiB * 1024 / 1e6; };
    TMeasured m;
    m.Figure = mb(ownKb[1]);
    m.Baseline = mb(ownKb[0]);
    m.Note = QStringLiteral("(with ffmpeg: %1 MB, 10-s clip %2 MB)").arg(fixed(mb(kb[1]), 1), fixed(mb(kb[0]), 1));
    m.AlsoHeld = {mb(kb[1]) - mb(kb[0])};
    return m;
}

// The least time an upload of clip can take: ffmpeg alone converting it (the median of three runs, timed once per
// clip), the confirming probes, and the line carrying V V, C, D, the payload and the two zero bytes. Nothing (a
// problem named for row) when ffmpeg fails.
std::optional<TSuite::TIdeal> TSuite::idealSeconds(const QString& clip, qint64 payloadBytes, const QString& row)
{
    if (clip.isEmpty())
        return std::nullopt;
    auto ffmpeg = m_ffmpegSeconds.find(clip);
    if (ffmpeg == m_ffmpegSeconds.end()) {
        std::vector<double> runs;
        QByteArray out;
        for (int i = 0; i < 3; ++i) {
            const qint64 start = nowNs();
            if (!runProgram(encoderPath(), Conversion::EncoderArguments(clip), 600000, &out)) {
                problem(row + QStringLiteral(": ffmpeg alone failed"));
                return std::nullopt;
            }
            runs.push_back(double(nowNs() - start) / 1e9);
        }
        ffmpeg = m_ffmpegSeconds.emplace(clip, median(runs)).first;
    }
    // The confirming probes: the line quiet for a while, then each probe's answer read one answer window after it
    // and the line quiet again after it, before the erase command.
    const int probes = TUploadSettings().ConfirmProbes;
    const double probe =
        (Protocol::ProbeQuietMs + probes * (Protocol::ProbeAnswerWindowMs + Protocol::ProbeQuietMs)) / 1000.0;
    const double line = double(probes + 1 + 1 + payloadBytes + 2) / LinePace; // V V, C, D, payload, 00, 00
    TIdeal ideal;
    ideal.Seconds = ffmpeg->second + probe + line;
    ideal.Parts =
        QStringLiteral("ffmpeg %1 + probe %2 + line %3").arg(fixed(ffmpeg->second, 2), fixed(probe, 2), fixed(line, 2));
    return ideal;
}

// Row 7: Start to the final zero byte's arrival, against the encoder's own time and the line's.
std::optional<TMeasured> TSuite::startToDone()
{
    const TPaced& one = pacedThirty();
    if (!one.Ok)
        return std::nullopt;
    const TWireTimes& w = one.Wire;
    const std::optional<TPhase> erase = one.Record.First(QStringLiteral("erase"));
    // The erase command leaves the host as the erase stage begins and arrives at once on the idle line (the
    // confirming probe's answer has come and gone): its arrival ties the emulator's clock to the host's.
    const double total = double(erase->StartNs - one.Record.ClickNs) / 1e9 + (w.End - w.Erase);

    const std::optional<TIdeal> ideal =
        idealSeconds(media(QStringLiteral("thirty seconds.mp3"), 30), w.ClipBytes.value(0), QStringLiteral("7"));
    if (!ideal)
        return std::nullopt;
    TMeasured m;
    m.Figure = total;
    m.Baseline = ideal->Seconds;
    m.BaselineNote = QStringLiteral("(%1)").arg(ideal->Parts);
    return m;
}

// Row 8: from the first paint to the detection text, with the device on the third of three ports.
std::optional<TMeasured> TSuite::detection()
{
    const int runs = 5;
    progress(QStringLiteral("8: detecting the device on the third of three ports, %1 times").arg(runs));
    if (!ensureFast())
        return std::nullopt;
    const TWindowDirs dirs = makeWindowDirs(m_root.filePath(QStringLiteral("detect")));
    TSilentPort com1(dirs.PortsDir, QStringLiteral("COM1"));
    TSilentPort com2(dirs.PortsDir, QStringLiteral("COM2"));
    const QString com3 = QDir(dirs.PortsDir).filePath(QStringLiteral("COM3"));
    if (!com1.Ok() || !com2.Ok() || !QFile::link(m_fastDevice->Emulator().SlavePath(), com3)) {
        problem(QStringLiteral("8: cannot set up the three ports"));
        return std::nullopt;
    }
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        auto form = std::make_unique<TForm1>(windowEnvironment(dirs));
        TDetectWatch watch(form.get());
        form->show();
        const QDeadlineTimer deadline(10000);
        while (watch.DetectedNs == 0 && !deadline.hasExpired())
            sleepInLoop(5);
        if (watch.DetectedNs == 0 || watch.FirstPaintNs == 0 ||
            form->lDetect->text() != DetectedPrefix + QStringLiteral("COM3!")) {
            problem(QStringLiteral("8: the device was not detected on COM3 (%1)").arg(form->lDetect->text()));
            QFile::remove(com3);
            return std::nullopt;
        }
        ms.push_back(double(watch.DetectedNs - watch.FirstPaintNs) / 1e6);
        form.reset();
        sleepInLoop(50);
    }
    QFile::remove(com3);
    TMeasured m;
    m.Figure = median(ms);
    // Three ticks, and on each port the probe's quiet time, its answer window and the quiet time after it.
    m.Baseline = 3 * 100.0 + 3 * (2 * Protocol::ProbeQuietMs + Protocol::ProbeAnswerWindowMs);
    return m;
}

// Row 14: a CH340 with the Tonalix plugged in while the window waits, on a machine laid out in a scratch folder
// with silent UARTs on ttyS0 and up: from the moment its device file appears to "Tonalix detected on COM1!". The
// device file appears at moments spread over the window's passes. Baseline: the bound the design sets, one pass over
// the ports there are then: a detection tick and a probe (quiet time, answer window, quiet time) per port.
std::optional<TMeasured> TSuite::plugIn(int silentPorts)
{
    const int runs = m_quick ? 5 : 12;
    progress(QStringLiteral("14: an adapter plugged in beside %1 silent UART(s), %2 times").arg(silentPorts).arg(runs));
    if (!ensureFast())
        return std::nullopt;
    const TWindowDirs dirs = makeWindowDirs(m_root.filePath(QStringLiteral("plug%1").arg(silentPorts)));
    const QString root = m_root.filePath(QStringLiteral("plug%1/root").arg(silentPorts));
    QDir().mkpath(root);
    TScratchMachine machine(root);
    std::vector<std::unique_ptr<TSilentPort>> silent;
    for (int n = 0; n < silentPorts; ++n) {
        silent.push_back(std::make_unique<TSilentPort>(m_root.filePath(QStringLiteral("plug%1").arg(silentPorts)),
                                                       QStringLiteral("uart%1").arg(n)));
        if (!silent.back()->Ok() || !machine.AddLegacyPort(n, true, silent.back()->Path())) {
            problem(QStringLiteral("14: cannot lay out the machine"));
            return std::nullopt;
        }
    }
    const double probeMs = 2 * Protocol::ProbeQuietMs + Protocol::ProbeAnswerWindowMs;
    const double passMs = (silentPorts + 1) * (100 + probeMs);
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        TFormEnvironment env = windowEnvironment(dirs);
        env.PortNames = machine.Names(dirs.PortsDir);
        auto form = std::make_unique<TForm1>(env);
        TDetectWatch watch(form.get());
        form->show();
        // The device file appears at a moment spread over a pass.
        sleepInLoop(300 + int(passMs * i / runs));
        const qint64 appeared = nowNs();
        if (!machine.Plug(TScratchMachine::TUsbAdapter(), m_fastDevice->Emulator().SlavePath())) {
            problem(QStringLiteral("14: cannot plug the adapter in"));
            return std::nullopt;
        }
        const QDeadlineTimer deadline(10000);
        while (watch.DetectedNs == 0 && !deadline.hasExpired())
            sleepInLoop(2);
        const QString shown = form->lDetect->text();
        form.reset();
        machine.Pull(QStringLiteral("ttyUSB0"));
        if (watch.DetectedNs == 0 || shown != DetectedPrefix + QStringLiteral("COM1!")) {
            problem(QStringLiteral("14: the adapter was not detected as COM1 (%1)").arg(shown));
            return std::nullopt;
        }
        ms.push_back(double(watch.DetectedNs - appeared) / 1e6);
        sleepInLoop(50);
    }
    if (m_verbose) {
        QStringList each;
        for (const double one : ms)
            each << fixed(one, 0);
        progress(QStringLiteral("   each run, in ms: %1").arg(each.join(QLatin1Char(' '))));
    }
    TMeasured m;
    m.Figure = median(ms);
    m.Baseline = passMs;
    m.Note = QStringLiteral("(median of %1; longest %2 ms)")
                 .arg(runs)
                 .arg(fixed(*std::max_element(ms.begin(), ms.end()), 0));
    return m;
}

// Row 9: the program's start to its window's first paint, with 99 ports to open, against an empty Qt window.
std::optional<TMeasured> TSuite::startUp()
{
    progress(QStringLiteral("9: starting the window with 99 ports to try, and an empty Qt window (hyperfine)"));
    const QString ports = m_root.filePath(QStringLiteral("ports99"));
    QDir().mkpath(ports);
    std::vector<std::unique_ptr<TSilentPort>> silent;
    for (int n = 1; n <= 99; ++n) {
        silent.push_back(std::make_unique<TSilentPort>(ports, QStringLiteral("COM%1").arg(n)));
        if (!silent.back()->Ok()) {
            problem(QStringLiteral("9: cannot open 99 pseudo-terminals"));
            return std::nullopt;
        }
    }
    const QString json = m_root.filePath(QStringLiteral("hyperfine.json"));
    QProcess hyperfine;
    hyperfine.setProcessEnvironment(scratchEnvironment(m_root.filePath(QStringLiteral("start-up")), ports));
    hyperfine.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    hyperfine.setStandardOutputFile(QProcess::nullDevice());
    hyperfine.start(QStringLiteral("hyperfine"),
                    {QStringLiteral("-N"), QStringLiteral("--style"), QStringLiteral("none"),
                     QStringLiteral("--warmup"), QStringLiteral("3"), QStringLiteral("--runs"), QStringLiteral("20"),
                     QStringLiteral("--export-json"), json, shellQuote(binDir() + QStringLiteral("/bench-show-window")),
                     shellQuote(binDir() + QStringLiteral("/bench-empty-window"))});
    if (!hyperfine.waitForFinished(300000) || hyperfine.exitCode() != 0) {
        problem(QStringLiteral("9: hyperfine failed (is it installed? tools/setup installs it)"));
        return std::nullopt;
    }
    QFile file(json);
    file.open(QIODevice::ReadOnly);
    const QJsonArray results =
        QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("results")).toArray();
    if (results.size() != 2) {
        problem(QStringLiteral("9: no results from hyperfine"));
        return std::nullopt;
    }
    TMeasured m;
    m.Figure = results[0].toObject().value(QLatin1String("median")).toDouble() * 1000;
    m.Baseline = results[1].toObject().value(QLatin1String("median")).toDouble() * 1000;
    return m;
}

// One upload of row 10: the question opens while the write waits for room, on the emulator reading at full speed
// that stops reading (answered No: the upload goes on to its end) or on the paced emulator with the system's queue
// full (answered Yes: the upload is cancelled and closed with its two zero bytes). The processor share while the
// question was open, or nothing (a problem named) when the run or the bytes on the wire were not as they must be.
std::optional<double> TSuite::questionRun(bool paced, bool cancel, const QString& clip, const QByteArray& payload)
{
    const QString what = QStringLiteral("10 (%1)").arg(paced ? QStringLiteral("paced") : QStringLiteral("stopped"));
    std::optional<TPacedWindow> pacedOne;
    TDevice* device = nullptr;
    TForm1* form = nullptr;
    if (paced) {
        pacedOne = pacedWindow(QStringLiteral("question"), what);
        if (!pacedOne)
            return std::nullopt;
        device = pacedOne->Device.get();
        form = pacedOne->Form.get();
    } else {
        if (!ensureFast())
            return std::nullopt;
        device = m_fastDevice.get();
        form = m_fastForm.get();
    }

    TCancelQuestion::TPlan plan;
    plan.Device = &device->Emulator();
    plan.StopReading = !paced;
    // On the paced line the system's queue (about 20 KB) has filled once the progress shows more than it holds.
    plan.FromBytes = paced ? 30000 : 0;
    // The paced emulator takes a bite every few milliseconds, and the write waits for room between them; a device
    // that stopped reading leaves the progress standing still.
    plan.StillMs = paced ? 0 : 150;
    plan.WindowMs = m_quick ? 1500 : 3000;
    plan.Cancel = cancel;
    const qsizetype before = device->Emulator().Received().size();
    const int from = device->EventCount();
    TUploadRecord record;
    QString failure;
    double share = -1;
    {
        TCancelQuestion question(*form, plan);
        record = upload(*form, {clip}, false);
        failure = question.Failure;
        share = question.Share;
    }
    if (!failure.isEmpty() || share < 0) {
        problem(what + QStringLiteral(": ") + (failure.isEmpty() ? QStringLiteral("no figure") : failure));
        return std::nullopt;
    }
    const QString expected = cancel
                                 ? Languages::MessageText(Languages::Hungarian, Languages::Message::CancelledAfterErase)
                                 : QStringLiteral("Kész!");
    if (record.BoxTexts != QStringList{expected}) {
        problem(what + QStringLiteral(": the upload ended with \"%1\", not \"%2\"")
                           .arg(record.BoxTexts.join(QLatin1String(" | ")), expected));
        return std::nullopt;
    }
    if (!device->WaitForEventSince(from, QStringLiteral("upload-end"), 60000)) {
        problem(what + QStringLiteral(": the final zero byte did not arrive"));
        return std::nullopt;
    }
    // The wire: the confirming probes (after the zero bytes of an upload cut off before, if any), the erase
    // command, the data command, the payload (all of it, or what went before the cancel), and two zero bytes.
    const TWireTimes wire = parseWire(device->EventsSince(from));
    const qint64 sent = wire.ClipBytes.value(0, -1);
    const QByteArray received = device->Emulator().Received().mid(before);
    const QByteArray frame = QByteArray("\x43\x44") + payload.left(sent) + QByteArray(2, '\0');
    const QByteArray lead = received.left(received.size() - frame.size());
    const bool exact = wire.ClipBytes.size() == 1 && sent > 0 && (cancel || sent == payload.size()) &&
                       received.endsWith(frame) && lead.endsWith('\x56') &&
                       std::all_of(lead.begin(), lead.end(), [](char c) { return c == 0 || c == 0x56; });
    if (!exact) {
        problem(what + QStringLiteral(": the device did not get the bytes it must (%1 of %2 payload bytes)")
                           .arg(sent)
                           .arg(payload.size()));
        return std::nullopt;
    }
    if (m_verbose)
        progress(QStringLiteral("   question open: %1 %, %2 of %3 payload bytes sent")
                     .arg(fixed(share * 100, 3))
                     .arg(sent)
                     .arg(payload.size()));
    return share;
}

// Row 10: waiting for room costs nothing while the cancel question is open.
std::optional<TMeasured> TSuite::questionShare()
{
    struct TCase
    {
        bool Paced;
        bool Cancel;
    };
    const QList<TCase> cases =
        m_quick ? QList<TCase>{{false, false}} : QList<TCase>{{false, false}, {false, false}, {true, true}};
    progress(QStringLiteral("10: the cancel question open during a blocked write, %1 time(s)").arg(cases.size()));
    const QString clip = media(QStringLiteral("five seconds.mp3"), 5);
    if (clip.isEmpty())
        return std::nullopt;
    const QByteArray payload = payloadFor(clip);
    if (payload.isEmpty())
        return std::nullopt;
    QStringList stopped, paced;
    double worst = 0;
    for (const TCase& c : cases) {
        const std::optional<double> share = questionRun(c.Paced, c.Cancel, clip, payload);
        if (!share)
            return std::nullopt;
        worst = std::max(worst, *share * 100);
        (c.Paced ? paced : stopped) << fixed(*share * 100, 2);
    }
    if (!ensureIdle())
        return std::nullopt;
    TMeasured m;
    m.Figure = worst;
    m.Baseline = m_idleShare * 100;
    QStringList parts{QStringLiteral("device stopped reading, No: %1 %").arg(stopped.join(QLatin1String(", ")))};
    if (!paced.isEmpty())
        parts << QStringLiteral("paced emulator, Yes: %1 %").arg(paced.join(QLatin1String(", ")));
    if (cases.size() > 1)
        parts << QStringLiteral("the highest");
    m.Note = QLatin1Char('(') + parts.join(QLatin1String("; ")) + QLatin1Char(')');
    return m;
}

TSuite::TCliRun TSuite::runCli(const QStringList& arguments, const QString& portsDir,
                               const std::function<void()>& whileRunning)
{
    TCliRun result;
    const QString scratch = m_root.filePath(QStringLiteral("cli-%1").arg(nowNs()));
    QProcessEnvironment env = scratchEnvironment(scratch, portsDir);
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("TERM"));
    // Everything the child needs is made before it is forked: after fork it only redirects and runs the program.
    const QByteArray program = QFile::encodeName(binDir() + QStringLiteral("/ravelon-upload"));
    const QByteArray outputPath = QFile::encodeName(scratch + QStringLiteral("/output"));
    std::vector<QByteArray> argStore{program}, envStore;
    for (const QString& a : arguments)
        argStore.push_back(a.toLocal8Bit());
    for (const QString& e : env.toStringList())
        envStore.push_back(e.toLocal8Bit());
    std::vector<char*> argv, envp;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    result.StartNs = nowNs();
    const pid_t pid = ::fork();
    if (pid < 0) {
        problem(QStringLiteral("cannot start ravelon-upload"));
        return result;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int out = ::open(outputPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // Waits for its end without reaping it, so that its own processor time can be read from the ended process.
    const QDeadlineTimer deadline(600000);
    siginfo_t info{};
    for (;;) {
        info.si_pid = 0;
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno != EINTR)
            break;
        if (info.si_pid == pid)
            break;
        if (deadline.hasExpired()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            problem(QStringLiteral("ravelon-upload did not end in 10 minutes"));
            return result;
        }
        if (whileRunning)
            whileRunning();
        sleepInLoop(10);
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // "pid (comm) state ...": utime and stime are the 12th and 13th fields after the name.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            result.Cpu = double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    QFile output(QString::fromLocal8Bit(outputPath));
    if (output.open(QIODevice::ReadOnly))
        result.Output = QString::fromUtf8(output.readAll());
    result.Ok = WIFEXITED(status);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (m_verbose)
        progress(QStringLiteral("   ravelon-upload %1: status %2, processor %3 s\n%4")
                     .arg(arguments.join(' '))
                     .arg(result.ExitCode)
                     .arg(fixed(result.Cpu, 3), result.Output));
    return result;
}

const TSuite::TCliAll& TSuite::cliAll()
{
    if (m_cliAll)
        return *m_cliAll;
    m_cliAll = TCliAll{};
    TCliAll& all = *m_cliAll;
    const bool thirty = !m_quick;
    progress(QStringLiteral("11: ravelon-upload --all, a %1 clip to eight devices reading at the line's pace%2")
                 .arg(thirty ? QStringLiteral("30-s") : QStringLiteral("3-s"),
                      thirty ? QStringLiteral(" (about two minutes)") : QString()));
    all.Clip = thirty ? media(QStringLiteral("thirty seconds.mp3"), 30) : media(QStringLiteral("three seconds.mp3"), 3);
    if (all.Clip.isEmpty())
        return all;
    all.Payload = payloadFor(all.Clip).size();
    if (all.Payload == 0)
        return all;
    const QString portsDir = m_root.filePath(QStringLiteral("eight/ports"));
    QDir().mkpath(portsDir);
    std::vector<std::unique_ptr<TDevice>> devices;
    for (int i = 1; i <= 8; ++i) {
        devices.push_back(std::make_unique<TDevice>(portsDir, QStringLiteral("COM%1").arg(i), TDevice::Reader::Paced));
        if (!devices.back()->Start()) {
            problem(QStringLiteral("11: the paced emulator COM%1 did not start").arg(i));
            return all;
        }
    }
    // When each device got its final zero byte, on this process's clock: its event line comes as it arrives.
    std::vector<qint64> endNs(devices.size(), 0);
    const auto watch = [&] {
        for (size_t i = 0; i < devices.size(); ++i) {
            if (endNs[i] == 0 && !devices[i]->Emulator().EventsStartingWith(QStringLiteral("upload-end")).isEmpty())
                endNs[i] = nowNs();
        }
    };
    const TCliRun run =
        runCli({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--all"), all.Clip}, portsDir, watch);
    if (!run.Ok || run.ExitCode != 0) {
        problem(QStringLiteral("11: ravelon-upload --all ended with status %1: %2").arg(run.ExitCode).arg(run.Output));
        return all;
    }
    const QDeadlineTimer deadline(30000);
    while (std::find(endNs.begin(), endNs.end(), 0) != endNs.end() && !deadline.hasExpired()) {
        watch();
        sleepInLoop(10);
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        const TWireTimes wire = parseWire(devices[i]->Emulator().Events());
        if (endNs[i] == 0 || !wire.Complete() || wire.ClipBytes != QList<qint64>{all.Payload}) {
            problem(QStringLiteral("11: COM%1 did not get the clip whole").arg(i + 1));
            return all;
        }
        all.Rates << lineRate(wire);
    }
    all.StartToDoneSeconds = double(*std::max_element(endNs.begin(), endNs.end()) - run.StartNs) / 1e9;
    all.Ok = true;
    return all;
}

// Row 11: every device at the line's full pace, all at once.
std::optional<TMeasured> TSuite::cliRate()
{
    const TCliAll& all = cliAll();
    if (!all.Ok)
        return std::nullopt;
    TMeasured m;
    m.Figure = *std::min_element(all.Rates.begin(), all.Rates.end());
    m.Baseline = LinePace;
    m.Note = QStringLiteral("(%1 clip; the fastest %2)")
                 .arg(m_quick ? QStringLiteral("3-s") : QStringLiteral("30-s"))
                 .arg(fixed(*std::max_element(all.Rates.begin(), all.Rates.end()), 0));
    return m;
}

// Row 12: from the command's start to the last device's final zero byte, against one device's ideal time.
std::optional<TMeasured> TSuite::cliStartToDone()
{
    const TCliAll& all = cliAll();
    if (!all.Ok)
        return std::nullopt;
    const std::optional<TIdeal> ideal = idealSeconds(all.Clip, all.Payload, QStringLiteral("12"));
    if (!ideal)
        return std::nullopt;
    TMeasured m;
    m.Figure = all.StartToDoneSeconds;
    m.Baseline = ideal->Seconds;
    m.BaselineNote = QStringLiteral("(one device: %1)").arg(ideal->Parts);
    return m;
}

// Row 13: the command line's processor time per payload byte, beside the window's one-byte writes, on the same
// emulator reading as fast as it can, one run right after the other.
std::optional<TMeasured> TSuite::cliCpu()
{
    const std::optional<TFastSend> send =
        fastSend(QStringLiteral("13: %1 uploads of a %2 clip by ravelon-upload, each beside the window's"));
    if (!send)
        return std::nullopt;
    std::vector<double> cli, window;
    for (int i = 0; i < send->Runs; ++i) {
        const int from = m_fastDevice->EventCount();
        const TCliRun run =
            runCli({QStringLiteral("--port"), QStringLiteral("COM1"), send->Clip}, m_fastDirs.PortsDir, {});
        if (!run.Ok || run.ExitCode != 0 ||
            !m_fastDevice->WaitForEventSince(from, QStringLiteral("upload-end"), 120000) ||
            parseWire(m_fastDevice->EventsSince(from)).ClipBytes != QList<qint64>{send->Payload.size()}) {
            problem(QStringLiteral("13: ravelon-upload did not get the clip through (status %1): %2")
                        .arg(run.ExitCode)
                        .arg(run.Output));
            return std::nullopt;
        }
        // The whole process: start, port, conversion and preparation included, not only its send phase.
        cli.push_back(run.Cpu / double(send->Payload.size()));

        const std::optional<double> own = windowSendCpu(*send, false, QStringLiteral("13"));
        if (!own)
            return std::nullopt;
        window.push_back(*own);
        if (m_verbose)
            progress(QStringLiteral("   ravelon-upload %1 us per byte (whole process), the window's send phase %2 us")
                         .arg(fixed(cli.back() * 1e6, 3), fixed(window.back() * 1e6, 3)));
    }
    TMeasured m;
    m.Figure = median(cli) * 1e6;
    m.Baseline = median(window) * 1e6;
    m.Ratio = pairedRatio(cli, window);
    m.Note = QStringLiteral("(whole process; %1 runs)").arg(send->Runs);
    return m;
}

// The row's printed columns, with its ratio and verdict worked out the same way for every row.
QStringList TSuite::columns(const TRowDef& row, const TMeasured& m) const
{
    const QString unit = QLatin1String(row.Unit);
    const QString differenceUnit = unit == QLatin1String("%") ? QStringLiteral("pt") : unit;
    const auto quantity = [&](TRelation relation) {
        switch (relation) {
        case TRelation::Ratio:
            return m.Ratio.value_or(m.Figure / m.Baseline);
        case TRelation::Difference:
            return m.Figure - m.Baseline;
        case TRelation::Figure:
            break;
        }
        return m.Figure;
    };
    const auto within = [&](double value) {
        return row.Bound == TBound::AtMost ? value <= row.Target : value >= row.Target;
    };

    QString shown;
    const double shownValue = quantity(row.Shown);
    switch (row.Shown) {
    case TRelation::Ratio:
        shown = fixed(shownValue, row.ShownDecimals);
        break;
    case TRelation::Difference:
        shown = (shownValue >= 0 ? QStringLiteral("+") : QString()) + fixed(shownValue, row.ShownDecimals) +
                QLatin1Char(' ') + differenceUnit;
        break;
    case TRelation::Figure:
        shown = fixed(shownValue, row.Decimals) + QLatin1Char(' ') + unit;
        break;
    }
    QString target = row.Bound == TBound::AtMost ? QStringLiteral("<= ") : QStringLiteral(">= ");
    if (row.Held == TRelation::Difference)
        target += QLatin1Char('+');
    target += QString::number(row.Target);
    if (row.Held == TRelation::Difference)
        target += QLatin1Char(' ') + differenceUnit;
    else if (row.Held == TRelation::Figure)
        target += QLatin1Char(' ') + unit;

    bool ok = within(quantity(row.Held));
    for (const double also : m.AlsoHeld)
        ok = ok && within(also);

    const QString what = QLatin1String(row.What) + (m.Note.isEmpty() ? QString() : QLatin1Char(' ') + m.Note);
    const QString baselineText = m.BaselineNote.isEmpty() ? QLatin1String(row.BaselineText) : m.BaselineNote;
    QString baseline = fixed(m.Baseline, row.Decimals) + QLatin1Char(' ') + unit;
    if (!baselineText.isEmpty())
        baseline += QLatin1Char(' ') + baselineText;
    return {QLatin1String(row.Key),
            what,
            fixed(m.Figure, row.Decimals) + QLatin1Char(' ') + unit,
            baseline,
            shown,
            target,
            ok ? QStringLiteral("ok") : QStringLiteral("MISS")};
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
    for (const TRowDef& row : table()) {
        const auto result = m_results.find(QLatin1String(row.Key));
        if (result != m_results.end())
            lines << columns(row, result->second);
        else if (selected(row))
            lines << QStringList{QLatin1String(row.Key), QStringLiteral("(could not run)"), {}, {}, {}, {}, {}};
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
    if (!m_root.isValid()) {
        problem(QStringLiteral("no temporary folder"));
        print();
        return 1;
    }
    m_scratch = makeWindowDirs(m_root.filePath(QStringLiteral("scratch"))).AppDir;
    m_jitterFile = m_root.filePath(QStringLiteral("jitter.txt"));
    m_jitter.setProgram(QCoreApplication::applicationFilePath());
    m_jitter.setArguments({QStringLiteral("jitter"), m_jitterFile});
    m_jitter.setProcessChannelMode(QProcess::ForwardedChannels);
    m_jitter.start();

    for (const TWhen when : {TWhen::OwnRuns, TWhen::FromOtherRows, TWhen::WindowsClosed}) {
        if (when == TWhen::WindowsClosed) {
            m_fastForm.reset();
            m_fastDevice.reset();
        }
        for (const TRowDef& row : table()) {
            // Rows read from the others' uploads are shown whenever those uploads were made.
            if (row.When != when || (when != TWhen::FromOtherRows && !selected(row)))
                continue;
            if (std::optional<TMeasured> measured = row.Measure(*this))
                m_results[QLatin1String(row.Key)] = *measured;
        }
    }
    idleJitter(); // ends the idle timer
    m_fastForm.reset();
    m_fastDevice.reset();
    print();
    return m_problems.isEmpty() ? 0 : 1;
}

} // namespace

int Run(bool quick, const QStringList& only)
{
    QList<int> numbers;
    for (const QString& word : only) {
        bool ok = false;
        const int number = word.toInt(&ok);
        const bool known =
            std::any_of(table().begin(), table().end(), [&](const TRowDef& row) { return ok && row.Number == number; });
        if (!known) {
            std::fprintf(stderr, "ravelon-bench: there is no row %s (rows 1 to %d)\n", qPrintable(word),
                         table().back().Number);
            return 2;
        }
        numbers << number;
    }
    TSuite suite(quick, numbers);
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
        std::fprintf(stderr, "usage: ravelon-bench memory-upload <root> <ports dir> <media>\n");
        return 2;
    }
    TWindowDirs dirs = makeWindowDirs(arguments[0]);
    dirs.PortsDir = arguments[1];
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
