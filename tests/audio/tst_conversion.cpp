// Conversion through the real ffmpeg (the built coder/ffmpeg link), on small media made here: the WAV
// layout the payload relies on, paths that must reach ffmpeg whole, and failures that must be reported.
#include "audio/Conversion.h"
#include "audio/Payload.h"
#include "base/Cancel.h"
#include "base/SystemPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both paths come from build-time definitions. The built encoder is reached only through the
// coder/ffmpeg link that initTestCase makes. The system ffmpeg is used only by makeMedia to make
// the test media, so the conversions under test never run it.
const QString BuiltEncoder = QStringLiteral(RAVELON_BUILT_ENCODER);
const QString SystemFfmpeg = QStringLiteral(RAVELON_SYSTEM_FFMPEG);

// Gives an empty array both when the file cannot be opened and when it is empty. canonicalSamples
// then reports either one as shorter than a header.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Succeeds only when every byte was written. Truncate drops the old contents of an existing file.
// An empty array yields an empty file, as empty.wav needs.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The sample bytes of an 8-bit mono 44100 Hz PCM WAVE file with the canonical 44-byte header; a text in
// angle brackets when the file is laid out otherwise. The samples must run to the end of the file, unless
// the RIFF pad byte after an odd number of them is allowed.
QByteArray canonicalSamples(const QByteArray& wav, bool padAllowed = false)
{
    // 44 bytes is the whole canonical header: the RIFF header (12 bytes), the fmt chunk (8 + 16
    // bytes) and the data chunk header (8 bytes).
    if (wav.size() < 44)
        return "<shorter than a header>";
    // The header is copied into unsigned bytes so the shifts below see values 0..255; a plain char
    // above 0x7F could turn negative.
    std::array<uchar, 44> h{};
    std::memcpy(h.data(), wav.constData(), h.size());
    // Little-endian readers over the copied header. For example, the bytes 0x44 0xAC 0x00 0x00 at
    // offset 24 give 0xAC44, which is 44100.
    auto le16 = [&](int at) { return quint32(h[at] | h[at + 1] << 8); };
    auto le32 = [&](int at) { return le16(at) | le16(at + 2) << 16; };
    // Compares only strlen(expected) bytes, so "WAVEfmt " checks the WAVE form type and the fmt
    // chunk id together in eight bytes.
    auto text = [&](int at, const char* expected) { return std::memcmp(&h[at], expected, std::strlen(expected)) == 0; };
    // In order: the RIFF size is the file size minus its 8-byte header, the fmt chunk is 16 bytes,
    // format 1 (PCM), 1 channel, 44100 Hz, byte rate 44100 (44100 × 1 channel × 1 byte), block
    // align 1, 8 bits, and the data chunk right at offset 36. Any chunk between fmt and data, such
    // as a LIST, fails this test.
    const bool canonical = text(0, "RIFF") && le32(4) == quint32(wav.size() - 8) && text(8, "WAVEfmt ") &&
                           le32(16) == 16 && le16(20) == 1 && le16(22) == 1 && le32(24) == 44100 && le32(28) == 44100 &&
                           le16(32) == 1 && le16(34) == 8 && text(36, "data");
    if (!canonical)
        return "<not a canonical 8-bit mono 44100 Hz header>";
    const quint32 dataSize = le32(40);
    // A RIFF chunk of odd length is followed by one pad byte. For 11025 samples, dataSize is 11025
    // and padSize is 1, so the file must be 44 + 11026 = 11070 bytes. With padAllowed false, that
    // same file is rejected.
    const quint32 padSize = padAllowed ? (dataSize & 1) : 0;
    if (dataSize + padSize != quint32(wav.size() - 44))
        return "<data size does not match the file size>";
    // mid leaves out the pad byte. Every error text starts with '<', which is what callers test
    // with startsWith('<').
    return wav.mid(44, int(dataSize));
}

} // namespace

