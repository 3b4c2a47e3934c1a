/*
 * Checks two list-row helpers using a width function that counts characters. ShortenPathToWidth
 * fits a path into a width in steps: it replaces leading folders with "..." one more at a time,
 * then drops the root, then keeps only the file name, which is never cut. RowText::Text puts "IN"
 * and the one-based row number before the path, and the path gets a width of 250 for itself.
 */
#include "list/PathShortening.h"
#include "list/RowText.h"

#include <QTest>

namespace {

// One unit per character: every expectation below can be counted by hand.
int charCount(const QString& text)
{
    // QString::size counts UTF-16 units, which is one per character for the ASCII paths used here.
    return int(text.size());
}

} // namespace

class TestListRows : public QObject
{
    Q_OBJECT

private slots:
    void shortenPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("maxWidth");
        QTest::addColumn<QString>("expected");

        // /home/ann/A/B/name.wav is 22 wide; each step below is the first one that fits.
        const QString home = QStringLiteral("/home/ann/A/B/name.wav");
        QTest::newRow("unix fits") << home << 22 << home;
        QTest::newRow("unix fits with room") << home << 250 << home;
        // Cutting home saves one unit: "/.../ann/A/B/name.wav" is 21. At 20, cutting ann as well
        // gives 17, and each later row is worked out the same way.
        QTest::newRow("unix first folder cut") << home << 21 << QStringLiteral("/.../ann/A/B/name.wav");
        QTest::newRow("unix two folders cut") << home << 20 << QStringLiteral("/.../A/B/name.wav");
        QTest::newRow("unix three folders cut") << home << 16 << QStringLiteral("/.../B/name.wav");
        QTest::newRow("unix all folders cut") << home << 14 << QStringLiteral("/.../name.wav");
        // "/.../name.wav" is 13, too wide for 12, so the root goes and ".../name.wav" is exactly
        // 12.
        QTest::newRow("unix root gone") << home << 12 << QStringLiteral(".../name.wav");
        QTest::newRow("unix bare name") << home << 11 << QStringLiteral("name.wav");
        QTest::newRow("unix name wider than budget") << home << 3 << QStringLiteral("name.wav");
        QTest::newRow("unix file in root") << QStringLiteral("/name.wav") << 8 << QStringLiteral("name.wav");
        QTest::newRow("unix hidden folder after a cut")
            << QStringLiteral("/home/ann/.config/x.wav") << 17 << QStringLiteral("/.../x.wav");
        // A first folder whose name begins with a full stop is cut like any other, never taken for "...".
        QTest::newRow("unix hidden first folder")
            << QStringLiteral("/.ab/name.wav") << 12 << QStringLiteral(".../name.wav");
        QTest::newRow("unix hidden first folder, one step")
            << QStringLiteral("/.config/x/name.wav") << 18 << QStringLiteral("/.../x/name.wav");
        // A backslash in a name of this system is an ordinary character.
        QTest::newRow("unix name with backslash")
            << QStringLiteral("/home/a\\b/name.wav") << 15 << QStringLiteral("/.../name.wav");

        // The same rule on paths with a drive and backslashes.
        const QString music = QStringLiteral("C:\\Music\\Old\\Live\\name.wav"); // 26 wide
        QTest::newRow("drive fits") << music << 26 << music;
        QTest::newRow("drive first folder cut") << music << 25 << QStringLiteral("C:\\...\\Old\\Live\\name.wav");
        QTest::newRow("drive two folders cut") << music << 23 << QStringLiteral("C:\\...\\Live\\name.wav");
        QTest::newRow("drive all folders cut") << music << 19 << QStringLiteral("C:\\...\\name.wav");
        QTest::newRow("drive gone") << music << 14 << QStringLiteral("...\\name.wav");
        QTest::newRow("drive bare name") << music << 11 << QStringLiteral("name.wav");
        const QString abc = QStringLiteral("C:\\A\\B\\C\\name.wav"); // 17 wide
        // Cutting A alone gives C:\...\B\C\name.wav at 19, wider than the path's 17, and cutting A
        // and B gives 17. Only cutting all three, at 15, fits in 16.
        QTest::newRow("drive short folders") << abc << 16 << QStringLiteral("C:\\...\\name.wav");
        QTest::newRow("drive short folders, no drive") << abc << 14 << QStringLiteral("...\\name.wav");
        const QString root = QStringLiteral("C:\\name.wav"); // 11 wide
        QTest::newRow("drive root fits") << root << 11 << root;
        // With no folder to cut, the separator after the drive goes first, then the drive itself.
        QTest::newRow("drive root, separator gone") << root << 10 << QStringLiteral("C:name.wav");
        QTest::newRow("drive root, bare name") << root << 9 << QStringLiteral("name.wav");

        QTest::newRow("bare name too wide") << QStringLiteral("name.wav") << 2 << QStringLiteral("name.wav");
        // An empty path stays empty.
        QTest::newRow("empty") << QString() << 0 << QString();
    }

    void shortenPath()
    {
        QFETCH(QString, path);
        QFETCH(int, maxWidth);
        QFETCH(QString, expected);
        QCOMPARE(ShortenPathToWidth(path, charCount, maxWidth), expected);
    }

    void rowText_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");

        QTest::newRow("first row") << 0 << QStringLiteral("/m/a.wav") << QStringLiteral("IN1: /m/a.wav");
        // The row number is the index plus one.
        QTest::newRow("tenth row") << 9 << QStringLiteral("/m/a.wav") << QStringLiteral("IN10: /m/a.wav");

        // The budget of 250 is for the path alone; the prefix comes on top of it.
        const QString exact = QLatin1Char('/') + QString(240, QLatin1Char('d')) + QStringLiteral("/name.wav");
        QCOMPARE(exact.size(), 250);
        QTest::newRow("path exactly at budget") << 2 << exact << QStringLiteral("IN3: ") + exact;

        const QString folderB = QString(40, QLatin1Char('b'));
        const QString longPath = QLatin1Char('/') + QString(200, QLatin1Char('a')) + QLatin1Char('/') + folderB +
                                 QStringLiteral("/name.wav");
        QCOMPARE(longPath.size(), 251);
        // Cutting the 200-character folder leaves 5 + 40 + 9 = 54, which fits.
        QTest::newRow("path one over budget")
            << 2 << longPath << QStringLiteral("IN3: /.../") + folderB + QStringLiteral("/name.wav");

        const QString wideName = QString(260, QLatin1Char('n'));
        QTest::newRow("name wider than budget")
            << 0 << QStringLiteral("/dir/") + wideName << QStringLiteral("IN1: ") + wideName;
    }

    void rowText()
    {
        QFETCH(int, index);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(RowText::Text(index, path, charCount), expected);
    }
};

QTEST_APPLESS_MAIN(TestListRows)
#include "tst_list_rows.moc"
