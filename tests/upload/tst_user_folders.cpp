// Paths as the system has them (bytes that are not UTF-8 kept whole) and where the program's own files go when the
// environment says little: HOME unset, or not an absolute path.
#include "base/SystemPath.h"
#include "serial/OpenUploads.h"
#include "upload/WorkFolder.h"

#include <QTest>

#include <pwd.h>
#include <unistd.h>

// Each private slot with a matching _data slot runs once per row added there, with QFETCH reading
// that row's columns.
class TestUserFolders : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a path's bytes with whether they form valid UTF-8. Only the first three rows
    // are valid; the rest each hold one kind of invalid sequence, as the row names say.
    void bytesComeBackWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("ASCII") << QByteArray("/home/ann/clip.wav") << true;
        QTest::newRow("Hungarian in UTF-8") << QByteArray("/m/hangosbemond\xc3\xa1s.wav") << true;
        QTest::newRow("a note outside the basic plane") << QByteArray("/m/\xf0\x9f\x8e\xb5.wav") << true;
        QTest::newRow("Latin-2") << QByteArray("/m/hangosbemond\xe1s \xfczenet.wav") << false;
        QTest::newRow("a lone continuation byte") << QByteArray("/m/\x80x") << false;
        QTest::newRow("an overlong slash") << QByteArray("/m/\xc0\xaf") << false;
        QTest::newRow("a surrogate in UTF-8 form") << QByteArray("/m/\xed\xa0\x80") << false;
        QTest::newRow("a sequence cut short") << QByteArray("/m/\xe2\x82") << false;
        QTest::newRow("beyond U+10FFFF") << QByteArray("/m/\xf4\x90\x80\x80") << false;
    }

    void bytesComeBackWhole()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        // The round trip must give back the very same bytes for every row, valid or not, so a path
        // taken from the system can be handed back to it unchanged.
        const QString text = SystemPath::FromBytes(bytes);
        QCOMPARE(SystemPath::Bytes(text), bytes);
        if (utf8) {
            // Valid UTF-8 must read exactly as plain decoding reads it, and Readable must leave
            // that text as it is.
            QCOMPARE(text, QString::fromUtf8(bytes));
            QCOMPARE(SystemPath::Readable(text), text);
        } else {
            // For a reader, every odd byte is spelled out, and nothing unreadable is left.
            const QString readable = SystemPath::Readable(text);
            QVERIFY2(readable.contains(QStringLiteral("\\x")), qPrintable(readable));
            // Whatever FromBytes holds for undecodable bytes, no lone surrogate may reach
            // Readable's output.
            for (const QChar c : readable)
                QVERIFY(!c.isSurrogate());
        }
    }

    void readableSpellsOutTheOddBytes()
    {
        // One odd byte inside an otherwise ASCII name comes out as a backslash, an x and two
        // uppercase hex digits, with the other characters untouched.
        QCOMPARE(SystemPath::Readable(SystemPath::FromBytes("hangosbemond\xe1s.wav")),
                 QStringLiteral("hangosbemond\\xE1s.wav"));
    }

    // Without HOME (a service, su without -l) the home is the password database's, never "/" (root wrote under
    // /.cache and /.local).
    void withoutHomeThePasswordDatabaseTells_data()
    {
        QTest::addColumn<QByteArray>("home"); // empty: unset
        QTest::newRow("HOME unset") << QByteArray();
        QTest::newRow("HOME relative") << QByteArray("relative/home");
    }

    void withoutHomeThePasswordDatabaseTells()
    {
        QFETCH(QByteArray, home);
        // The expected home comes from the password database entry of the effective user.
        const passwd* entry = ::getpwuid(::geteuid());
        // Without such an entry there is no expected value to compare against.
        if (!entry || !entry->pw_dir)
            QSKIP("this user has no entry in the password database");
        const QString expected = QString::fromLocal8Bit(entry->pw_dir);
        // The variables are saved first so they can be restored for the tests that follow; qgetenv
        // gives a null array for an unset variable, which the restoring loop uses to unset it
        // again rather than set it empty.
        const QByteArray saved[] = {qgetenv("HOME"), qgetenv("XDG_RUNTIME_DIR"), qgetenv("XDG_CACHE_HOME"),
                                    qgetenv("XDG_STATE_HOME")};
        if (home.isEmpty())
            qunsetenv("HOME");
        else
            qputenv("HOME", home);
        // The XDG variables are removed so that both default paths must be derived from the home
        // alone.
        for (const char* variable : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            qunsetenv(variable);
        const QString found = SystemPath::Home();
        const QString work = TWorkFolder::DefaultRoot();
        const QString state = TOpenUploads::DefaultFile();
        int i = 0;
        // Restoring happens before any QCOMPARE, because a failing QCOMPARE returns from the slot
        // at once and would leave the environment changed; i walks saved in the same order as this
        // list.
        for (const char* variable : {"HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            if (saved[i].isNull())
                qunsetenv(variable);
            else
                qputenv(variable, saved[i]);
            ++i;
        }
        QCOMPARE(found, expected);
        // For a home of /home/user, the expected paths are /home/user/.cache/ravelon-uploader and
        // /home/user/.local/state/ravelon-uploader/open-uploads.
        QCOMPARE(work, expected + QStringLiteral("/.cache/ravelon-uploader"));
        QCOMPARE(state, expected + QStringLiteral("/.local/state/ravelon-uploader/open-uploads"));
    }
};

QTEST_GUILESS_MAIN(TestUserFolders)
#include "tst_user_folders.moc"