// QtTest runs initTestCase before any _data function, so m_bareAppDir and m_firstTrackSamples are
// already set when the data rows read them.
class TestConversion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void namesBesideTheExecutable_data();
    void namesBesideTheExecutable();
    void encoderArguments_data();
    void encoderArguments();
    void convertsToSamplesOnly_data();
    void convertsToSamplesOnly();
    void pathsReachTheEncoderWhole_data();
    void pathsReachTheEncoderWhole();
    void failuresAreReported_data();
    void failuresAreReported();
    void cancelledConversionLeavesNoFile();
    void plantedOutputIsNeverFollowed_data();
    void plantedOutputIsNeverFollowed();
    void fullDiskIsToldAsSuch();
    void cleanup();

private:
    // Runs the system ffmpeg with the given arguments and the media path appended last, so the
    // arguments describe the inputs and the encoding.
    void makeMedia(const QString& name, const QStringList& arguments);
    QString media(const QString& name) const { return m_media.filePath(name); }

    // m_media holds the sources and is the current folder during each test. m_app stands in for
    // the application folder, with coder/ffmpeg and the tmp_N outputs. m_bareApp has no encoder,
    // for the missing-encoder case.
    QTemporaryDir m_media;
    QTemporaryDir m_app;
    QString m_appDir; // with the trailing "/", coder/ffmpeg inside
    QTemporaryDir m_bareApp;
    QString m_bareAppDir; // no encoder inside
    // The samples of tone.wav converted under its plain name. Copies under strange names and
    // conversions onto planted outputs must give exactly these.
    QByteArray m_toneSamples;
    QByteArray m_firstTrackSamples;
    // Saved because init changes the current folder for every test; cleanup restores it.
    QString m_startDir;
};

// "-y" overwrites media from an earlier run, "-nostdin" keeps ffmpeg off the test's input, and
// "error" leaves only errors on stderr, which become the failure text.
void TestConversion::makeMedia(const QString& name, const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.setProgram(SystemFfmpeg);
    ffmpeg.setArguments(QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + arguments +
                        QStringList{media(name)});
    ffmpeg.start();
    // A failed check here returns only from makeMedia, but the failure is recorded, so
    // initTestCase still fails.
    QVERIFY(ffmpeg.waitForFinished(60000));
    QVERIFY2(ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0,
             ffmpeg.readAllStandardError().constData());
}

