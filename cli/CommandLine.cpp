#include "cli/CommandLine.h"

#include "base/Cancel.h"
#include "base/Errors.h"
#include "base/Interrupt.h"
#include "base/SystemPath.h"
#include "cli/CliTexts.h"
#include "cli/Console.h"
#include "cli/Deliveries.h"
#include "cli/ExitCodes.h"
#include "cli/Options.h"
#include "cli/PortSurvey.h"
#include "cli/PreparationView.h"
#include "cli/Progress.h"
#include "cli/Visible.h"
#include "serial/ComPort.h"
#include "serial/Detection.h"
#include "serial/OpenUploads.h"
#include "upload/Framer.h"
#include "upload/Preparation.h"
#include "upload/UploadSteps.h"
#include "upload/WorkFolder.h"

#include <QCoreApplication>
#include <QFileInfo>

using CliTexts::TCliText;

TCliEnvironment TCliEnvironment::FromApplication()
{
    TCliEnvironment env;
    static_cast<TUploadEnvironment&>(env) = TUploadEnvironment::OfRunningProgram();
    const QString name = QFileInfo(QCoreApplication::arguments().value(0)).fileName();
    if (!name.isEmpty())
        env.Program = name;
    env.Terminal = TConsole::OutputIsTerminal();
    env.DefaultLanguage = Options::LanguageOfEnvironment();
    return env;
}

namespace CommandLine {

namespace {

// The command line's bytes go to the port a block at a time; the line takes them at its own pace.
constexpr int BytesPerWrite = 4096;

// Counts what a framer would put on the line, without a line.
class TByteCounter : public TByteSink
{
public:
    void Send(const char* /*data*/, qint64 count) override { Bytes += count; }
    qint64 Bytes = 0;
};

class TRun
{
public:
    TRun(const TCliOptions& options, const TCliEnvironment& env)
        : m_options(options), m_env(env), m_lang(options.Language), m_console(env.Terminal), m_names(env.PortNames)
    {
        QObject::connect(&m_interrupt, &TInterrupt::Interrupted, [this] {
            m_console.Error(CliTexts::Text(m_lang, TCliText::Interrupted));
            m_cancel.Request();
        });
    }

    int List();
    int DryRun();
    int Upload();

private:
    TUploadSettings settings() const;
    QStringList files() const;
    // The ports without those that lead to a device an earlier one leads to: one device gets one upload, however
    // many of its names were found or given.
    QStringList distinctDevices(const QStringList& ports) const;
    // Converts and prepares the list, showing its stages; Success, or the exit status of a failed or cancelled
    // preparation once its message has been told.
    int prepare(TPreparation& preparation, TPreparationView& view);
    // The Tonalix devices found as the window finds them (probes); an exit status when there is none.
    int findDevices(QStringList& ports);
    // The ports named with --port that open (nothing is sent to them); the others go to refused, with their messages.
    QStringList namedPorts(QList<TDeviceResult>& refused);
    // Tells what keeps the note of cut-off uploads from being read, if anything does.
    void warnAboutState();

