#include "audio/ListDuration.h"

#include "audio/Conversion.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <cmath>

namespace {

// A file that ffprobe has not told about in this time (a pipe that nobody writes to, a disk that hangs) counts as
// not known.
constexpr int ProbeTimeoutMs = 10000;

std::optional<double> seconds(const QJsonValue& value)
{
    bool ok = false;
    const double s = value.toString().toDouble(&ok);
    if (!ok || !std::isfinite(s) || s < 0)
        return std::nullopt;
    return s;
}

} // namespace

TListDuration::TListDuration(QString prober, QObject* parent) : QObject(parent), m_prober(std::move(prober)) {}

TListDuration::~TListDuration()
{
    stop();
}

QString TListDuration::ProberPath(const QString& appDir)
{
    // Beside the encoder, named as it is (with its ".exe" where the encoder has one).
    const QString encoder = Conversion::EncoderPath(appDir);
    const QFileInfo info(encoder);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    return info.path() + QStringLiteral("/ffprobe") + suffix;
}

QStringList TListDuration::ProbeArguments(const QString& file)
{
    return {QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-select_streams"),
            QStringLiteral("a:0"),
            QStringLiteral("-show_entries"),
            QStringLiteral("stream=duration:format=duration"),
            QStringLiteral("-of"),
            QStringLiteral("json"),
            QStringLiteral("-i"),
            Conversion::EncoderPathArgument(file)};
}

std::optional<double> TListDuration::ParseDuration(const QByteArray& json)
{
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    const QJsonArray streams = root.value(QLatin1String("streams")).toArray();
    // The sound that is converted is the first audio stream: without one there is nothing to send.
    if (streams.isEmpty())
        return std::nullopt;
    if (const auto stream = seconds(streams.first().toObject().value(QLatin1String("duration"))))
        return stream;
    return seconds(root.value(QLatin1String("format")).toObject().value(QLatin1String("duration")));
}

bool TListDuration::sameFile(const TKnown& known, const QString& file)
{
    const QFileInfo info(file);
    return info.exists() && info.size() == known.Size && info.lastModified() == known.Modified;
}

void TListDuration::stop()
{
    if (!m_process)
        return;
    m_process->disconnect(this);
    m_process->kill();
    m_process->waitForFinished(1000);
    m_process.reset();
}

void TListDuration::Measure(const QStringList& files)
{
    // A probe of the list before is of no use any more.
    stop();
    m_files = files;
    m_next = 0;
    next();
}

void TListDuration::next()
{
    // Without ffprobe no file's duration is known, and nothing is started.
    const bool prober = QFileInfo(m_prober).isExecutable();
    while (prober && m_next < m_files.size()) {
        const QString file = m_files.at(m_next);
        const auto known = m_known.constFind(file);
        if (known != m_known.cend() && sameFile(*known, file)) {
            ++m_next;
            continue;
        }
        m_process = std::make_unique<QProcess>();
        m_process->setProgram(m_prober);
        m_process->setArguments(ProbeArguments(file));
        m_process->setStandardInputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(QProcess::nullDevice());
        QProcess* process = m_process.get();
        connect(process, &QProcess::finished, this, [this, process, file](int code, QProcess::ExitStatus status) {
            const bool ok = status == QProcess::NormalExit && code == 0;
            finished(file, ok ? ParseDuration(process->readAllStandardOutput()) : std::nullopt);
        });
        connect(process, &QProcess::errorOccurred, this, [this, file](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                finished(file, std::nullopt);
        });
        QTimer::singleShot(ProbeTimeoutMs, process, [process] { process->kill(); });
        process->start();
        return;
    }

    double total = 0;
    int unknown = 0;
    for (const QString& file : std::as_const(m_files)) {
        const std::optional<double> s = prober ? m_known.value(file).Seconds : std::nullopt;
        if (s)
            total += *s;
        else
            ++unknown;
    }
    emit Measured(total, unknown);
}

void TListDuration::finished(const QString& file, std::optional<double> seconds)
{
    // The answer belongs to the file it was asked about, as it is now.
    const QFileInfo info(file);
    TKnown known;
    known.Size = info.exists() ? info.size() : -1;
    known.Modified = info.lastModified();
    known.Seconds = seconds;
    m_known.insert(file, known);
    // The process is done with: it goes once its own signal has returned.
    m_process.release()->deleteLater();
    ++m_next;
    next();
}