void TestConversion::initTestCase()
{
    QVERIFY(m_media.isValid() && m_app.isValid() && m_bareApp.isValid());
    QVERIFY2(QFileInfo(BuiltEncoder).isExecutable(), qPrintable(BuiltEncoder));
    // The trailing "/" is needed because the Conversion path helpers append file names directly,
    // as the "/opt/ravelon/" rows show.
    m_appDir = m_app.path() + "/";
    m_bareAppDir = m_bareApp.path() + "/";
    QVERIFY(QDir(m_appDir).mkdir("coder"));
    // coder/ffmpeg inside the application folder is where EncoderPath points, so the link makes
    // the built encoder the one every conversion runs.
    QVERIFY(QFile::link(BuiltEncoder, m_appDir + "coder/ffmpeg"));
    m_startDir = QDir::currentPath();

    // 0.25 s at 44100 Hz is exactly 11025 samples, an odd count.
    const QString sine = "sine=frequency=440:sample_rate=44100:duration=0.25";
    // 16-bit stereo at 48 kHz, with a title: everything about it differs from what the device takes.
    makeMedia("tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.25", "-ac", "2",
                           "-c:a", "pcm_s16le", "-metadata", "title=Ravelon WAV Title"});
    makeMedia("tagged.mp3", {"-f", "lavfi", "-i", "sine=frequency=660:duration=0.25", "-metadata",
                             "title=Ravelon MP3 Title", "-metadata", "artist=Ravelon MP3 Artist"});
    // A picture, then a mono track, then a louder stereo track that ffmpeg would pick by itself.
    makeMedia("two-tracks.avi", {"-f",        "lavfi",
                                 "-i",        "testsrc=size=64x48:rate=10:duration=0.25",
                                 "-f",        "lavfi",
                                 "-i",        sine,
                                 "-f",        "lavfi",
                                 "-i",        "sine=frequency=1000:sample_rate=44100:duration=0.25",
                                 "-map",      "0:v",
                                 "-map",      "1:a",
                                 "-map",      "2:a",
                                 "-c:v",      "mpeg4",
                                 "-c:a",      "pcm_u8",
                                 "-ac:a:1",   "2",
                                 "-metadata", "title=Ravelon AVI Title"});
    // The first track alone, already in the device's format: its samples are what the AVI must give.
    makeMedia("first-track.wav",
              {"-f", "lavfi", "-i", sine, "-c:a", "pcm_u8", "-map_metadata", "-1", "-fflags", "+bitexact"});
    // The pad byte is allowed here because 11025 samples is odd. The converted AVI, checked later
    // without a pad allowance, must still give these same samples.
    m_firstTrackSamples = canonicalSamples(readFile(media("first-track.wav")), true);
    QCOMPARE(m_firstTrackSamples.size(), 11025);
    makeMedia("picture-only.avi", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.25", "-c:v", "mpeg4"});
    // Text with an .mp3 name, so the name alone cannot make it pass as media.
    QVERIFY(writeFile(media("not-media.mp3"), "This is a shopping list, not a sound.\n"));
    QVERIFY(writeFile(media("empty.wav"), QByteArray()));
    // A folder with a sound file's name, for the "Is a directory" failure.
    QVERIFY(QDir(m_media.path()).mkdir("folder.wav"));

    // What tone.wav converts to, for comparing the conversions of its copies under strange names.
    const Conversion::TResult tone = Conversion::ConvertEntry(Conversion::EncoderPath(m_appDir), media("tone.wav"),
                                                              Conversion::TempWavPath(m_appDir, 0));
    QVERIFY2(tone.Ok, qPrintable(tone.Error.In(1)));
    m_toneSamples = canonicalSamples(readFile(m_appDir + "tmp_0.wav"));
    QVERIFY(!m_toneSamples.startsWith('<'));
}

void TestConversion::init()
{
    // Relative sources in pathsReachTheEncoderWhole resolve against the media folder because of
    // this.
    QVERIFY(QDir::setCurrent(m_media.path()));
}

void TestConversion::cleanup()
{
    // The folder is restored before the checks, so a failing check below still leaves the start
    // folder current.
    QDir::setCurrent(m_startDir);
    // Nothing a test ran may have executed text taken from a file name.
    QVERIFY(!QFileInfo::exists(media("pwned")));
    QVERIFY(!QFileInfo::exists(m_appDir + "pwned"));
}

void TestConversion::namesBesideTheExecutable_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("wav");
    QTest::addColumn<QString>("dat");
    QTest::newRow("first entry") << 0 << "/opt/ravelon/tmp_0.wav"
                                 << "/opt/ravelon/tmp_0.dat";
    QTest::newRow("tenth entry") << 9 << "/opt/ravelon/tmp_9.wav"
                                 << "/opt/ravelon/tmp_9.dat";
    QTest::newRow("two digits, no leading zero") << 12 << "/opt/ravelon/tmp_12.wav"
                                                 << "/opt/ravelon/tmp_12.dat";
}

// Pure path building with no files involved: the index is written in decimal with no padding,
// beside the given folder.
void TestConversion::namesBesideTheExecutable()
{
    QFETCH(int, index);
    QFETCH(QString, wav);
    QFETCH(QString, dat);
    QCOMPARE(Conversion::TempWavPath("/opt/ravelon/", index), wav);
    QCOMPARE(Conversion::TempDatPath("/opt/ravelon/", index), dat);
    QCOMPARE(Conversion::EncoderPath("/opt/ravelon/"), QStringLiteral("/opt/ravelon/coder/ffmpeg"));
}

