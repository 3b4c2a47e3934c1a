#include "app/Application.h"

#include "base/Errors.h"
#include "base/Version.h"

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
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/icon.png")));
}

QString TApplication::ExceptionMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("An unexpected error occurred.");
    }
}

void TApplication::OutOfMemory()
{
    qFatal("Ravelon - Uploader: out of memory");
}

void TApplication::HandleException(std::exception_ptr error)
{
    ShowMessage(ExceptionMessage(error), QMessageBox::Critical);
}

void TApplication::ShowMessage(const QString& text, QMessageBox::Icon icon)
{
    QMessageBox box(icon, Title(), text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool TApplication::Ask(const QString& text)
{
    QMessageBox box(QMessageBox::Question, Title(), text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
