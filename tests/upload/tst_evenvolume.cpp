// "Even out the volume" from the list to the device: recordings of known levels (espeak-ng and sox) uploaded to
// the emulator with the real ffmpeg, the clips it saved measured against their 16-bit sources. Off, every clip is
// what the conversion always made, byte for byte; on, quiet speech keeps 30 dB of signal over the 8-bit noise, a
// clip at full scale changes by at most 1 dB, and a mixed list plays at one loudness.
#include "audio/Loudness.h"
#include "tests/support/Media.h"
#include "tests/support/RecordingView.h"
#include "tests/support/SoundMeasure.h"
#include "tests/support/Workbench.h"
#include "upload/TimeLeft.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

std::vector<double> clipSamples(const QByteArray& bytes)
{
    return SoundMeasure::FromU8(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// The value of name=... on an event line.
double field(const QString& line, const QString& name)
{
    const QRegularExpression value(QStringLiteral("\\b%1=(\\S+)").arg(name));
    const QString text = value.match(line).captured(1);
    return text == QLatin1String("-inf") ? -1e9 : text.toDouble();
}

} // namespace

class TestEvenVolume : public QObject
{
    Q_OBJECT

    QTemporaryDir m_media;
    std::unique_ptr<TWorkbench> m_bench;

    QString media(const QString& name) const { return m_media.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_media.isValid());
        QVERIFY(MakeSound(media("speech-full.wav"), TSound::Speech, 0));
        QVERIFY(MakeSound(media("speech-30.wav"), TSound::Speech, -30));
        QVERIFY(MakeSound(media("speech-40.wav"), TSound::Speech, -40));
        QVERIFY(MakeSound(media("chord-6.wav"), TSound::Chord, -6, 6));
        QVERIFY(MakeSound(media("noise-20.wav"), TSound::PinkNoise, -20, 5));
    }

    void init()
    {
        m_bench = std::make_unique<TWorkbench>();
        QVERIFY(m_bench->IsValid());
        QVERIFY(m_bench->StartDevice());
    }

    void cleanup() { m_bench.reset(); }

    void clipsOnTheDevice_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<bool>("even");
        QTest::addColumn<double>("minSnr");      // dB, of every clip against its source
        QTest::addColumn<double>("minWeighted"); // dB, the same A-weighted
        QTest::addColumn<double>("maxChange");   // dB, the clip's level against its source's; negative: not checked
        QTest::addColumn<double>("maxSpread");   // LU, between the loudest and the quietest clip; negative: not checked
        QTest::addColumn<double>("peak");        // dBFS, the emulator's peak of every clip; 0: not checked
        QTest::newRow("off: every clip as the conversion always made it")
            << QStringList{"speech-30.wav", "chord-6.wav", "noise-20.wav"} << false << -1.0 << -1.0 << -1.0 << -1.0
            << 0.0;
        QTest::newRow("on: quiet speech (peak -30 dBFS) lifted to -1 dBFS")
            << QStringList{"speech-30.wav"} << true << 30.0 << 30.0 << -1.0 << -1.0 << -1.0;
        QTest::newRow("on: speech at full scale changes by at most 1 dB")
            << QStringList{"speech-full.wav"} << true << 30.0 << 30.0 << 1.0 << -1.0 << 0.0;
        QTest::newRow("on: a mixed list at -6, -20 and -40 dBFS at one loudness")
            << QStringList{"chord-6.wav", "noise-20.wav", "speech-40.wav"} << true << 30.0 << 25.0 << -1.0 << 2.0
            << 0.0;
    }

    void clipsOnTheDevice()
    {
        QFETCH(QStringList, list);
        QFETCH(bool, even);
        QFETCH(double, minSnr);
        QFETCH(double, minWeighted);
        QFETCH(double, maxChange);
        QFETCH(double, maxSpread);
        QFETCH(double, peak);

        QStringList files;
        for (const QString& name : list)
            files << media(name);
        TUploadSettings settings = WorkbenchSettings(*m_bench);
        settings.EvenVolume = even;
        TRecordingView view;
        const TUploadOutcome outcome = RunUpload(settings, view, files);
        QVERIFY2(outcome.Result == TUploadOutcome::Succeeded, qPrintable(outcome.Message.In(1)));
        const QList<QByteArray> clips = SavedClips(m_bench->Device()->SaveDir());
        QCOMPARE(clips.size(), files.size());
        const QStringList ends = m_bench->Device()->EventsStartingWith(QStringLiteral("clip "));

        QList<double> loudness;
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString what = list.at(i);
            if (!even) {
                QVERIFY2(clips.at(i) == ExpectedPayload(files.at(i)), qPrintable(what));
                continue;
            }
            const std::vector<double> source = SourceSamples(files.at(i));
            const std::vector<double> clip = clipSamples(clips.at(i));
            QCOMPARE(clip.size(), source.size());
            double gain = 0;
            const double snr = SoundMeasure::SnrDb(source, clip, &gain);
            const double weighted = SoundMeasure::WeightedSnrDb(source, clip);
            const double change = 20 * std::log10(gain);
            qInfo("%s: SNR %.1f dB, A-weighted %.1f dB, level %+.2f dB", qPrintable(what), snr, weighted, change);
            QVERIFY2(snr >= minSnr, qPrintable(QStringLiteral("%1: SNR %2 dB").arg(what).arg(snr)));
            QVERIFY2(weighted >= minWeighted,
                     qPrintable(QStringLiteral("%1: A-weighted SNR %2 dB").arg(what).arg(weighted)));
            if (maxChange >= 0)
                QVERIFY2(std::abs(change) <= maxChange, qPrintable(QStringLiteral("%1: %2 dB").arg(what).arg(change)));
            // What the device played, as its log tells: the clip's duration, and its peak where it is known.
            const QString end = ends.filter(QRegularExpression(QStringLiteral("^clip %1 end ").arg(i + 1))).value(0);
            QVERIFY2(std::abs(field(end, "duration") - double(source.size()) / 44100.0) < 1e-5, qPrintable(end));
            if (peak != 0)
                QVERIFY2(std::abs(field(end, "peak") - peak) <= 0.5, qPrintable(end));
            const QString saved = QDir(m_bench->Device()->SaveDir()).filePath(QStringLiteral("clip_%1.wav").arg(i + 1));
            loudness << LoudnessOf(saved);
        }
        if (maxSpread >= 0) {
            const auto [low, high] = std::minmax_element(loudness.begin(), loudness.end());
            qInfo("loudness %.1f to %.1f LUFS", *low, *high);
            QVERIFY2(*high - *low <= maxSpread, qPrintable(QStringLiteral("%1 to %2 LUFS").arg(*low).arg(*high)));
        }

        // While the clips were sent, the view was told the time the line needs for the rest, first for the whole
        // list at the line's pace.
        QVERIFY(!view.TimesLeft.isEmpty());
        qint64 total = 0;
        for (const QByteArray& clip : clips)
            total += clip.size();
        QCOMPARE(view.TimesLeft.first(),
                 std::llround(double(TTimeLeft::LineBytes(total, int(clips.size()))) / 11520.0));
    }

    void quietClipsStandOutInTheLog()
    {
        // The emulator's levels tell an evened clip from one that was not: the same quiet speech, both ways.
        QList<double> peaks;
        for (const bool even : {false, true}) {
            TUploadSettings settings = WorkbenchSettings(*m_bench);
            settings.EvenVolume = even;
            TRecordingView view;
            QCOMPARE(RunUpload(settings, view, {media("speech-40.wav")}).Result, TUploadOutcome::Succeeded);
            const QString end = m_bench->Device()->EventsStartingWith(QStringLiteral("clip 1 end")).last();
            peaks << field(end, "peak");
            QVERIFY2(field(end, "rms") < peaks.last() - 10, qPrintable(end)); // speech: far more peak than body
        }
        QVERIFY2(peaks.at(0) < -35 && peaks.at(1) > -1.6,
                 qPrintable(QStringLiteral("%1 %2").arg(peaks.at(0)).arg(peaks.at(1))));
    }
};

QTEST_GUILESS_MAIN(TestEvenVolume)
#include "tst_evenvolume.moc"
