/*
 * Loads Qt's Hungarian translator on demand and keeps it installed in the application exactly
 * while Hungarian is the language. A flag records whether the translator is currently installed.
 * The translator is made once, parented on the application and reused across switches; a failed
 * load is retried on each Hungarian request but warned about once.
 */
#include "app/QtTranslation.h"

#include "base/Languages.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <utility>

namespace QtTranslation {

namespace {

// The translator, a child of the application object: it goes with it.
QPointer<QTranslator> hungarian;
// Whether the translator is currently in the application's list, so it is never installed or
// removed twice.
bool installed = false;

// The file Qt's Hungarian translation is loaded from.
QString hungarianFile()
{
    return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QStringLiteral("qtbase_hu.qm"));
}

QTranslator* hungarianTranslator()
{
    if (hungarian)
        return hungarian;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(hungarianFile())) {
        static bool told = false;
        // std::exchange returns the old value and sets it to true, so only the first failure
        // warns.
        if (!std::exchange(told, true))
            qWarning("Ravelon - Uploader: Qt's Hungarian translation %s cannot be loaded; Qt's own texts stay "
                     "English",
                     qPrintable(hungarianFile()));
        delete translator;
        return nullptr;
    }
    hungarian = translator;
    // A newly made translator is not installed yet.
    installed = false;
    return hungarian;
}

} // namespace

void Follow(int language)
{
    // Without an application there is nothing to install into and no parent for the translator.
    if (!QCoreApplication::instance())
        return;
    if (language != Languages::Hungarian) {
        if (hungarian && installed)
            QCoreApplication::removeTranslator(hungarian);
        installed = false;
        return;
    }
    QTranslator* translator = hungarianTranslator();
    if (translator && !installed)
        installed = QCoreApplication::installTranslator(translator);
}

} // namespace QtTranslation
