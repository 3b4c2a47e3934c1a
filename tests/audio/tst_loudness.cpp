// "Even out the volume": ffmpeg's measurement read back, the gains a list gets, the encoder's arguments with and
// without them, and the measurement run against the real ffmpeg on files made here.
#include "audio/Conversion.h"
#include "audio/Loudness.h"
#include "base/Cancel.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using Loudness::TLevels;
using TMaybeLevels = std::optional<TLevels>;

Q_DECLARE_METATYPE(TMaybeLevels)

namespace {

const QString BuiltEncoder = QStringLiteral(RAVELON_BUILT_ENCODER);

TMaybeLevels levels(double lufs, double truePeak)
{
    TLevels l;
    l.IntegratedLufs = lufs;
    l.TruePeakDb = truePeak;
    return l;
}

// A summary as ffmpeg's ebur128 prints it when the run ends.
QByteArray summary(int index, const char* integrated, const char* peak)
{
    return QByteArray("[ebur128@m") + QByteArray::number(index) +
           " @ 0x55d5c0c1e2c0] Summary:\n\n  Integrated loudness:\n    I:         " + integrated +
           " LUFS\n    Threshold: -58.3 LUFS\n\n  Loudness range:\n    LRA:         1.1 LU\n    Threshold: -68.4 "
           "LUFS\n    LRA low:   -48.9 LUFS\n    LRA high:  -47.8 LUFS\n\n  True peak:\n    Peak:      " +
           peak + " dBFS\n";
}

const QByteArray RunHead = "Input #0, wav, from '/tmp/a.wav':\n  Duration: 00:00:08.16, bitrate: 705 kb/s\n"
                           "size=N/A time=00:00:08.15 bitrate=N/A speed=93.7x    \n"
                           "video:0kB audio:702kB subtitle:0kB other streams:0kB global headers:0kB\n";

} // namespace

