#include "app/OpenDialog.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <memory>

// The open dialog leaves nothing behind in the user's folders: Qt's file dialog would keep the folders browsed
// in ~/.config/QtProject.conf. The test program runs with HOME and the XDG folders in a scratch folder of its
// own (see main), which must be empty whenever the dialog has gone.
class TstOpenDialog : public QObject
{
    Q_OBJECT
public:
    explicit TstOpenDialog(const QString& home) : m_home(home) {}

private slots:
    void initTestCase();
    // Runs first, before any TOpenDialog exists: a plain Qt file dialog does write its state into this home,
    // so the check of the next test can see a write.
    void plainQtDialogWritesItsState();
    void openAndCloseWritesNothing();

private:
    QStringList writtenUnderHome() const;

    QString m_home;
    QTemporaryDir m_media; // the folders browsed, outside the home
};

void TstOpenDialog::initTestCase()
{
    QVERIFY(m_media.isValid());
    for (const char* sub : {"first", "second"}) {
        QVERIFY(QDir(m_media.path()).mkpath(QLatin1String(sub)));
        QFile clip(m_media.filePath(QLatin1String(sub) + QStringLiteral("/clip.wav")));
        QVERIFY(clip.open(QIODevice::WriteOnly));
    }
    QCOMPARE(writtenUnderHome(), QStringList());
}

QStringList TstOpenDialog::writtenUnderHome() const
{
    QStringList found;
    QDirIterator it(m_home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(m_home).relativeFilePath(it.next());
    found.sort();
    return found;
}

void TstOpenDialog::plainQtDialogWritesItsState()
{
    {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setDirectory(m_media.filePath(QStringLiteral("first")));
    }
    QVERIFY2(writtenUnderHome().contains(QStringLiteral(".config/QtProject.conf")),
             qPrintable(writtenUnderHome().join(QLatin1Char(' '))));
    QVERIFY(QDir(m_home).removeRecursively());
    QVERIFY(QDir().mkpath(m_home));
    QCOMPARE(writtenUnderHome(), QStringList());
}

void TstOpenDialog::openAndCloseWritesNothing()
{
    auto owner = std::make_unique<QWidget>();
    auto* OD = new TOpenDialog(owner.get());
    OD->Filter = QStringLiteral("Media|*.wav");
    OD->InitialDir = m_media.filePath(QStringLiteral("second"));

    // The first use walks through two folders and picks a file; the second starts there and is cancelled.
    // (The dialog is visible when the event loop of its exec() runs these.)
    QTimer::singleShot(0, this, [&] {
        QFileDialog* dialog = OD->Dialog();
        dialog->setDirectory(m_media.filePath(QStringLiteral("first")));
        dialog->selectFile(QStringLiteral("clip.wav"));
        QMetaObject::invokeMethod(dialog, "accept"); // a slot, protected for direct calls
    });
    QVERIFY(OD->Execute());
    QCOMPARE(OD->Files, QStringList{m_media.filePath(QStringLiteral("first/clip.wav"))});
    bool shown = false;
    QTimer::singleShot(0, this, [&] {
        shown = OD->Dialog()->isVisible();
        OD->Dialog()->reject();
    });
    QVERIFY(!OD->Execute());
    QVERIFY(shown);

    // The dialog goes with its owner, as it does when the window closes.
    owner.reset();
    QCOMPARE(writtenUnderHome(), QStringList());
}

int main(int argc, char** argv)
{
    // A home of its own for this run, with every XDG folder inside it, set before Qt reads any of them.
    QTemporaryDir home;
    if (!home.isValid())
        qFatal("cannot make a scratch folder for HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral(".cache"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral(".local/share"))));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath(QStringLiteral(".local/state"))));
    QApplication app(argc, argv);
    TstOpenDialog test(home.path());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_opendialog.moc"
