#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QProcess;

// How long the files of a list play, as ffprobe (coder/ffprobe beside the executable) reports it, without
// converting anything: for the window's estimate of the list's time on the line. The files are probed one after
// another in the background, never blocking the caller; a new list ends the probe of the one before, whose result
// is never told. What a file was found to last is kept while its size and modification time stay the same, so
// that moving or removing rows asks ffprobe nothing.
class TListDuration : public QObject
{
    Q_OBJECT
public:
    // prober: the ffprobe program.
    explicit TListDuration(QString prober, QObject* parent = nullptr);
    ~TListDuration() override;

    // ffprobe beside the encoder: "<appDir>coder/ffprobe"; appDir ends with "/".
    static QString ProberPath(const QString& appDir);
    // ffprobe's arguments for one file: the durations of its first audio stream and of the file, as JSON.
    static QStringList ProbeArguments(const QString& file);
    // The duration in seconds from ffprobe's output: the first audio stream's, else the file's; nullopt when
    // the file has no audio stream or neither is told.
    static std::optional<double> ParseDuration(const QByteArray& json);

    // Starts over for these files (an empty list is measured at once, as lasting nothing).
    void Measure(const QStringList& files);
    // A probe is running.
    bool Busy() const { return m_process != nullptr; }

signals:
    // The whole list has been probed: the seconds of sound of the files whose duration is known, and how many
    // files could not be probed (no sound in them, not there, not media). Without ffprobe, at once: none known.
    void Measured(double seconds, int unknown);

private:
    struct TKnown
    {
        qint64 Size = -1;
        QDateTime Modified;
        std::optional<double> Seconds;
    };

    void stop();
    void next();
    void finished(const QString& file, std::optional<double> seconds);
    static bool sameFile(const TKnown& known, const QString& file);

    QString m_prober;
    QStringList m_files;
    int m_next = 0;
    std::unique_ptr<QProcess> m_process;
    QHash<QString, TKnown> m_known;
};
