// The host's side of the upload protocol, byte for byte, without a port: each row is a script of what the upload
// does and the hex stream that must reach the line.
#include "tests/support/Media.h"
#include "upload/Framer.h"

#include <QTest>

#include <stdexcept>

namespace {

// Keeps what it is given; refuses (raises) from the byte numbered failAt on, as a port that stopped taking data.
class TRecordingSink : public TByteSink
{
public:
    QByteArray Line;
    int Calls = 0;
    qint64 FailAt = -1;
    void Send(const char* data, qint64 count) override
    {
        ++Calls;
        // The whole write is refused when it would carry the line past FailAt bytes, so nothing
        // from byte FailAt on is kept. With three bytes kept and FailAt = 3, a one-byte write
        // raises.
        if (FailAt >= 0 && Line.size() + count > FailAt)
            throw std::runtime_error("the port refused the write");
        Line.append(data, count);
    }
};

// Runs one script step: "erase", "begin", "sample XX", "samples XX XX..", "end-clip", "end-upload", "close".
void step(TFramer& framer, const QString& command)
{
    const QString verb = command.section(QLatin1Char(' '), 0, 0);
    // For verbs without an argument the hex text is empty. "sample" needs at least one byte after
    // it.
    const QByteArray bytes = Hex(command.section(QLatin1Char(' '), 1).toLatin1().constData());
    if (verb == QLatin1String("erase"))
        framer.Erase();
    else if (verb == QLatin1String("begin"))
        framer.BeginClip();
    else if (verb == QLatin1String("sample"))
        framer.Sample(bytes.at(0));
    else if (verb == QLatin1String("samples"))
        framer.Samples(bytes.constData(), bytes.size());
    else if (verb == QLatin1String("end-clip"))
        framer.EndClip();
    else if (verb == QLatin1String("end-upload"))
        framer.EndUpload();
    else if (verb == QLatin1String("close"))
        framer.CloseOpen();
    else
        QFAIL(qPrintable(QStringLiteral("unknown step ") + command));
}

} // namespace

class TestFramer : public QObject
{
    Q_OBJECT

private slots:
    void streams_data()
    {
        // openBefore and openAfter count the zero bytes still needed to close what the device has
        // open: 2 inside a clip (end the clip, then the upload), 1 between clips or after the
        // erase command, 0 when nothing is open.
        QTest::addColumn<int>("openBefore");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("openAfter");

        const QStringList twoClips{"erase",    "begin", "sample 80",     "sample 81", "sample 7F",
                                   "end-clip", "begin", "samples 01 FF", "end-clip",  "end-upload"};
        QTest::newRow("two clips") << 0 << twoClips << Hex("43 44 80 81 7F 00 44 01 FF 00 00") << 0;
        QTest::newRow("empty list: erase, then the final zero byte")
            << 0 << QStringList{"erase", "end-upload"} << Hex("43 00") << 0;
        QTest::newRow("empty payload") << 0 << QStringList{"erase", "begin", "end-clip", "end-upload"}
                                       << Hex("43 44 00 00") << 0;
        QTest::newRow("samples in one piece go out as given")
            << 0 << QStringList{"erase", "begin", "samples 01 02 03 FE FF", "end-clip", "end-upload"}
            << Hex("43 44 01 02 03 FE FF 00 00") << 0;
        QTest::newRow("cancel inside a payload -> 00 00")
            << 0 << QStringList{"erase", "begin", "sample 42", "sample 42", "close"} << Hex("43 44 42 42 00 00") << 0;
        QTest::newRow("cancel between clips -> 00")
            << 0 << QStringList{"erase", "begin", "sample 42", "end-clip", "close"} << Hex("43 44 42 00 00") << 0;
        QTest::newRow("cancel while waiting for the erase answer -> 00")
            << 0 << QStringList{"erase", "close"} << Hex("43 00") << 0;
        QTest::newRow("nothing open: closing sends nothing") << 0 << QStringList{"close"} << QByteArray() << 0;
        // With two zeros owed, the framer sends them at the erase, ahead of 43, so the device
        // first finishes the cut-off upload.
        QTest::newRow("a remembered cut-off inside a clip, then Start -> 00 00 43 ...")
            << 2 << QStringList{"erase", "begin", "sample 10", "end-clip", "end-upload"} << Hex("00 00 43 44 10 00 00")
            << 0;
        QTest::newRow("a remembered cut-off between clips, then Start -> 00 43 ...")
            << 1 << QStringList{"erase", "end-upload"} << Hex("00 43 00") << 0;
        QTest::newRow("cut off inside a clip: what stays open")
            << 0 << QStringList{"erase", "begin", "sample 42"} << Hex("43 44 42") << 2;
        QTest::newRow("cut off after a clip: what stays open")
            << 0 << QStringList{"erase", "begin", "end-clip"} << Hex("43 44 00") << 1;
        QTest::newRow("cut off after the erase command: what stays open")
            << 0 << QStringList{"erase"} << Hex("43") << 1;
    }