    const TCliOptions& m_options;
    const TCliEnvironment& m_env;
    int m_lang;
    TConsole m_console;
    TInterrupt m_interrupt;
    TCancelToken m_cancel; // detection and preparation, on this thread
    TPortNames m_names;    // the port names of the uploads: each Tonalix found leads to its own device
};

TUploadSettings TRun::settings() const
{
    TUploadSettings settings = m_env.Settings();
    settings.PortNames = m_names;
    settings.BytesPerWrite = BytesPerWrite;
    settings.EvenVolume = m_options.EvenVolume;
    // Every delivery sends the same payloads: they stay until the last has ended, and go with the work folder.
    settings.RemoveSentPayloads = false;
    return settings;
}

QStringList TRun::distinctDevices(const QStringList& ports) const
{
    QStringList distinct;
    QStringList devices;
    for (const QString& port : ports) {
        const QString device = PortSurvey::DeviceOf(m_env.PortNames, port);
        if (!device.isEmpty() && devices.contains(device))
            continue;
        devices << device;
        distinct << port;
    }
    return distinct;
}

QStringList TRun::files() const
{
    // Made absolute as the system's bytes: a name that is not UTF-8 stays the file it names.
    QStringList files;
    for (const QString& file : m_options.Files)
        files << SystemPath::Absolute(file);
    return files;
}

void TRun::warnAboutState()
{
    const TText problem = TOpenUploads(m_env.OpenUploadsFile).Problem();
    if (!problem.IsEmpty())
        m_console.Error(TText::Of(Languages::Message::StateIgnored, {problem}).In(m_lang));
}

int TRun::prepare(TPreparation& preparation, TPreparationView& view)
{
    const TUploadOutcome outcome = UploadSteps::Outcome([&] { preparation.Run(); }, m_cancel, [] { return false; });
    view.Finish();
    if (outcome.Result == TUploadOutcome::Succeeded)
        return ExitCodes::Success;
    m_console.Error(outcome.Message.In(m_lang));
    return outcome.Result == TUploadOutcome::Cancelled ? ExitCodes::Cancelled : ExitCodes::NotPrepared;
}

int TRun::List()
{
    warnAboutState();
    const TPortSurvey survey =
        PortSurvey::Survey(m_env.PortNames, m_env.OpenUploadsFile, m_options.Ports, false, m_cancel);
    // One port per line, as a board list shows them: the name, the device file, what answered there, and what the
    // system tells about the device (driver, USB ids and names, serial number, by-id name).
    QStringList found;
    int width = 0;
    int deviceWidth = 0;
    int foundWidth = 0;
    QStringList devices;
    for (const TPortFinding& finding : survey.Ports) {
        found << PortSurvey::FindingText(m_lang, finding);
        devices << PortSurvey::DeviceText(finding);
        if (devices.last().isEmpty())
            devices.last() = QStringLiteral("-");
        width = qMax(width, int(finding.Port.size()));
        deviceWidth = qMax(deviceWidth, int(devices.last().size()));
        foundWidth = qMax(foundWidth, int(found.last().size()));
    }
    for (qsizetype i = 0; i < survey.Ports.size(); ++i) {
        const TPortFinding& finding = survey.Ports.at(i);
        const QString& device = devices.at(i);
        const QString facts = finding.Info.Describe();
        QString line = QStringLiteral("%1  %2  %3")
                           .arg(finding.Port.leftJustified(width), device.leftJustified(deviceWidth),
                                facts.isEmpty() ? found.at(i) : found.at(i).leftJustified(foundWidth));
        if (!facts.isEmpty())
            line += QStringLiteral("  ") + facts;
        m_console.Line(line);
    }
    if (survey.Cancelled)
        return ExitCodes::Cancelled;
    for (const QString& port : survey.Tonalix)
        m_console.Line(Detection::DetectedText(port));
    if (survey.Tonalix.isEmpty()) {
        const QString hint = PortDiagnosis::HintText(m_lang, survey.Hint);
        if (!hint.isEmpty())
            m_console.Line(hint);
        return ExitCodes::NoDevice;
    }
    return ExitCodes::Success;
}

int TRun::DryRun()
{
    const QStringList list = files();
    TPreparationView view(m_console, m_lang, list);
    TPreparation preparation(list, settings(), m_lang, view, m_cancel);
    if (const int status = prepare(preparation, view); status != ExitCodes::Success)
        return status;
    const TPreparedList& prepared = preparation.List();
    // The bytes on the line as the upload's framer would send them: each entry's data command, payload and zero
    // byte, with the erase command before them and the final zero byte after.
    TByteCounter line;
    TFramer framer(line);
    framer.Erase();
    for (int i = 0; i < prepared.Count(); ++i) {
        const qint64 size = prepared.Sizes.at(i);
        const qint64 before = line.Bytes;
        framer.BeginClip();
        framer.Samples(nullptr, size);
        framer.EndClip();
        const double seconds = double(line.Bytes - before) / Progress::LineBytesPerSecond;
        // One sample a byte, 44100 a second.
        const double sound = double(size) / 44100.0;
        m_console.Line(
            CliTexts::Text(m_lang, TCliText::DryRunEntry,
                           {QString::number(i + 1), Visible::Text(m_options.Files.at(i), false), Progress::Count(size),
                            Progress::Seconds(m_lang, sound), Progress::Seconds(m_lang, seconds)}));
    }
    framer.EndUpload();
    m_console.Line(CliTexts::Text(m_lang, TCliText::DryRunTotal,
                                  {Progress::Count(prepared.TotalBytes()),
                                   Progress::Seconds(m_lang, double(line.Bytes) / Progress::LineBytesPerSecond)}));
    m_console.Line(CliTexts::Text(m_lang, TCliText::DryRunNoPort));
    return ExitCodes::Success;
}

int TRun::findDevices(QStringList& ports)
{
    // As the window finds its device: the ports listed, then probed in order; with --all every one of them.
    if (m_console.IsLive())
        m_console.Live({CliTexts::Text(m_lang, TCliText::Searching)});
    else
        m_console.Line(CliTexts::Text(m_lang, TCliText::Searching));
    const TPortSurvey survey = PortSurvey::Survey(m_env.PortNames, m_env.OpenUploadsFile, {}, !m_options.All, m_cancel);
    m_console.Live({});
    if (survey.Cancelled)
        return ExitCodes::Cancelled;
    for (const QString& port : survey.Tonalix)
        m_console.Line(Detection::DetectedText(port));
    if (survey.Tonalix.isEmpty()) {
        m_console.Error(CliTexts::Text(m_lang, TCliText::NoDevice));
        const QString hint = PortDiagnosis::HintText(m_lang, survey.Hint);
        if (!hint.isEmpty())
            m_console.Error(hint);
        return ExitCodes::NoDevice;
    }
    ports = distinctDevices(survey.Tonalix);
    // Each upload goes to the device that answered, whatever number the system gives it by then.
    m_names = PortSurvey::PinFound(m_env.PortNames, survey);
    return ExitCodes::Success;
}

QStringList TRun::namedPorts(QList<TDeviceResult>& refused)
{
    // Ports given by name: one that cannot be opened now is reported before anything is converted. Opening one
    // sends nothing; the delivery confirms each of the others by the probe before it erases anything.
    QStringList ports;
    for (const QString& name : distinctDevices(m_options.Ports)) {
        TDeviceResult result;
        result.Port = name;
        result.Outcome = UploadSteps::Outcome(
            [&] {
                TComPort port(nullptr, m_env.PortNames);
                port.Port = name;
                port.BaudRate = br115200;
                port.AsyncIO = false;
                port.WriteLockFile = false; // opened and closed at once, as the port list does
                port.Open();
                port.Close();
            },
            m_cancel, [] { return false; });
        if (result.Outcome.Result == TUploadOutcome::Succeeded) {
            ports << name;
            continue;
        }
        refused << result;
        m_console.Error(QStringLiteral("%1: %2").arg(name, result.Outcome.Message.In(m_lang)));
    }
    return ports;
}

int TRun::Upload()
{
    warnAboutState();
    QList<TDeviceResult> results;
    const bool named = !m_options.Ports.isEmpty();
    QStringList ports = named ? namedPorts(results) : QStringList();
    if (m_cancel.Requested())
        return ExitCodes::Cancelled;

    QList<TDeviceResult> delivered;
    if (!named || !ports.isEmpty()) {
        // Every file is converted and every payload made before a byte goes to any device (the probes that find
        // the device included): a file that cannot be converted ends the run with every device untouched.
        const QStringList list = files();
        const TUploadSettings uploadSettings = settings();
        TPreparationView view(m_console, m_lang, list);
        TPreparation preparation(list, uploadSettings, m_lang, view, m_cancel);
        if (const int status = prepare(preparation, view); status != ExitCodes::Success)
            return status;
        if (!named) {
            if (const int found = findDevices(ports); found != ExitCodes::Success)
                return found;
        }
        // A Ctrl-C that came as the preparation or the search ended: nothing is begun on any device.
        if (m_cancel.Requested())
            return ExitCodes::Cancelled;
        // The work folder stays until every delivery has ended. The settings are taken anew: the search has pinned
        // each port found to its device.
        delivered = Deliveries::Run(ports, settings(), m_lang, preparation.List(), m_console, m_interrupt);
        for (TDeviceResult& result : results)
            result.PayloadTotal = preparation.List().TotalBytes();
    }
    // The summary in the order the ports were given or found.
    QList<TDeviceResult> all;
    const QStringList order = named ? m_options.Ports : ports;
    for (const QString& port : order) {
        for (const QList<TDeviceResult>* from : {&delivered, &results}) {
            for (const TDeviceResult& result : *from) {
                if (result.Port == port)
                    all << result;
            }
        }
    }
    int width = 0;
    for (const TDeviceResult& result : std::as_const(all))
        width = qMax(width, int(result.Port.size()));
    m_console.Line(CliTexts::Text(m_lang, TCliText::SummaryHeading));
    bool everyOne = !all.isEmpty();
    for (const TDeviceResult& result : std::as_const(all)) {
        m_console.Line(Deliveries::SummaryLine(m_lang, result, width));
        everyOne = everyOne && result.Outcome.Result == TUploadOutcome::Succeeded;
    }
    if (m_interrupt.Happened())
        return ExitCodes::Cancelled;
    return everyOne ? ExitCodes::Success : ExitCodes::DeviceFailed;
}

} // namespace

int Run(const QStringList& arguments, const TCliEnvironment& environment)
{
    // The messages of the shared core tell this reader to run the command again, not to press Start.
    Languages::SetAudience(Languages::Audience::CommandLine);
    const TCliOptions options = Options::Parse(arguments, environment.DefaultLanguage);
    const int language = options.Language;
    if (options.Error) {
        TConsole console(false);
        console.Error(CliTexts::Text(language, options.Error->Kind, options.Error->Values));
        console.Error(CliTexts::Text(language, TCliText::TryHelp, {environment.Program}));
        return ExitCodes::Usage;
    }
    if (options.Mode == TCliOptions::TMode::Help) {
        TConsole console(false);
        console.Line(CliTexts::Text(language, TCliText::Help, {environment.Program}).chopped(1));
        return ExitCodes::Success;
    }
    // Work folders that a killed copy (of the window or of this command) left behind go now.
    TWorkFolder::RemoveLeftovers(environment.WorkRoot.isEmpty() ? TWorkFolder::DefaultRoot() : environment.WorkRoot);
    TRun run(options, environment);
    try {
        switch (options.Mode) {
        case TCliOptions::TMode::List:
            return run.List();
        case TCliOptions::TMode::DryRun:
            return run.DryRun();
        case TCliOptions::TMode::Upload:
        case TCliOptions::TMode::Help:
            break;
        }
        return run.Upload();
    } catch (const Exception& error) {
        // A failure the steps do not report themselves (the port list itself failing): told, never a crash.
        TConsole(false).Error(error.MessageIn(language));
        return ExitCodes::DeviceFailed;
    }
}

} // namespace CommandLine
