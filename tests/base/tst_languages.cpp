// The program's texts: every kind, in both languages, speaks one language only; a message is put into words in
// the language in force when it is shown, values and all.
#include "base/Errors.h"
#include "base/Languages.h"
#include "base/Text.h"
#include "tests/support/Sentences.h"

#include <QMetaEnum>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using Languages::English;
using Languages::Hungarian;
using Languages::Message;

// Registers TText as a metatype so it can be a QTest data column in
// messagesArePutIntoWordsWhenShown_data.
Q_DECLARE_METATYPE(TText)

namespace {

// Collects the distinct placeholders in a text. Only one digit is matched, so "%12" counts as
// "%1". A set is returned, so order and repeats do not matter when two languages are compared.
QSet<QString> placeholders(const QString& text)
{
    static const QRegularExpression placeholder(QStringLiteral("%\\d"));
    QSet<QString> found;
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    return found;
}

// Only used for row names: any value other than Hungarian is named English.
QString languageName(int language)
{
    return language == Hungarian ? QStringLiteral("Hungarian") : QStringLiteral("English");
}

} // namespace

class TestLanguages : public QObject
{
    Q_OBJECT
private slots:
    void everyTextSpeaksOneLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("text");
        // One row per catalogue entry, named by its name and language, so a failure points at the
        // exact text.
        for (const Sentences::TEntry& entry : Sentences::Catalogue()) {
            QTest::addRow("%s, %s", qPrintable(entry.Name), qPrintable(languageName(entry.Language)))
                << entry.Language << entry.Text;
        }
    }

    void everyTextSpeaksOneLanguage()
    {
        QFETCH(int, language);
        QFETCH(QString, text);
        // A blank text would pass the foreign-sentence check trivially, so it is refused first.
        QVERIFY(!text.trimmed().isEmpty());
        // Foreign returns the sentences of the text that belong to the other language. The failure
        // message lists them joined by " | ".
        const QStringList foreign = Sentences::Foreign(text, language);
        QVERIFY2(foreign.isEmpty(), qPrintable(text + QStringLiteral("\n  holds: ") + foreign.join(" | ")));
    }

    // Both languages take the same values: a Hungarian text that left out %2 would lose a path or a cause.
    void bothLanguagesTakeTheSameValues_data()
    {
        QTest::addColumn<int>("kind");
        // Rows come from the Message enum's meta-object, one per key, so every kind in the enum is
        // checked.
        const QMetaEnum meta = QMetaEnum::fromType<Message>();
        for (int i = 0; i < meta.keyCount(); ++i)
            QTest::newRow(meta.key(i)) << meta.value(i);
    }

    void bothLanguagesTakeTheSameValues()
    {
        QFETCH(int, kind);
        const QString hu = Languages::MessageText(Hungarian, Message(kind));
        const QString en = Languages::MessageText(English, Message(kind));
        // Sets are compared, not sequences, so a translation may reorder %1 and %2 but may not
        // drop or add one.
        QCOMPARE(placeholders(hu), placeholders(en));
        // Different words in each language, except for the file errors, which keep their English words.
        if (Sentences::SharedKinds().contains(Message(kind)))
            QCOMPARE(hu, en);
        else
            QVERIFY2(hu != en, qPrintable(en));
    }

    void fileErrorsKeepTheirWordsInBothLanguages_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Hungarian") << Hungarian;
        QTest::newRow("English") << English;
    }

    void fileErrorsKeepTheirWordsInBothLanguages()
    {
        QFETCH(int, language);
        // With either language, MessageIn returns the same English words.
        QCOMPARE(EFOpenError("/x/tmp_0.wav", "No such file or directory").MessageIn(language),
                 QStringLiteral("Cannot open file \"/x/tmp_0.wav\". No such file or directory"));
        QCOMPARE(EFCreateError("/x/tmp_0.dat", "Permission denied").MessageIn(language),
                 QStringLiteral("Cannot create file \"/x/tmp_0.dat\". Permission denied"));
    }

    // A message keeps its kind and values until it is shown: nested texts follow the language, the system's words
    // and values stay as they are, and a value is never read as a pattern.
    void messagesArePutIntoWordsWhenShown_data()
    {
        QTest::addColumn<TText>("text");
        QTest::addColumn<QString>("hungarian");
        QTest::addColumn<QString>("english");
        // Three levels of nesting: PortHeldBy holds a plain port name and a HolderWithLockFile,
        // which holds a HolderProgramPid. Every level is worded in the language asked for, while
        // the plain values and the string-list values ("minicom", "4242") appear unchanged.
        QTest::newRow("a port held by a named program")
            << TText::Of(Message::PortHeldBy,
                         {TText::Plain("COM3 (/dev/ttyUSB0)"),
                          TText::Of(Message::HolderWithLockFile,
                                    {TText::Of(Message::HolderProgramPid, QStringList{"minicom", "4242"}),
                                     TText::Plain("/run/lock/LCK..ttyUSB0")})})
            << "A(z) COM3 (/dev/ttyUSB0) soros port nem nyitható meg: egy másik program használja (minicom, PID 4242; "
               "zárolófájl: /run/lock/LCK..ttyUSB0). Zárja be azt a programot, majd próbálja újra."
            << "Cannot open serial port COM3 (/dev/ttyUSB0): another program is using it (minicom, pid 4242; lock file "
               "/run/lock/LCK..ttyUSB0). Close that program, then try again.";
        // The encoder's own English output is a plain value, so it stays English inside the
        // Hungarian sentence. The advice is a nested message and is translated.
        QTest::newRow("a failed conversion, the encoder's own words kept")
            << TText::Of(Message::ConvertFailed,
                         {TText::Plain("/m/a.mp3"),
                          TText::Of(Message::EncoderExitCodeSaying,
                                    QStringList{"1", "Invalid data found when processing input"}),
                          TText::Of(Message::AdviceCheckMedia)})
            << "A(z) „/m/a.mp3” nem alakítható át: a kódoló hibával állt le (kilépési kód: 1): Invalid data found "
               "when processing input. Ellenőrizze, hogy a fájl létezik-e, és lejátszható hang- vagy videofájl-e, "
               "vagy vegye ki a listából."
            << "Cannot convert \"/m/a.mp3\": the encoder failed with exit code 1: Invalid data found when processing "
               "input. Check that the file exists and is a sound or video file that can be played, or remove it from "
               "the list.";
        QTest::newRow("the system's cause as it gives it")
            << TText::Of(Message::PortOpenFailed, QStringList{"COM2", "Input/output error"})
            << "A(z) COM2 soros port nem nyitható meg: Input/output error. Ellenőrizze az eszközt és a portot, majd "
               "próbálja újra."
            << "Cannot open serial port COM2: Input/output error. Check the device and the port, then try again.";
        // The value "%1%2" comes out verbatim in both languages. This shows that substituted
        // values are not scanned again for placeholders.
        QTest::newRow("a value that looks like a placeholder")
            << TText::Of(Message::PortWriteClosed, QStringList{"%1%2"})
            << "Nem sikerült írni a(z) %1%2 soros portra: a port közben bezárult."
            << "Writing to serial port %1%2 failed: the port was closed.";
        // Then joins two messages as paragraphs, separated by one blank line.
        QTest::newRow("paragraphs")
            << TText::Of(Message::PortWriteCancelled, QStringList{"COM1"}).Then(TText::Of(Message::NothingSent))
            << "A(z) COM1 soros portra való írás megszakítva.\n\nSemmi sem lett elküldve, az eszköz megtartotta a "
               "korábbi tartalmát."
            << "Writing to serial port COM1 was cancelled.\n\nNothing was sent: the device keeps what it had.";
        // The decimal mark follows the language: 1.5 gives "1,5" in Hungarian and "1.5" in
        // English. A whole number such as 10 gets no decimals in either.
        QTest::newRow("a number with decimals") << TText::Number(1.5) << "1,5"
                                                << "1.5";
        QTest::newRow("a whole number") << TText::Number(10) << "10"
                                        << "10";
        QTest::newRow("a number below one") << TText::Number(0.25) << "0,25"
                                            << "0.25";
    }

    void messagesArePutIntoWordsWhenShown()
    {
        QFETCH(TText, text);
        QTEST(text.In(Hungarian), "hungarian");
        QTEST(text.In(English), "english");
        // An exception carries the message, not its words: English for the log, either language for the user.
        const Exception error(text);
        QTEST(error.Message(), "english");
        QTEST(QString::fromStdString(error.what()), "english");
        QTEST(error.MessageIn(Hungarian), "hungarian");
        QTEST(error.Text().In(Hungarian), "hungarian");
    }

    // The check itself finds what it is for: English words in a Hungarian message, as a paragraph or as a value.
    void foreignSentencesAreFound_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sentence");
        // An English plain value used as the cause inside a Hungarian ConvertFailed. The checker
        // must find it even though it sits within a Hungarian sentence.
        const TText englishCause = TText::Plain("the encoder failed with exit code 1");
        QTest::newRow("an English paragraph under a Hungarian one")
            << Hungarian
            << TText::Of(Message::NothingSent).In(Hungarian) + "\n\n" + TText::Of(Message::AdviceCheckMedia).In(English)
            << "Check that the file exists and is a sound or video file that can be played, or remove it from the list";
        QTest::newRow("an English value in a Hungarian sentence")
            << Hungarian
            << TText::Of(Message::ConvertFailed,
                         {TText::Plain("/m/a.mp3"), englishCause, TText::Of(Message::AdviceCheckMedia)})
                   .In(Hungarian)
            << "the encoder failed with exit code %1";
        // English words followed by the Hungarian NothingSent text: the check must work in the
        // other direction too.
        QTest::newRow("a Hungarian sentence in an English text")
            << English << "Cannot open serial port COM1. " + Languages::MessageText(Hungarian, Message::NothingSent)
            << "Semmi sem lett elküldve, az eszköz megtartotta a korábbi tartalmát.";
        // A single Hungarian word, as a caption would be, is enough to be reported in an English
        // text.
        QTest::newRow("a Hungarian caption") << English << QStringLiteral("Indítás") << "Indítás";
    }

    void foreignSentencesAreFound()
    {
        QFETCH(int, language);
        QFETCH(QString, text);
        QFETCH(QString, sentence);
        const QStringList foreign = Sentences::Foreign(text, language);
        // Only membership is checked: Foreign may report other sentences besides the expected one.
        QVERIFY2(foreign.contains(sentence), qPrintable(foreign.join(" | ")));
    }
};

QTEST_APPLESS_MAIN(TestLanguages)
#include "tst_languages.moc"
