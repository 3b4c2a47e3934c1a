// What the program keeps on a Windows disk, tried under wine: the work folders and the state file under
// %LOCALAPPDATA%\Ravelon Uploader, and the work file made and opened by its handle.
#include "base/Languages.h"
#include "base/WorkFile.h"
#include "serial/OpenUploads.h"
#include "upload/WorkFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestWindowsFiles : public QObject
{
    Q_OBJECT
private:
    // A fresh %LOCALAPPDATA% for each test.
    std::unique_ptr<QTemporaryDir> m_scratch;
    QTemporaryDir& local() const { return *m_scratch; }

private slots:
    void init()
    {
        m_scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(local().isValid());
        qputenv("LOCALAPPDATA", QDir::toNativeSeparators(local().path()).toUtf8());
    }

    void foldersLiveUnderLocalAppData()
    {
        const QString root = QDir(local().path()).filePath(QStringLiteral("Ravelon Uploader"));
        QCOMPARE(QDir::cleanPath(TWorkFolder::DefaultRoot()), root);
        QCOMPARE(QDir::cleanPath(TOpenUploads::DefaultFile()), root + QStringLiteral("/open-uploads"));
    }

    // A run's folder is made under the root, holds the run's files, and goes with the run, the root too.
    void workFolderComesAndGoes()
    {
        const QString root = TWorkFolder::DefaultRoot();
        QString path;
        {
            TWorkFolder folder(root);
            path = folder.Path();
            QVERIFY(path.startsWith(QDir::cleanPath(root) + QStringLiteral("/run-")));
            QVERIFY(QDir(path).exists());
            TWorkFile file;
            TText why;
            QVERIFY2(file.Create(path + QStringLiteral("tmp_1.wav"), &why), qPrintable(why.In(Languages::English)));
            QVERIFY(file.Write("RIFF", 4));
            QVERIFY(TWorkFolder::Contains(root, path + QStringLiteral("tmp_1.wav")));
            QVERIFY(!TWorkFolder::Contains(root, local().path() + QStringLiteral("/elsewhere.wav")));
        }
        QVERIFY(!QDir(path).exists());
        QVERIFY(!QDir(root).exists());
    }

    // A work file made where something has the name already replaces a file, refuses a folder, and is read back
    // only while it is the same file.
    void workFileMadeAfresh_data()
    {
        QTest::addColumn<QString>("planted"); // "", "file", "folder"
        QTest::addColumn<bool>("made");
        QTest::newRow("nothing there") << QString() << true;
        QTest::newRow("an old file") << QStringLiteral("file") << true;
        QTest::newRow("a folder") << QStringLiteral("folder") << false;
    }
    void workFileMadeAfresh()
    {
        QFETCH(QString, planted);
        QFETCH(bool, made);
        const QString path = local().filePath(QStringLiteral("tmp_1.dat"));
        if (planted == QLatin1String("file")) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old content that must not stay");
        } else if (planted == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        }
        TWorkFile file;
        TText why;
        QCOMPARE(file.Create(path, &why), made);
        if (!made) {
            QVERIFY(!why.IsEmpty());
            QVERIFY(QFileInfo(path).isDir());
            return;
        }
        const QByteArray bytes("\x01\x80\xff\x56", 4);
        QVERIFY(file.Write(bytes.constData(), bytes.size()));
        QVERIFY(file.Sync());
        QCOMPARE(file.Size(), qint64(bytes.size()));
        char at[2] = {};
        QCOMPARE(file.ReadAt(1, at, 2), qint64(2));
        QCOMPARE(QByteArray(at, 2), bytes.mid(1, 2));
        const TFileIdentity identity = file.Identity();
        QVERIFY(identity.IsKnown());
        file.Close();

        TWorkFile reader;
        QVERIFY(reader.OpenForReading(path, &why, identity));
        char back[8] = {};
        QCOMPARE(reader.Read(back, sizeof back), qint64(bytes.size()));
        QCOMPARE(QByteArray(back, bytes.size()), bytes);
        reader.Close();

        // Another file in its place is not the one that was made. (It is made while the first still exists, so
        // that the file system cannot give it the first one's number.)
        QFile other(path + QStringLiteral(".other"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("other");
        other.close();
        QVERIFY(TWorkFile::Remove(path));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(QFile::rename(other.fileName(), path));
        QVERIFY(!reader.OpenForReading(path, &why, identity));
        QVERIFY(!why.IsEmpty());
    }

    // The zero bytes owed to a device are remembered across runs, and forgotten once paid; a folder in the state
    // file's place is told and nothing is read from it.
    void stateFileRemembers()
    {
        const TOpenUploads uploads(TOpenUploads::DefaultFile());
        const QString port = QStringLiteral("\\\\.\\COM1");
        QCOMPARE(uploads.ZerosFor(port), 0);
        QVERIFY(uploads.Remember(port, 2).IsEmpty());
        QVERIFY(uploads.Remember(QStringLiteral("\\\\.\\COM7"), 1).IsEmpty());
        QCOMPARE(TOpenUploads(TOpenUploads::DefaultFile()).ZerosFor(port), 2);
        QCOMPARE(uploads.ZerosFor(QStringLiteral("\\\\.\\COM7")), 1);
        QVERIFY(uploads.Remember(port, 0).IsEmpty());
        QCOMPARE(uploads.ZerosFor(port), 0);
        QCOMPARE(uploads.ZerosFor(QStringLiteral("\\\\.\\COM7")), 1);
        QVERIFY(uploads.Problem().IsEmpty());
    }
    void stateFileInTheWay()
    {
        const TOpenUploads uploads(TOpenUploads::DefaultFile());
        QVERIFY(QDir().mkpath(uploads.File()));
        QCOMPARE(uploads.ZerosFor(QStringLiteral("\\\\.\\COM1")), 0);
        const TText problem = uploads.Remember(QStringLiteral("\\\\.\\COM1"), 2);
        QVERIFY(!problem.IsEmpty());
        QVERIFY2(problem.In(Languages::English).contains(QStringLiteral("not a regular file")),
                 qPrintable(problem.In(Languages::English)));
        QVERIFY(!uploads.Problem().IsEmpty());
        QVERIFY(QFileInfo(uploads.File()).isDir());
    }
};

QTEST_GUILESS_MAIN(TestWindowsFiles)
#include "tst_windows_files.moc"