void TestConversion::encoderArguments_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("sourceArgument");

    QTest::newRow("plain") << "/home/a/clip.mp3"
                           << "/home/a/clip.mp3";
    QTest::newRow("spaces and quotes") << "/home/a/my \"best\" 'clip'.mp3"
                                       << "/home/a/my \"best\" 'clip'.mp3";
    QTest::newRow("input holds the old output placeholder") << "/home/a/%DST%.mp3"
                                                            << "/home/a/%DST%.mp3";
    // Every relative name gains "./" so ffmpeg takes it as a file path. Otherwise a leading dash
    // reads as an option, "-" means standard input, and a "name:" prefix picks a protocol.
    // Absolute names start with "/" and pass through unchanged.
    QTest::newRow("input is only a placeholder") << "%SRC%"
                                                 << "./%SRC%";
    QTest::newRow("shell syntax") << "/home/a/$(touch x);`id`|&.mp3"
                                  << "/home/a/$(touch x);`id`|&.mp3";
    QTest::newRow("line break") << "/home/a/line\nbreak.mp3"
                                << "/home/a/line\nbreak.mp3";
    QTest::newRow("absolute, name begins with a dash") << "/home/a/-y.mp3"
                                                       << "/home/a/-y.mp3";
    QTest::newRow("relative, begins with a dash") << "-y.mp3"
                                                  << "./-y.mp3";
    QTest::newRow("relative, a single dash") << "-"
                                             << "./-";
    QTest::newRow("relative, looks like a protocol") << "concat:a.mp3|b.mp3"
                                                     << "./concat:a.mp3|b.mp3";
}

// The source is the only argument that depends on the input, and it is passed as one list element,
// so no shell or placeholder replacement touches it. "0:a:0?" picks the first sound track, and "?"
// makes that map optional. Metadata and the bitexact flag keep tags and the encoder name out of
// the output.
void TestConversion::encoderArguments()
{
    QFETCH(QString, source);
    QFETCH(QString, sourceArgument);
    // The WAV file goes to the encoder's standard output, whatever the input is called.
    const QStringList expected{"-nostdin", "-hide_banner", "-loglevel", "error",       "-i",     sourceArgument,
                               "-y",       "-map",         "0:a:0?",    "-acodec",     "pcm_u8", "-ar",
                               "44100",    "-ac",          "1",         "-sample_fmt", "u8",     "-map_metadata",
                               "-1",       "-fflags",      "+bitexact", "-f",          "wav",    "pipe:1"};
    QCOMPARE(Conversion::EncoderArguments(source), expected);
}

void TestConversion::convertsToSamplesOnly_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("samples"); // empty: only the length is known
    QTest::addColumn<QByteArray>("tagText");

    // 0.25 s at 44100 Hz is 11025 samples.
    QTest::newRow("16-bit stereo 48 kHz WAV with a title") << "tone.wav" << QByteArray() << QByteArray("Ravelon WAV");
    QTest::newRow("MP3 with title and artist") << "tagged.mp3" << QByteArray() << QByteArray("Ravelon MP3");
    QTest::newRow("AVI with a picture and two sound tracks, odd sample count")
        << "two-tracks.avi" << m_firstTrackSamples << QByteArray("Ravelon AVI");
}

