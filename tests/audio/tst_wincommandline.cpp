#include "audio/WinCommandLine.h"

#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shellapi.h>
#endif

namespace {

// The arguments a Windows program finds in its command line, by the rules of CommandLineToArgvW and the C runtime,
// written here from those rules and not from the code under test: the program's name up to the closing quote (or
// the first blank) without escapes; then, between blanks, 2n backslashes before a quote give n backslashes and the
// quote opens or closes a quoted part, 2n+1 give n and a literal quote; other backslashes stand as they are; inside
// a quoted part "" is a literal quote.
QStringList splitCommandLine(const QString& line)
{
    QStringList result;
    qsizetype i = 0;
    QString program;
    if (line.startsWith(u'"')) {
        const qsizetype close = line.indexOf(u'"', 1);
        program = line.mid(1, close < 0 ? -1 : close - 1);
        i = close < 0 ? line.size() : close + 1;
    } else {
        while (i < line.size() && line[i] != u' ' && line[i] != u'\t')
            program += line[i++];
    }
    result << program;
    for (;;) {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
        if (i >= line.size())
            break;
        QString argument;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
            if (line[i] == u'\\') {
                qsizetype backslashes = 0;
                while (i < line.size() && line[i] == u'\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < line.size() && line[i] == u'"') {
                    argument += QString(backslashes / 2, u'\\');
                    if (backslashes % 2 == 1) {
                        argument += u'"';
                        ++i;
                    }
                } else {
                    argument += QString(backslashes, u'\\');
                }
                continue;
            }
            if (line[i] == u'"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    argument += u'"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            argument += line[i++];
        }
        result << argument;
    }
    return result;
}

} // namespace

class TestWinCommandLine : public QObject
{
    Q_OBJECT
private slots:
    // Each argument comes back from the command line exactly as given, and stands in it as written here.
    void argumentsComeBackAsGiven_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << QStringLiteral("-i") << QStringLiteral("-i");
        QTest::newRow("empty") << QString() << QStringLiteral("\"\"");
        QTest::newRow("space") << QStringLiteral("C:/Music/my song.mp3") << QStringLiteral("\"C:/Music/my song.mp3\"");
        QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("\"a\tb\"");
        QTest::newRow("quote") << QStringLiteral("say \"hi\".wav") << QStringLiteral("\"say \\\"hi\\\".wav\"");
        QTest::newRow("percent") << QStringLiteral("100%PATH%.wav") << QStringLiteral("100%PATH%.wav");
        QTest::newRow("caret and ampersand") << QStringLiteral("a^b&c|d<e>f.wav") << QStringLiteral("a^b&c|d<e>f.wav");
        QTest::newRow("ampersand and space")
            << QStringLiteral("rock & roll.mp3") << QStringLiteral("\"rock & roll.mp3\"");
        QTest::newRow("trailing backslash, no blank") << QStringLiteral("C:\\Music\\") << QStringLiteral("C:\\Music\\");
        QTest::newRow("trailing backslash with blank")
            << QStringLiteral("C:\\My Music\\") << QStringLiteral("\"C:\\My Music\\\\\"");
        QTest::newRow("backslashes before a quote")
            << QStringLiteral("a\\\\\"b c") << QStringLiteral("\"a\\\\\\\\\\\"b c\"");
        QTest::newRow("backslashes inside") << QStringLiteral("C:\\a b\\c.wav") << QStringLiteral("\"C:\\a b\\c.wav\"");
        QTest::newRow("non-ASCII") << QStringLiteral("Zenék/őszi dal ✓.mp3")
                                   << QStringLiteral("\"Zenék/őszi dal ✓.mp3\"");
        QTest::newRow("only a quote") << QStringLiteral("\"") << QStringLiteral("\"\\\"\"");
        QTest::newRow("filter with commas and colons") << QStringLiteral("aresample=44100:resampler=soxr,aformat=u8")
                                                       << QStringLiteral("aresample=44100:resampler=soxr,aformat=u8");
    }
    void argumentsComeBackAsGiven()
    {
        QFETCH(QString, argument);
        QFETCH(QString, quoted);
        QCOMPARE(WinCommandLine::QuoteArgument(argument), quoted);
        const QString program = QStringLiteral("C:/Program Files/Ravelon Uploader/coder/ffmpeg.exe");
        const QStringList arguments{QStringLiteral("-i"), argument, QStringLiteral("-f"), QStringLiteral("wav")};
        const QString line = WinCommandLine::Build(program, arguments);
        const QStringList expected =
            QStringList{QStringLiteral("C:\\Program Files\\Ravelon Uploader\\coder\\ffmpeg.exe")} + arguments;
        QCOMPARE(splitCommandLine(line), expected);
#ifdef Q_OS_WIN
        // The system's own reading of the line.
        int count = 0;
        wchar_t** split = ::CommandLineToArgvW(reinterpret_cast<const wchar_t*>(line.utf16()), &count);
        QVERIFY(split);
        QStringList system;
        for (int i = 0; i < count; ++i)
            system << QString::fromWCharArray(split[i]);
        ::LocalFree(split);
        QCOMPARE(system, expected);
#endif
    }
};

QTEST_GUILESS_MAIN(TestWinCommandLine)
#include "tst_wincommandline.moc"