class TestLoudness : public QObject
{
    Q_OBJECT

private slots:
    void parsesSummaries_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<TMaybeLevels>>("expected");
        QTest::newRow("two files, the second's summary first")
            << RunHead + summary(1, "-48.2", "-30.0") + summary(0, "-18.2", "0.3") << 2
            << QList<TMaybeLevels>{levels(-18.2, 0.3), levels(-48.2, -30.0)};
        QTest::newRow("digital silence") << RunHead + summary(0, "-70.0", "-inf") << 1
                                         << QList<TMaybeLevels>{levels(-70, -1e9)};
        QTest::newRow("a summary missing")
            << RunHead + summary(0, "-23.0", "-2.0") << 2 << QList<TMaybeLevels>{levels(-23, -2), std::nullopt};
        QTest::newRow("nothing measured") << RunHead << 1 << QList<TMaybeLevels>{std::nullopt};
        // A file's name is printed before the summaries: whatever it holds, the last summary of each counts.
        QTest::newRow("a name that looks like a summary")
            << QByteArray("Input #0, wav, from '/tmp/x\n") + summary(0, "-5.0", "-40.0") + "':\n" + RunHead +
                   summary(0, "-19.0", "-1.0")
            << 1 << QList<TMaybeLevels>{levels(-19, -1)};
        // ffmpeg.exe ends its lines with CR LF and prints addresses without 0x.
        QTest::newRow("as ffmpeg.exe prints it") << QByteArray(RunHead + summary(0, "-33.7", "-30.0"))
                                                        .replace("0x55d5c0c1e2c0", "0000000000cd7840")
                                                        .replace("\n", "\r\n")
                                                 << 1 << QList<TMaybeLevels>{levels(-33.7, -30.0)};
        QTest::newRow("a summary cut short")
            << RunHead + summary(0, "-19.0", "-1.0").left(60) << 1 << QList<TMaybeLevels>{std::nullopt};
    }

    void parsesSummaries()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, count);
        QFETCH(QList<TMaybeLevels>, expected);
        const QList<TMaybeLevels> found = Loudness::ParseSummaries(output, count);
        QCOMPARE(found.size(), expected.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            QCOMPARE(bool(found.at(i)), bool(expected.at(i)));
            if (found.at(i)) {
                QCOMPARE(found.at(i)->IntegratedLufs, expected.at(i)->IntegratedLufs);
                QCOMPARE(found.at(i)->TruePeakDb, expected.at(i)->TruePeakDb);
            }
        }
    }

    void gains_data()
    {
        QTest::addColumn<QList<TMaybeLevels>>("list");
        QTest::addColumn<QList<double>>("gains");
        // Speech peaking at -30 dBFS: lifted to -1 dBTP.
        QTest::newRow("quiet speech alone") << QList<TMaybeLevels>{levels(-48.2, -30.0)} << QList<double>{29.0};
        QTest::newRow("a clip at full scale is left alone")
            << QList<TMaybeLevels>{levels(-18.2, 0.0)} << QList<double>{0.0};
        QTest::newRow("a clip between the ceiling and full scale is left alone")
            << QList<TMaybeLevels>{levels(-18.0, -0.4)} << QList<double>{0.0};
        QTest::newRow("a clip over full scale comes down to it")
            << QList<TMaybeLevels>{levels(-12.0, 0.6)} << QList<double>{-0.6};
        // Chord at -6 dBFS (-9.4 LUFS once lifted), pink noise at -20 (-14.1), speech at -40 (-19.2): every clip
        // at the speech's loudness, which its peak gain just reaches.
        QTest::newRow("a mixed list meets at its quietest clip")
            << QList<TMaybeLevels>{levels(-14.7, -6.3), levels(-33.0, -19.9), levels(-58.2, -40.0)}
            << QList<double>{-4.5, 13.8, 39.0};
        // A bang in a quiet recording: it reaches only -40 LUFS; the others meet at -23, it keeps its peak gain.
        QTest::newRow("the common loudness does not fall below -23 LUFS")
            << QList<TMaybeLevels>{levels(-18.0, -1.0), levels(-45.0, -6.0)} << QList<double>{-5.0, 5.0};
        QTest::newRow("silence is not lifted")
            << QList<TMaybeLevels>{levels(-70.0, -1e9), levels(-20.0, -1.0)} << QList<double>{0.0, 0.0};
        QTest::newRow("a clip too short for a loudness gets its peak gain, and sets nothing")
            << QList<TMaybeLevels>{levels(-70.0, -21.0), levels(-20.0, -1.0)} << QList<double>{20.0, 0.0};
        QTest::newRow("a clip that was not measured gets nothing")
            << QList<TMaybeLevels>{std::nullopt, levels(-40.0, -20.0)} << QList<double>{0.0, 19.0};
        QTest::newRow("an empty list") << QList<TMaybeLevels>{} << QList<double>{};
    }

    void gains()
    {
        QFETCH(QList<TMaybeLevels>, list);
        QFETCH(QList<double>, gains);
        const QList<double> found = Loudness::Gains(list);
        QCOMPARE(found.size(), gains.size());
        for (qsizetype i = 0; i < found.size(); ++i)
            QVERIFY2(
                qAbs(found.at(i) - gains.at(i)) < 1e-9,
                qPrintable(QStringLiteral("clip %1: %2 dB, expected %3").arg(i).arg(found.at(i)).arg(gains.at(i))));
    }

    void filterChain_data()
    {
        QTest::addColumn<double>("gain");
        QTest::addColumn<QString>("chain");
        const QString mono = QStringLiteral("aformat=channel_layouts=mono,aresample=44100");
        // Through volume even without a gain: in floating point, the 8-bit step rounds.
        QTest::newRow("no gain") << 0.0 << mono + ",volume=0.00dB";
        QTest::newRow("a gain too small to print") << -0.004 << mono + ",volume=0.00dB";
        QTest::newRow("lifted") << 29.0 << mono + ",volume=29.00dB";
        QTest::newRow("lowered, two decimals") << -4.456 << mono + ",volume=-4.46dB";
    }

    void filterChain()
    {
        QFETCH(double, gain);
        QTEST(Loudness::FilterChain(gain), "chain");
    }

    void encoderArguments()
    {
        // Off, the encoder gets the arguments it always got.
        const QStringList always{"-nostdin", "-hide_banner", "-loglevel", "error",       "-i",     "/m/a b.wav",
                                 "-y",       "-map",         "0:a:0?",    "-acodec",     "pcm_u8", "-ar",
                                 "44100",    "-ac",          "1",         "-sample_fmt", "u8",     "-map_metadata",
                                 "-1",       "-fflags",      "+bitexact", "-f",          "wav",    "pipe:1"};
        QCOMPARE(Conversion::EncoderArguments("/m/a b.wav"), always);
        QCOMPARE(Conversion::EncoderArguments("/m/a b.wav", QString()), always);
        // On, the gain's filters come before the output options, as one argument.
        QStringList on = always;
        const qsizetype at = on.indexOf("-acodec");
        on.insert(at, Loudness::FilterChain(6));
        on.insert(at, "-af");
        QCOMPARE(Conversion::EncoderArguments("/m/a b.wav", Loudness::FilterChain(6)), on);
    }

    void measureArguments()
    {
        const QStringList arguments = Loudness::MeasureArguments({"/m/a.wav", "-b.mp3"});
        // Each file is one input, a relative name behind "./"; each goes through its own chain into nothing.
        QCOMPARE(arguments.count("-i"), 2);
        QCOMPARE(arguments.at(arguments.indexOf("-i") + 1), QStringLiteral("/m/a.wav"));
        QCOMPARE(arguments.at(arguments.lastIndexOf("-i") + 1), QStringLiteral("./-b.mp3"));
        const QString graph = arguments.at(arguments.indexOf("-filter_complex") + 1);
        QVERIFY2(graph.contains("[0:a:0]aformat=channel_layouts=mono,aresample=44100,ebur128@m0=peak=true"),
                 qPrintable(graph));
        QVERIFY2(graph.contains("[1:a:0]") && graph.contains("ebur128@m1="), qPrintable(graph));
        QCOMPARE(arguments.count("null"), 2);
    }

    // The real ffmpeg: files of known levels, one that is no sound among them, a cancel.
    void measuresWithTheEncoder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto make = [&](const QString& name, const QString& source) {
            QProcess ffmpeg;
            ffmpeg.start(BuiltEncoder,
                         {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", source, dir.filePath(name)});
            return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0;
        };
        // A 1 kHz tone peaking at -20 dBFS, and one at -40.
        QVERIFY(make("tone-20.wav", "aevalsrc=0.1*sin(2*PI*1000*t):s=44100:d=2"));
        QVERIFY(make("tone-40.wav", "aevalsrc=0.01*sin(2*PI*1000*t):s=44100:d=2"));
        QFile notSound(dir.filePath("notes.mp3"));
        QVERIFY(notSound.open(QIODevice::WriteOnly) && notSound.write("a shopping list\n") > 0);
        notSound.close();

        QStringList files{dir.filePath("tone-20.wav"), dir.filePath("notes.mp3"), dir.filePath("tone-40.wav")};
        QList<std::pair<int, int>> runs;
        const Loudness::TMeasurement measured =
            Loudness::Measure(BuiltEncoder, files, nullptr, [&](int first, int count, bool running) {
                if (running)
                    runs << std::pair{first, count};
            });
        QVERIFY(!measured.Cancelled);
        QVERIFY(measured.Levels.at(0) && measured.Levels.at(2));
        QVERIFY(!measured.Levels.at(1));
        QVERIFY2(!measured.Said.at(1).isEmpty(), "the encoder's words on the file that is no sound");
        // Sine peaks of 0.1 and 0.01: -20 and -40 dBTP, 20 LU apart.
        QVERIFY2(qAbs(measured.Levels.at(0)->TruePeakDb + 20.0) <= 0.15,
                 qPrintable(QString::number(measured.Levels.at(0)->TruePeakDb)));
        QVERIFY2(qAbs(measured.Levels.at(2)->TruePeakDb + 40.0) <= 0.15,
                 qPrintable(QString::number(measured.Levels.at(2)->TruePeakDb)));
        QVERIFY(qAbs(measured.Levels.at(0)->IntegratedLufs - measured.Levels.at(2)->IntegratedLufs - 20.0) <= 0.2);
        // One run for the three; it failed on the file that is no sound, so each was measured again on its own.
        QCOMPARE(runs, (QList<std::pair<int, int>>{{0, 3}, {0, 1}, {1, 1}, {2, 1}}));

        // Two good files: one run.
        runs.clear();
        const Loudness::TMeasurement two = Loudness::Measure(BuiltEncoder, {files.at(0), files.at(2)}, nullptr,
                                                             [&](int first, int count, bool running) {
                                                                 if (running)
                                                                     runs << std::pair{first, count};
                                                             });
        QVERIFY(two.Levels.at(0) && two.Levels.at(1));
        QCOMPARE(runs, (QList<std::pair<int, int>>{{0, 2}}));

        TCancelToken cancel;
        cancel.Request();
        QVERIFY(Loudness::Measure(BuiltEncoder, files, &cancel).Cancelled);
    }
};

QTEST_GUILESS_MAIN(TestLoudness)
#include "tst_loudness.moc"