void TestConversion::convertsToSamplesOnly()
{
    QFETCH(QString, input);
    QFETCH(QByteArray, samples);
    QFETCH(QByteArray, tagText);

    // Every row writes the same tmp_1.wav, each conversion replacing the last.
    const Conversion::TResult result =
        Conversion::ConvertEntry(Conversion::EncoderPath(m_appDir), media(input), Conversion::TempWavPath(m_appDir, 1));
    QVERIFY2(result.Ok, qPrintable(result.Error.In(1)));
    QVERIFY(result.Error.IsEmpty());
    const QByteArray wav = readFile(m_appDir + "tmp_1.wav");
    // With no pad allowance, the converted file must end right after its samples, even for the
    // AVI's odd 11025.
    const QByteArray got = canonicalSamples(wav);
    QVERIFY2(!got.startsWith('<'), got.constData());
    // No tag, no encoder name, no INFO list anywhere in the file: the bytes after 44 are sound only.
    QVERIFY(!wav.contains(tagText));
    QVERIFY(!wav.contains("LIST"));
    QVERIFY(!wav.contains("Lavf"));
    if (samples.isEmpty()) {
        // The resampled WAV and the decoded MP3 only need to come within 1200 samples (about 27
        // ms) of 11025.
        QVERIFY2(qAbs(got.size() - 11025) < 1200, qPrintable(QString::number(got.size())));
    } else {
        // Exact for the AVI: its first sound track is already 8-bit 44100 Hz mono, so only picking
        // that track over the stereo one gives these bytes.
        QCOMPARE(got, samples);
    }

    // The payload is exactly those samples, every zero made one.
    Payload::MakePayload(m_appDir + "tmp_1.wav", m_appDir + "tmp_1.dat", nullptr);
    QByteArray expected = got;
    // The expected payload has as many bytes as there are samples; only the 0x00 bytes change, to
    // 0x01.
    expected.replace('\x00', '\x01');
    QCOMPARE(readFile(m_appDir + "tmp_1.dat"), expected);
}

void TestConversion::pathsReachTheEncoderWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("relative");

    QTest::newRow("spaces") << "a clip with spaces.wav" << false;
    QTest::newRow("quotes") << "say \"hello\" it's.wav" << false;
    QTest::newRow("output placeholder") << "%DST%.wav" << false;
    QTest::newRow("both placeholders") << "%SRC% and %DST%.wav" << false;
    QTest::newRow("command substitution") << "$(touch pwned).wav" << false;
    QTest::newRow("backquotes and separators") << "`touch pwned`;touch pwned|&.wav" << false;
    QTest::newRow("leading dash") << "-y -i.wav" << false;
    QTest::newRow("non-ASCII letters") << "Árvíztűrő tükörfúrógép ♪.wav" << false;
    QTest::newRow("line break") << "first\nsecond.wav" << false;
    QTest::newRow("relative, leading dash") << "-loglevel.wav" << true;
    QTest::newRow("relative, a single dash") << "-" << true;
    QTest::newRow("relative, protocol-like") << "pipe:0" << true;
    // "hangosbemondás.wav" in ISO-8859-2, as an old archive or a Windows share has it: not UTF-8.
    QTest::newRow("Latin-2 bytes") << SystemPath::FromBytes("hangosbemond\xE1s.wav") << false;
    QTest::newRow("Latin-2 bytes, relative") << SystemPath::FromBytes("r\xE9gi \xFCzenet.wav") << true;
}

void TestConversion::pathsReachTheEncoderWhole()
{
    QFETCH(QString, name);
    QFETCH(bool, relative);
    // Made and removed by the system's bytes: Qt's own file calls would not find a name that is not UTF-8.
    const QByteArray file = SystemPath::Bytes(media(name));
    // A hard link made by bytes gives tone.wav's contents under the strange name, so the result
    // must match m_toneSamples; Qt's calls could miss a name that is not UTF-8.
    QCOMPARE(::link(SystemPath::Bytes(media("tone.wav")).constData(), file.constData()), 0);
    // A relative name is passed bare and resolves in the media folder that init made current.
    const QString source = relative ? name : media(name);

    const Conversion::TResult result =
        Conversion::ConvertEntry(Conversion::EncoderPath(m_appDir), source, Conversion::TempWavPath(m_appDir, 2));
    QVERIFY2(result.Ok, qPrintable(result.Error.In(1)));
    QCOMPARE(canonicalSamples(readFile(m_appDir + "tmp_2.wav")), m_toneSamples);
    QCOMPARE(::unlink(file.constData()), 0);
}