    void streams()
    {
        QFETCH(int, openBefore);
        QFETCH(QStringList, script);
        TRecordingSink sink;
        // The framer writes to the sink as each step runs, so the line holds exactly what the
        // script produced.
        TFramer framer(sink, openBefore);
        for (const QString& command : script)
            step(framer, command);
        QTEST(sink.Line, "line");
        QTEST(framer.ZerosToClose(), "openAfter");
    }

    void oneWritePerByteOfTheWindow()
    {
        // The window sends every payload byte in its own write: one Send per sample.
        TRecordingSink sink;
        TFramer framer(sink);
        framer.Erase();
        framer.BeginClip();
        for (char c : Hex("11 22 33 44"))
            framer.Sample(c);
        framer.EndClip();
        framer.EndUpload();
        QCOMPARE(sink.Line, Hex("43 44 11 22 33 44 00 00"));
        // Eight writes: one for the erase, one for the data command, four for the samples, one for
        // the end of the clip and one for the end of the upload.
        QCOMPARE(sink.Calls, 8);
    }

    // A byte the port refused does not count as sent: what stays open is what the device has seen.
    void refusedByteDoesNotCount_data()
    {
        QTest::addColumn<int>("openBefore");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<qint64>("failAt");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("openAfter");
        // The very first byte is refused, so the line is empty and nothing counts as open.
        QTest::newRow("erase command refused") << 0 << QStringList{"erase"} << qint64(0) << QByteArray() << 0;
        // The 44 is refused, so the state stays as it was after the erase: one zero owed.
        QTest::newRow("data command refused: the upload is open, no clip")
            << 0 << QStringList{"erase", "begin"} << qint64(1) << Hex("43") << 1;
        QTest::newRow("end of clip refused: the clip is still open")
            << 0 << QStringList{"erase", "begin", "sample 42", "end-clip"} << qint64(3) << Hex("43 44 42") << 2;
        // The first zero passes and the second is refused, leaving one owed. This only works out
        // because the closing zeros go out in separate writes; a single two-byte write would have
        // been refused whole.
        QTest::newRow("remembered cut-off: the second zero byte refused")
            << 2 << QStringList{"erase"} << qint64(1) << Hex("00") << 1;
    }

    void refusedByteDoesNotCount()
    {
        QFETCH(int, openBefore);
        QFETCH(QStringList, script);
        QFETCH(qint64, failAt);
        TRecordingSink sink;
        sink.FailAt = failAt;
        TFramer framer(sink, openBefore);
        // Every row must reach its refusal; a script that finishes without raising fails the test.
        bool raised = false;
        try {
            for (const QString& command : script)
                step(framer, command);
        } catch (const std::runtime_error&) {
            raised = true;
        }
        QVERIFY(raised);
        QTEST(sink.Line, "line");
        QTEST(framer.ZerosToClose(), "openAfter");
    }
};

QTEST_APPLESS_MAIN(TestFramer)
#include "tst_framer.moc"
