#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <exception>

// The application object: its title captions every message box the program shows, and an exception that
// escapes an event handler is reported here with its message while the program goes on.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // "Ravelon - Uploader"
    static QString Title();
    // Sets the title, the version, the window icon: what every start of the program needs, tests included.
    static void Initialize();
    // Registers the window's pictures (done by Initialize and by the window itself).
    static void InitPictures();

    // Shows the message of the exception in an error box captioned with the title.
    static void HandleException(std::exception_ptr error);
    static QString ExceptionMessage(std::exception_ptr error);

    // A modal message box with an OK button, captioned with the title.
    static void ShowMessage(const QString& text, QMessageBox::Icon icon = QMessageBox::Information);
    // A modal Yes/No question captioned with the title; true for Yes.
    static bool Ask(const QString& text);
};