void TestConversion::failuresAreReported_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("withEncoder");
    QTest::addColumn<QStringList>("messageParts");

    // All rows share tmp_3.wav, which each row first fills with a stale file.
    QTest::newRow("not a media file") << media("not-media.mp3") << true << QStringList{"the encoder failed"};
    QTest::newRow("empty file") << media("empty.wav") << true
                                << QStringList{"the encoder failed", "Invalid data found when processing input"};
    QTest::newRow("missing input") << media("no-such-clip.mp3") << true
                                   << QStringList{"the encoder failed", "No such file or directory"};
    QTest::newRow("a folder") << media("folder.wav") << true << QStringList{"the encoder failed", "Is a directory"};
    QTest::newRow("a picture without sound")
        << media("picture-only.avi") << true << QStringList{"the encoder failed", "does not contain any stream"};
    // Without an encoder, the message must quote the full encoder path, say it does not exist and
    // give the install command.
    QTest::newRow("missing encoder") << media("tone.wav") << false
                                     << QStringList{"\"" + m_bareAppDir + "coder/ffmpeg\"", "could not be started",
                                                    "does not exist", "sudo apt install ffmpeg"};
}

void TestConversion::failuresAreReported()
{
    QFETCH(QString, source);
    QFETCH(bool, withEncoder);
    QFETCH(QStringList, messageParts);
    // Only the missing-encoder row uses the bare folder, whose coder/ffmpeg does not exist.
    const QString appDir = withEncoder ? m_appDir : m_bareAppDir;
    // A converted file from an earlier run, which must never be taken for this one.
    QVERIFY(writeFile(appDir + "tmp_3.wav", QByteArray(1000, 'S')));

    const Conversion::TResult result =
        Conversion::ConvertEntry(Conversion::EncoderPath(appDir), source, Conversion::TempWavPath(appDir, 3));
    QVERIFY(!result.Ok);
    QVERIFY(!result.Cancelled);
    // Every message names the source in double quotes, whatever else it says.
    QVERIFY2(result.Error.In(1).contains("\"" + source + "\""), qPrintable(result.Error.In(1)));
    for (const QString& part : messageParts)
        QVERIFY2(result.Error.In(1).contains(part), qPrintable(result.Error.In(1)));
    // The stale output is removed even though the conversion failed.
    QVERIFY(!QFileInfo::exists(appDir + "tmp_3.wav"));
}

void TestConversion::cancelledConversionLeavesNoFile()
{
    QVERIFY(writeFile(m_appDir + "tmp_4.wav", QByteArray(1000, 'S')));
    TCancelToken token;
    // The request comes before the call, so the conversion is cancelled from the start and must
    // still remove the stale tmp_4.wav.
    token.Request();
    const Conversion::TResult result = Conversion::ConvertEntry(Conversion::EncoderPath(m_appDir), media("tone.wav"),
                                                                Conversion::TempWavPath(m_appDir, 4), &token);
    QVERIFY(!result.Ok);
    QVERIFY(result.Cancelled);
    QVERIFY(!QFileInfo::exists(m_appDir + "tmp_4.wav"));
}

// Whatever has the converted file's name before the conversion (planted by someone, or left) is removed, never
// written through, never waited on, and never taken for the conversion.
void TestConversion::plantedOutputIsNeverFollowed_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("converts");
    // Only the folder cannot be cleared out of the way; every other planted thing must end with a
    // normal conversion.
    QTest::newRow("a link to a file of the user's") << "link" << true;
    QTest::newRow("a link to /dev/null") << "null" << true;
    QTest::newRow("a named pipe") << "fifo" << true;
    QTest::newRow("a file of an earlier run") << "file" << true;
    QTest::newRow("a folder") << "folder" << false;
}

