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
bool installed = false;

QTranslator* hungarianTranslator()
{
    if (hungarian)
        return hungarian;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(HungarianFile())) {
        static bool told = false;
        if (!std::exchange(told, true))
            qWarning("Ravelon - Uploader: Qt's Hungarian translation %s cannot be loaded; Qt's own texts stay "
                     "English",
                     qPrintable(HungarianFile()));
        delete translator;
        return nullptr;
    }
    hungarian = translator;
    installed = false;
    return hungarian;
}

} // namespace

QString HungarianFile()
{
    return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QStringLiteral("qtbase_hu.qm"));
}

bool Follow(int language)
{
    if (!QCoreApplication::instance())
        return false;
    if (language != Languages::Hungarian) {
        if (hungarian && installed)
            QCoreApplication::removeTranslator(hungarian);
        installed = false;
        return true;
    }
    QTranslator* translator = hungarianTranslator();
    if (!translator)
        return false;
    if (!installed)
        installed = QCoreApplication::installTranslator(translator);
    return installed;
}

} // namespace QtTranslation
