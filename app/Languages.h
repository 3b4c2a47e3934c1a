#pragma once

#include <QString>
#include <QStringList>

// The texts that follow the user-interface language: state 0 Hungarian, state 1 English.
namespace Languages {

inline constexpr int Hungarian = 0;
inline constexpr int English = 1;

struct TTexts
{
    QString Filter;     // the open dialog's filter, "description|patterns"
    QString TargetPort; // caption above the port box
    QString Start;      // caption of the Start button
    QString LangButton; // caption of the language button: always in the other language
};

const TTexts& Texts(int state);

// The stages of an upload, in order: erasing, coding, file check, sending, success.
enum class Stage { Erasing, Coding, FileCheck, Sending, Success };
QString StageText(int state, Stage stage);

} // namespace Languages