void TestConversion::plantedOutputIsNeverFollowed()
{
    QFETCH(QString, planted);
    QFETCH(bool, converts);
    const QString wav = m_appDir + "tmp_5.wav";
    const QString precious = media("precious.txt");
    QVERIFY(writeFile(precious, "keep me\n"));
    // Each row plants a different kind of thing at tmp_5.wav before the conversion writes there.
    if (planted == "link")
        QVERIFY(QFile::link(precious, wav));
    else if (planted == "null")
        QVERIFY(QFile::link("/dev/null", wav));
    else if (planted == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(wav).constData(), 0600), 0);
    else if (planted == "file")
        QVERIFY(writeFile(wav, QByteArray(1000, 'S')));
    else
        QVERIFY(QDir().mkdir(wav));

    const Conversion::TResult result =
        Conversion::ConvertEntry(Conversion::EncoderPath(m_appDir), media("tone.wav"), wav);
    // precious.txt is checked in every row: a conversion that wrote through the link would change
    // it.
    QCOMPARE(result.Ok, converts);
    QCOMPARE(readFile(precious), QByteArray("keep me\n"));
    if (converts) {
        // The link was replaced by a new file rather than written through.
        QVERIFY(!QFileInfo(wav).isSymLink());
        QCOMPARE(canonicalSamples(readFile(wav)), m_toneSamples);
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(wav).constData(), &info), 0);
        // Output.Inode must name the file now at the path, which shows the result describes what
        // was actually written there.
        QCOMPARE(result.Output.Inode, quint64(info.st_ino));
        QVERIFY(QFile::remove(wav));
    } else {
        // A folder in the way is a fault of the work folder, reported with the system's "Is a
        // directory".
        QVERIFY(result.WorkFault);
        QVERIFY2(result.Error.In(1).contains("Is a directory"), qPrintable(result.Error.In(1)));
        QVERIFY(QDir().rmdir(wav));
    }
}

// A disk that fills while the encoder's output is written: told as a full disk in the work folder, not as a file
// the encoder laid out wrongly, and with no advice about the encoder.
void TestConversion::fullDiskIsToldAsSuch()
{
    // Mounting needs root, so the test is skipped for other users.
    if (::geteuid() != 0)
        QSKIP("mounting a small file system needs the superuser");
    const QString work = m_app.filePath("small");
    QVERIFY(QDir().mkpath(work));
    // An 8 KiB tmpfs cannot hold the roughly 11 KB output (a 44-byte header plus about 11025
    // samples), so the write runs out of space partway.
    QVERIFY(::mount("tmpfs", QFile::encodeName(work).constData(), "tmpfs", 0, "size=8k") == 0);
    const Conversion::TResult result =
        Conversion::ConvertEntry(Conversion::EncoderPath(m_appDir), media("tone.wav"), work + "/tmp_0.wav");
    // Listed before unmounting; after the unmount the folder shows only what lies beneath the
    // mount.
    const QStringList left = QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Unmounted before any check, so a failing check does not leave the tmpfs mounted.
    QCOMPARE(::umount(QFile::encodeName(work).constData()), 0);
    QVERIFY(!result.Ok);
    QVERIFY(result.WorkFault);
    const QString message = result.Error.In(1);
    QVERIFY2(message.contains("The disk that holds the work folder \"" + work + "\" is full (No space left on device)"),
             qPrintable(message));
    QVERIFY2(!message.contains("laid out") && !message.contains("setup") && !message.contains("ffmpeg"),
             qPrintable(message));
    // The partly written output must be gone from the full disk as well.
    QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
}

// QTEST_GUILESS_MAIN builds a QCoreApplication, which is enough because the test needs no GUI.
QTEST_GUILESS_MAIN(TestConversion)
#include "tst_conversion.moc"
