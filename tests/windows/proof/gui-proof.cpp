// The portable layout under wine on Xvfb: beside the program, qt.conf leads Qt to platforms\qwindows.dll,
// styles\qwindowsvistastyle.dll and translations\qtbase_hu.qm; a window with the program's kinds of controls is
// shown and painted. Built as a stand-in for the program when the packages are tried.
#include "proof.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLibraryInfo>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

int main(int argc, char** argv)
{
    // QApplication, not QCoreApplication, so that the platform plugin and the style are loaded.
    QApplication app(argc, argv);
    // The platform and style names show that both plugins were found through the layout beside the
    // program.
    check(QApplication::platformName() == QStringLiteral("windows"), "the windows platform plugin is loaded",
          QApplication::platformName());
    check(app.style()->name() == QStringLiteral("windowsvista"), "the windowsvista style is in use",
          app.style()->name());
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Comparing as QDir objects rather than as strings lets two spellings of one folder match.
    check(QDir(translations) == QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/translations")),
          "Qt's translations are read beside the program", translations);
    QTranslator hungarian;
    // A successful load alone would not show the file holds anything, so a translation of Cancel
    // must also come back; the detail prints it.
    check(hungarian.load(QDir(translations).filePath(QStringLiteral("qtbase_hu.qm"))) &&
              !hungarian.translate("QPlatformTheme", "Cancel").isEmpty(),
          "qtbase_hu.qm loads", hungarian.translate("QPlatformTheme", "Cancel"));

    QWidget window;
    // Every widget goes into the layout on the window, so the window owns and deletes them.
    auto* layout = new QVBoxLayout(&window);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("COM1"), QStringLiteral("COM3")});
    auto* list = new QListWidget;
    list->addItem(QStringLiteral("C:\\Hangok\\ékezetes fájl.wav"));
    auto* bar = new QProgressBar;
    bar->setValue(42);
    layout->addWidget(new QLabel(QStringLiteral("Cél port")));
    layout->addWidget(combo);
    layout->addWidget(list);
    layout->addWidget(bar);
    layout->addWidget(new QPushButton(QStringLiteral("Indítás")));
    window.setWindowTitle(QStringLiteral("Ravelon Sound Uploader"));
    window.show();
    bool painted = false;
    // After 1.5 s the window is grabbed: it counts as painted if the image is non-null and wider
    // than 50 pixels; a first argument names a file for the screenshot, and quit ends exec.
    QTimer::singleShot(1500, &app, [&] {
        const QImage shot = window.grab().toImage();
        painted = !shot.isNull() && shot.width() > 50;
        if (argc > 1)
            shot.save(QString::fromLocal8Bit(argv[1]));
        app.quit();
    });
    app.exec();
    check(painted, "the window is shown and painted");
    std::printf("%d failed\n", failures);
    return failures;
}
