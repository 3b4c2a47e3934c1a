#pragma once

#include "base/Text.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <exception>
#include <new>

// The application object: its title captions every message box the program shows. Every event handler of the
// window catches what it raises and reports it here with its message, and the program goes on; nothing is thrown
// through Qt's own frames. It speaks the language the window has set: the program's messages are put into words
// in it when a box shows them, and Qt's own buttons and dialogs follow it.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    // "Ravelon - Uploader"
    static QString Title();
    // Sets the title, the version, the window icon: what every start of the program needs, tests included.
    static void Initialize();
    // Registers the window's pictures (done by Initialize and by the window itself).
    static void InitPictures();

    // Runs an event handler: an error it raises is shown in a message box and the program goes on.
    template <class F> static void Guarded(F&& handler)
    {
        try {
            handler();
        } catch (const std::bad_alloc&) {
            OutOfMemory();
        } catch (const std::exception&) {
            HandleException(std::current_exception());
        }
    }
    // Runs paint code: an error it raises is only logged, since no box may open from inside a paint.
    template <class F> static void GuardedPaint(F&& handler)
    {
        try {
            handler();
        } catch (const std::bad_alloc&) {
            OutOfMemory();
        } catch (const std::exception& error) {
            qWarning("Ravelon - Uploader: painting failed: %s", error.what());
        }
    }

    // The language in force (0 Hungarian, 1 English), set by the window's language button; Hungarian until then.
    // Setting it installs or removes Qt's own Hungarian translation too.
    static void SetLanguage(int language);
    static int Language();

    // Shows the message of the exception, in the language in force, in an error box captioned with the title.
    static void HandleException(std::exception_ptr error);
    // Without memory no box can be shown and no state trusted: the program ends with a line on standard error.
    [[noreturn]] static void OutOfMemory();
    // What the exception says, in the language in force.
    static QString ExceptionMessage(std::exception_ptr error);

    // A modal message box with an OK button, captioned with the title.
    static void ShowMessage(const QString& text, QMessageBox::Icon icon = QMessageBox::Information);
    // A modal Yes/No question captioned with the title; true for Yes.
    static bool Ask(const QString& text);
    // Closes every dialog that is open (a message box as if closed, a question as No, the open dialog as
    // cancelled), so that the code that waits for it goes on.
    static void CloseDialogs();

private:
    // What the exception says, as a text put into words when shown.
    static TText ExceptionText(std::exception_ptr error);

    static int s_language;
};
