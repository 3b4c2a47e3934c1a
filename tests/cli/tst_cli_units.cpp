// The command line's own rules without a device: its options, the locale's language, its texts in both languages,
// the pace it shows and how it counts a delivery's bytes.
#include "cli/CliTexts.h"
#include "cli/DeviceView.h"
#include "cli/Options.h"
#include "cli/Progress.h"

#include <QRegularExpression>
#include <QTest>

using CliTexts::TCliText;
using TMode = TCliOptions::TMode;

// The data columns below hold these two enums, and QTest can only store types that are registered
// as metatypes.
Q_DECLARE_METATYPE(TMode)
Q_DECLARE_METATYPE(TCliText)

class TestCliUnits : public QObject
{
    Q_OBJECT

private slots:
    // Every row gives the full expected result, even when an error is expected, so the parser must
    // still fill mode, files, ports and flags around a bad option.
    void options_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<TMode>("mode");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<bool>("all");
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("error"); // -1: none, else the TCliText
        const int none = -1;
        // The error column is an int, so that -1 can mean no error; this lambda turns a TCliText
        // into that int.
        const auto error = [](TCliText t) { return int(t); };
        QTest::newRow("files only") << QStringList{"a.wav", "b c.mp3"} << TMode::Upload
                                    << QStringList{"a.wav", "b c.mp3"} << QStringList{} << false << 1 << none;
        // The ports COM2, /dev/ttyUSB0, COM2 become COM2, /dev/ttyUSB0: duplicates are dropped and
        // the first order is kept, whether the name comes as the next argument or after "=".
        QTest::newRow("ports repeated, each once, in order")
            << QStringList{"--port", "COM2", "a.wav", "--port=/dev/ttyUSB0", "--port", "COM2"} << TMode::Upload
            << QStringList{"a.wav"} << QStringList{"COM2", "/dev/ttyUSB0"} << false << 1 << none;
        QTest::newRow("all") << QStringList{"--all", "a.wav"} << TMode::Upload << QStringList{"a.wav"} << QStringList{}
                             << true << 1 << none;
        QTest::newRow("language hu") << QStringList{"--lang", "hu", "a.wav"} << TMode::Upload << QStringList{"a.wav"}
                                     << QStringList{} << false << 0 << none;
        QTest::newRow("language en=") << QStringList{"--lang=en", "a.wav"} << TMode::Upload << QStringList{"a.wav"}
                                      << QStringList{} << false << 1 << none;
        // After "--", even "--all" is a file name, so All stays false.
        QTest::newRow("after --, dashes are files")
            << QStringList{"--", "--all", "-x.wav"} << TMode::Upload << QStringList{"--all", "-x.wav"} << QStringList{}
            << false << 1 << none;
        QTest::newRow("dry run with targets") << QStringList{"--dry-run", "--all", "a.wav"} << TMode::DryRun
                                              << QStringList{"a.wav"} << QStringList{} << true << 1 << none;
        QTest::newRow("list") << QStringList{"--list"} << TMode::List << QStringList{} << QStringList{} << false << 1
                              << none;
        QTest::newRow("list of named ports") << QStringList{"--list", "--port", "COM4"} << TMode::List << QStringList{}
                                             << QStringList{"COM4"} << false << 1 << none;
        // --bogus would otherwise raise UnknownOption; with --help present, Help mode comes back
        // with no error at all.
        QTest::newRow("help wins over a wrong option")
            << QStringList{"--bogus", "--help"} << TMode::Help << QStringList{} << QStringList{} << false << 1 << none;
        QTest::newRow("-h") << QStringList{"-h"} << TMode::Help << QStringList{} << QStringList{} << false << 1 << none;
        QTest::newRow("no files") << QStringList{"--all"} << TMode::Upload << QStringList{} << QStringList{} << true
                                  << 1 << error(TCliText::NoFiles);
        QTest::newRow("unknown option") << QStringList{"--al", "a.wav"} << TMode::Upload << QStringList{"a.wav"}
                                        << QStringList{} << false << 1 << error(TCliText::UnknownOption);
        QTest::newRow("unknown short option") << QStringList{"-p", "a.wav"} << TMode::Upload << QStringList{"a.wav"}
                                              << QStringList{} << false << 1 << error(TCliText::UnknownOption);
        QTest::newRow("port without its name")
            << QStringList{"a.wav", "--port"} << TMode::Upload << QStringList{"a.wav"} << QStringList{} << false << 1
            << error(TCliText::MissingValue);
        // "--port=" with nothing after it gives the same error as a --port at the end of the
        // arguments.
        QTest::newRow("empty port name") << QStringList{"--port=", "a.wav"} << TMode::Upload << QStringList{"a.wav"}
                                         << QStringList{} << false << 1 << error(TCliText::MissingValue);
        // The bad "=yes" does not stop the flag from being set, so All is still true next to
        // UnknownOption.
        QTest::newRow("a flag with a value")
            << QStringList{"--all=yes", "a.wav"} << TMode::Upload << QStringList{"a.wav"} << QStringList{} << true << 1
            << error(TCliText::UnknownOption);
        QTest::newRow("language of another name")
            << QStringList{"--lang", "de", "a.wav"} << TMode::Upload << QStringList{"a.wav"} << QStringList{} << false
            << 1 << error(TCliText::BadLanguage);
        QTest::newRow("all with port") << QStringList{"--all", "--port", "COM1", "a.wav"} << TMode::Upload
                                       << QStringList{"a.wav"} << QStringList{"COM1"} << true << 1
                                       << error(TCliText::NotTogether);
        QTest::newRow("list with dry run") << QStringList{"--list", "--dry-run"} << TMode::List << QStringList{}
                                           << QStringList{} << false << 1 << error(TCliText::NotTogether);
        // The file is still kept in Files while List mode reports ListTakesNoFiles.
        QTest::newRow("list with files") << QStringList{"--list", "a.wav"} << TMode::List << QStringList{"a.wav"}
                                         << QStringList{} << false << 1 << error(TCliText::ListTakesNoFiles);
    }

    void options()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, error);
        // The rows without --lang expect language 1, the value passed here.
        const TCliOptions options = Options::Parse(arguments, 1);
        QTEST(options.Mode, "mode");
        QTEST(options.Files, "files");
        QTEST(options.Ports, "ports");
        QTEST(options.All, "all");
        QTEST(options.Language, "language");
        // An empty Error becomes -1 so that it can be compared with the int column.
        QCOMPARE(options.Error ? int(options.Error->Kind) : -1, error);
    }

    void evenVolumeOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("even");
        QTest::addColumn<int>("error");
        QTest::newRow("off unless asked") << QStringList{"a.wav"} << false << -1;
        QTest::newRow("asked") << QStringList{"--even-volume", "a.wav"} << true << -1;
        QTest::newRow("with a dry run") << QStringList{"--dry-run", "a.wav", "--even-volume"} << true << -1;
        // As with --all=yes, the flag is set but the value attached to it is rejected.
        QTest::newRow("takes no value") << QStringList{"--even-volume=yes", "a.wav"} << true
                                        << int(TCliText::UnknownOption);
    }

    void evenVolumeOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, error);
        const TCliOptions options = Options::Parse(arguments, 1);
        QTEST(options.EvenVolume, "even");
        QCOMPARE(options.Error ? int(options.Error->Kind) : -1, error);
    }

    void languageOfLocale_data()
    {
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("lcMessages");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("language");
        // Language 1 is English and 0 is Hungarian. With nothing set in any variable, the result
        // falls back to English.
        QTest::newRow("nothing set") << ""
                                     << ""
                                     << "" << 1;
        QTest::newRow("LANG Hungarian") << ""
                                        << ""
                                        << "hu_HU.UTF-8" << 0;
        QTest::newRow("LANG hu alone") << ""
                                       << ""
                                       << "hu" << 0;
        // The language is read up to a separator, so "hu_HU@euro" still counts as Hungarian.
        QTest::newRow("LANG with modifier") << ""
                                            << ""
                                            << "hu_HU@euro" << 0;
        QTest::newRow("LANG English") << ""
                                      << ""
                                      << "en_GB.UTF-8" << 1;
        QTest::newRow("C locale") << ""
                                  << ""
                                  << "C.UTF-8" << 1;
        QTest::newRow("LC_MESSAGES over LANG") << ""
                                               << "en_US.UTF-8"
                                               << "hu_HU.UTF-8" << 1;
        // LC_ALL decides whenever it is set, LC_MESSAGES comes next and LANG comes last. Empty
        // values are skipped.
        QTest::newRow("LC_ALL over both") << "hu_HU.UTF-8"
                                          << "en_US.UTF-8"
                                          << "en_US.UTF-8" << 0;
        // The language part must be exactly "hu": "hup" only starts with it and counts as English.
        QTest::newRow("not every hu is Hungarian") << ""
                                                   << ""
                                                   << "hup" << 1;
    }

    void languageOfLocale()
    {
        QFETCH(QString, lcAll);
        QFETCH(QString, lcMessages);
        QFETCH(QString, lang);
        QTEST(Options::LanguageOfLocale(lcAll, lcMessages, lang), "language");
    }

    // Every text exists in both languages, with the same placeholders: a value the other language forgets would
    // be lost, one it invents would show as "%3".
    void textsInBothLanguages()
    {
        // Only the single digit after "%" is captured, so each set holds the placeholder numbers a
        // text uses.
        const QRegularExpression placeholder(QStringLiteral("%(\\d)"));
        for (const TCliText kind : CliTexts::All()) {
            QSet<QString> found[2];
            for (int language : {0, 1}) {
                const QString text = CliTexts::Text(language, kind);
                QVERIFY2(!text.isEmpty(), qPrintable(QString::number(int(kind))));
                for (const auto& match : placeholder.globalMatch(text))
                    found[language] << match.captured(1);
            }
            // The Hungarian set must equal the English one, so a placeholder missing from either
            // language fails the test and names the text's number.
            QVERIFY2(found[0] == found[1], qPrintable(QStringLiteral("text %1").arg(int(kind))));
        }
        // The first value inserted is itself "%2", and it stays as written: the second value is
        // not put into it, so the values are not substituted one after another.
        QCOMPARE(CliTexts::Text(1, TCliText::NotTogether, {QStringLiteral("%2"), QStringLiteral("--port")}),
                 QStringLiteral("%2 and --port cannot be used together."));
    }

    void rate_data()
    {
        // Each QPoint is x = milliseconds and y = total bytes sent by then.
        QTest::addColumn<QList<QPoint>>("samples"); // (ms, bytes)
        QTest::addColumn<double>("rate");
        QTest::newRow("nothing sent") << QList<QPoint>{{0, 0}, {2000, 0}} << 0.0;
        // Every span that starts at 100 ms or later gives 11520 B/s, for example (54560 − 31520) /
        // 2 s. Starting at 0 would give 54560 / 3.1 s ≈ 17600, so the sample at 0 is left out.
        QTest::newRow("the first second's burst does not count")
            << QList<QPoint>{{0, 0}, {100, 20000}, {500, 24608}, {1100, 31520}, {2100, 43040}, {3100, 54560}}
            << 11520.0;
        // The samples after the first second cover only 300 ms, and the meter reports 0 rather
        // than a rate from so short a span.
        QTest::newRow("too short a span yet") << QList<QPoint>{{0, 100}, {1000, 11620}, {1300, 15076}} << 0.0;
        // The rate is taken from the 8000 ms sample to the last one: 10000 bytes over 5.5 s. The
        // samples before 8000 ms no longer count.
        QTest::newRow("the window follows the last seconds")
            << QList<QPoint>{{0, 1}, {1000, 1000}, {2000, 2000}, {8000, 8000}, {13000, 13000}, {13500, 18000}}
            << (18000.0 - 8000.0) / 5.5;
    }

    void rate()
    {
        QFETCH(QList<QPoint>, samples);
        TRateMeter meter;
        // The samples are fed in time order, and only the rate after the last one is checked.
        for (const QPoint& s : samples)
            meter.Add(s.x(), s.y());
        QTEST(meter.BytesPerSecond(), "rate");
    }

    // The bytes of a delivery as its view counts them from what the delivery tells it, block after block, file
    // after file: a finished payload is counted once.
    void deviceViewCountsEachByteOnce()
    {
        // The list gives each file's payload size, and the total is 300 + 0 + 500 = 800.
        TDeviceView view(QStringLiteral("COM1"), {300, 0, 500});
        // The step position during erasing is not payload, so position 5 leaves PayloadSent at 0.
        view.StageChanged(Languages::Stage::Erasing, QStringLiteral("Erasing memory..."));
        view.SetStepPosition(5);
        QCOMPARE(view.State().PayloadSent, 0);
        const QList<qint64> sizes{300, 0, 500};
        qint64 expected = 0;
        for (int i = 0; i < 3; ++i) {
            // The position goes back to 0 for each new file. Sent bytes must then build on the
            // earlier files' total and not on the new position alone.
            view.SetStepPosition(0);
            view.StageChanged(Languages::Stage::Sending, QStringLiteral("Data sending to the device..."));
            // The position moves in 256-byte blocks, capped at the file's size: 256 then 300 for
            // the first file, and 256 then 500 for the last. The empty file breaks out at once.
            for (qint64 block = 256;; block += 256) {
                const qint64 at = qMin(block, sizes[i]);
                if (at == 0)
                    break;
                view.SetStepPosition(at);
                // While a file is being sent, the sent total is the earlier files plus the current
                // position.
                QCOMPARE(view.State().PayloadSent, expected + at);
                if (at == sizes[i])
                    break;
            }
            // The final position is reported a second time, and that repeat must not add bytes
            // again.
            if (sizes[i] > 0)
                view.SetStepPosition(sizes[i]);
            expected += sizes[i];
            // Finishing a file does not add its bytes a further time, since they were already
            // counted by position.
            view.FileProgress(3, i + 1);
            QCOMPARE(view.State().PayloadSent, expected);
            QCOMPARE(view.State().FilesSent, i + 1);
        }
        QCOMPARE(view.State().PayloadTotal, 800);
    }

    void deviceLine()
    {
        TDeviceState state;
        state.Port = QStringLiteral("COM1");
        // The last argument is the port column width: "COM1" is padded to 6 and then followed by a
        // two-space gap. With no stage yet, the line shows only the waiting text.
        QCOMPARE(Progress::DeviceLine(1, state, 0, 6), QStringLiteral("COM1    waiting..."));
        state.HasStage = true;
        state.Stage = Languages::Stage::Sending;
        state.StageText = QStringLiteral("Data sending to the device...");
        state.FileCount = 3;
        state.FilesSent = 1;
        state.Percent = QStringLiteral("12.50%");
        // 11520 × 65 bytes are left. At 11520 B/s that is 65 s, shown as "1:05".
        state.PayloadTotal = 11520 * 65 + 100;
        state.PayloadSent = 100;
        // FilesSent 1 of 3 is shown as file 2, the one being sent now.
        QCOMPARE(Progress::DeviceLine(1, state, 11520, 4),
                 QStringLiteral("COM1  Data sending to the device...  file 2 of 3  12.50%  11520 B/s  1:05 left"));
        // In Hungarian, with rate 0, the B/s column is left out.
        QCOMPARE(Progress::DeviceLine(0, state, 0, 4),
                 QStringLiteral("COM1  Data sending to the device...  fájl: 2/3  12.50%  még 1:05"));
        // 3725 s is 1 h, 2 min and 5 s. Minutes and seconds take two digits once there are hours.
        QCOMPARE(Progress::Duration(3725), QStringLiteral("1:02:05"));
        // Seconds are rounded to one decimal. Hungarian uses a decimal comma and "mp", English a
        // point and "s".
        QCOMPARE(Progress::Seconds(0, 12.34), QStringLiteral("12,3 mp"));
        QCOMPARE(Progress::Seconds(1, 12.36), QStringLiteral("12.4 s"));
        // No separator of thousands, in either language.
        QCOMPARE(Progress::Seconds(1, 1234.5), QStringLiteral("1234.5 s"));
        QCOMPARE(Progress::Seconds(0, 1234.5), QStringLiteral("1234,5 mp"));
    }
};

// No QApplication is created: these checks need no event loop or GUI.
QTEST_APPLESS_MAIN(TestCliUnits)
#include "tst_cli_units.moc"
