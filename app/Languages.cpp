/*
 * Supplies the interface strings for a language state; any state other than English yields
 * Hungarian.
 */
#include "app/Languages.h"

namespace Languages {

const TTexts& Texts(int state)
{
    // The tables are function-local statics built on first use, so the returned reference stays
    // valid for the program's life.
    static const TTexts hungarian{
        QStringLiteral("Média fájlok: (*.wav;*.mp*;*.avi)|*.wav;*.mp*;*.avi"),
        QStringLiteral("Soros port:"),
        QStringLiteral("Indítás"),
        QStringLiteral("Change language"),
    };
    static const TTexts english{
        QStringLiteral("Media files: (*.wav;*.mp*;*.avi)|*.wav;*.mp*;*.avi"),
        QStringLiteral("Serial port:"),
        QStringLiteral("Start"),
        QStringLiteral("Válts nyelvet"),
    };
    return state == English ? english : hungarian;
}

QString StageText(int state, Stage stage)
{
    static const QStringList hungarian{
        QStringLiteral("Memória törlése..."),
        QStringLiteral("Kódolás folyamatban..."),
        QStringLiteral("Fájl ellenőrzés..."),
        QStringLiteral("Adatok küldése az eszközre..."),
        QStringLiteral("Kész!"),
    };
    static const QStringList english{
        QStringLiteral("Erasing memory..."),
        QStringLiteral("Coding in progress..."),
        QStringLiteral("File check..."),
        QStringLiteral("Data sending to the device..."),
        QStringLiteral("Success!"),
    };
    // The lists are indexed by the enum's order, so their entries must follow Erasing through
    // Success. For example, Stage::FileCheck is 2 and gives "File check...".
    return (state == English ? english : hungarian).at(int(stage));
}

} // namespace Languages
