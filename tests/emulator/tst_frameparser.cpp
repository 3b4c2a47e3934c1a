/*
 * Checks the upload frame parser by feeding it one byte at a time and turning the events each byte
 * produces into a line of tokens, which is compared with the expected text. In an upload, 43
 * begins it, 44 opens a clip whose bytes up to the next 00 are samples, and a 00 where a clip
 * could open ends the upload. Only 56 and 43 are accepted while idle, and any byte that fits no
 * state is reported with that state's name.
 */
#include "emulator/FrameParser.h"

#include <QtTest>

namespace {

// One token per event; runs of payload bytes are merged into one hexadecimal token.
QString trace(const QByteArray& bytes)
{
    using TKind = TFrameParser::TKind;
    TFrameParser parser;
    QStringList tokens;
    QString payload;
    // Pending payload is pushed before any other event's token, so the tokens keep the order of
    // the events.
    auto flushPayload = [&] {
        if (!payload.isEmpty())
            tokens << payload;
        payload.clear();
    };
    for (const char c : bytes) {
        for (const TFrameParser::TEvent& e : parser.feed(static_cast<std::uint8_t>(c))) {
            if (e.Kind == TKind::ClipByte) {
                // Each sample byte adds two lower-case hex digits to the current run.
                payload += QStringLiteral("%1").arg(e.Byte, 2, 16, QLatin1Char('0'));
                continue;
            }
            flushPayload();
            switch (e.Kind) {
            case TKind::Probe:
                tokens << QStringLiteral("probe");
                break;
            case TKind::Erase:
                tokens << QStringLiteral("erase");
                break;
            case TKind::ClipStart:
                tokens << QStringLiteral("start:%1").arg(e.Clip);
                break;
            case TKind::ClipEnd:
                tokens << QStringLiteral("end:%1:%2").arg(e.Clip).arg(e.Bytes);
                break;
            case TKind::UploadEnd:
                // Upload end carries the number of clips in Clip and the payload bytes of all
                // clips in Bytes: two clips of 3 and 2 bytes give upload-end:2:5.
                tokens << QStringLiteral("upload-end:%1:%2").arg(e.Clip).arg(e.Bytes);
                break;
            case TKind::Unexpected:
                // Shows the byte and the state it arrived in; for example, 7f right after an erase
                // gives unexpected:7f@erased.
                tokens << QStringLiteral("unexpected:%1@%2")
                              .arg(e.Byte, 2, 16, QLatin1Char('0'))
                              .arg(QString::fromLatin1(TFrameParser::stateName(e.State).data(),
                                                       qsizetype(TFrameParser::stateName(e.State).size())));
                break;
            case TKind::ClipByte:
                break;
            }
        }
    }
    // A run still open when the bytes end, as in a clip never closed, is kept.
    flushPayload();
    return tokens.join(QLatin1Char(' '));
}

} // namespace

class TestFrameParser : public QObject
{
    Q_OBJECT
private slots:
    void events_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two clips") << QByteArray::fromHex("43 44 80 81 7f 00 44 01 ff 00 00")
                                   << "erase start:1 80817f end:1:3 start:2 01ff end:2:2 upload-end:2:5";
        QTest::newRow("empty list") << QByteArray::fromHex("43 00") << "erase upload-end:0:0";
        QTest::newRow("empty payload") << QByteArray::fromHex("43 44 00 00") << "erase start:1 end:1:0 upload-end:1:0";
        QTest::newRow("command letters inside a payload are samples")
            << QByteArray::fromHex("43 44 56 43 44 00 00") << "erase start:1 564344 end:1:3 upload-end:1:3";
        QTest::newRow("probes while idle") << QByteArray::fromHex("56 56") << "probe probe";
        QTest::newRow("probe after a finished upload")
            << QByteArray::fromHex("43 00 56") << "erase upload-end:0:0 probe";
        QTest::newRow("clip numbers start again in the next upload")
            << QByteArray::fromHex("43 44 01 00 44 02 00 00 43 44 03 00 00")
            << "erase start:1 01 end:1:1 start:2 02 end:2:1 upload-end:2:2 erase start:1 03 end:1:1 upload-end:1:1";
        QTest::newRow("unexpected while idle")
            << QByteArray::fromHex("41 00 44 56") << "unexpected:41@idle unexpected:00@idle unexpected:44@idle probe";
        QTest::newRow("a zero too many after the upload")
            << QByteArray::fromHex("43 00 00") << "erase upload-end:0:0 unexpected:00@idle";
        // A stray byte in an upload is reported and dropped, and the upload goes on: the next 00
        // still ends it.
        QTest::newRow("stray byte after the erase command is dropped")
            << QByteArray::fromHex("43 7f 00") << "erase unexpected:7f@erased upload-end:0:0";
        QTest::newRow("stray byte between clips is dropped")
            << QByteArray::fromHex("43 44 01 00 41 00")
            << "erase start:1 01 end:1:1 unexpected:41@after-clip upload-end:1:1";
        // A 43 or 56 inside an upload yields two events from one byte: the unexpected report, then
        // the erase or probe itself, so the new command is acted on.
        QTest::newRow("erase after an abandoned upload starts a new one")
            << QByteArray::fromHex("43 44 01 00 43 44 02 00 00")
            << "erase start:1 01 end:1:1 unexpected:43@after-clip erase start:1 02 end:1:1 upload-end:1:1";
        QTest::newRow("probe after an abandoned upload is answered")
            << QByteArray::fromHex("43 56 56") << "erase unexpected:56@erased probe probe";
    }

    void events()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(trace(bytes), expected);
    }

    void everyNonZeroByteIsASample()
    {
        TFrameParser parser;
        parser.feed(0x43);
        parser.feed(0x44);
        // Each value from 01 to ff yields exactly one sample event carrying that value, so 255
        // bytes make a clip of 255.
        for (int value = 0x01; value <= 0xff; ++value) {
            const TFrameParser::TEvents events = parser.feed(static_cast<std::uint8_t>(value));
            QCOMPARE(events.size(), std::size_t(1));
            QVERIFY(events[0].Kind == TFrameParser::TKind::ClipByte);
            QCOMPARE(int(events[0].Byte), value);
        }
        const TFrameParser::TEvents end = parser.feed(0x00);
        QVERIFY(end[0].Kind == TFrameParser::TKind::ClipEnd);
        QCOMPARE(end[0].Bytes, std::uint64_t(255));
    }
};

QTEST_APPLESS_MAIN(TestFrameParser)
#include "tst_frameparser.moc"
