/*
 * Implements the application object's shared services. It registers the picture resources once,
 * sets the program's identity and keeps a process-wide language. It also turns exceptions into
 * text that is shown in plain-text modal boxes parented on the active window. An error travels
 * from HandleException through ExceptionMessage to ExceptionText, which sorts it by type; the
 * words are chosen from s_language only when the box is shown.
 */
#include "app/Application.h"

#include "app/QtTranslation.h"
#include "base/Errors.h"
#include "base/SystemPath.h"
#include "base/Version.h"

#include <QDialog>
#include <QIcon>
#include <QPushButton>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

QString TApplication::Title()
{
    return QStringLiteral("Ravelon - Uploader");
}

// The pictures are compiled into this static library, whose resources must be registered by hand.
static void registerPictures()
{
    Q_INIT_RESOURCE(pictures);
}

void TApplication::InitPictures()
{
    // The flag lets Initialize and the window both call this while the resource is registered only
    // once.
    static bool done = false;
    if (!done) {
        registerPictures();
        done = true;
    }
}

void TApplication::Initialize()
{
    InitPictures();
    QCoreApplication::setApplicationName(QStringLiteral("ravelon-uploader"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RAVELON_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("ravelon-uploader"));
    // The ":/pictures" path resolves only after InitPictures has registered the resource, which is
    // why that call comes first.
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/icon.png")));
}

int TApplication::s_language = Languages::Hungarian;

void TApplication::SetLanguage(int language)
{
    s_language = language;
    // Follow does nothing when no application object exists yet.
    QtTranslation::Follow(language);
}

int TApplication::Language()
{
    return s_language;
}

TText TApplication::ExceptionText(std::exception_ptr error)
{
    try {
        // Rethrowing sorts the error by type. The program's Exception keeps a text that can be
        // rendered in either language, a standard exception keeps its own fixed words, and
        // anything else gets a generic message.
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Text();
    } catch (const std::exception& e) {
        // Only the system's own exceptions get here (the standard library's, Qt's): their words are theirs.
        return TText::Plain(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return TText::Of(Languages::Message::UnexpectedError);
    }
}

QString TApplication::ExceptionMessage(std::exception_ptr error)
{
    // The text is rendered at the moment of asking, so a language switch changes every later
    // message.
    return ExceptionText(error).In(s_language);
}

void TApplication::OutOfMemory()
{
    // qFatal does not return, which keeps the [[noreturn]] promise of the declaration.
    qFatal("Ravelon - Uploader: out of memory");
}

void TApplication::HandleException(std::exception_ptr error)
{
    ShowMessage(ExceptionMessage(error), QMessageBox::Critical);
}

void TApplication::ShowMessage(const QString& text, QMessageBox::Icon icon)
{
    // A file name's bytes that are not UTF-8 are spelled out ("\xE1"), as the list shows them.
    QMessageBox box(icon, Title(), SystemPath::Readable(text), QMessageBox::Ok, QApplication::activeWindow());
    // Plain text, so a file name containing "<" or "&" is shown as written instead of being read
    // as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool TApplication::Ask(const QString& text)
{
    QMessageBox box(QMessageBox::Question, Title(), SystemPath::Readable(text), QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    // With No as the default, Enter answers No; any result other than Yes, including a box closed
    // by CloseDialogs, gives false.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void TApplication::CloseDialogs()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Message boxes are dialogs too, so a waiting ShowMessage or Ask returns. Hidden dialogs
        // are skipped.
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            dialog->reject();
    }
}
