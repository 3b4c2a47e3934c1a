#pragma once

#include "cli/CliTexts.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks for.
struct TCliOptions
{
    enum class TMode
    {
        Upload, // FILE... to the device found, to --port NAME..., or --all
        List,   // --list
        DryRun, // --dry-run FILE...
        Help    // --help
    };
    TMode Mode = TMode::Upload;
    QStringList Files;       // as given, in upload order
    QStringList Ports;       // --port, in the order given, each name once
    bool All = false;        // --all
    bool EvenVolume = false; // --even-volume
    int Language = 1;        // 0 Hungarian, 1 English

    // A wrong command line: what is wrong, put into words in the language once the whole line has been read.
    struct TError
    {
        CliTexts::TCliText Kind;
        QStringList Values;
    };
    std::optional<TError> Error;
};

namespace Options {

// The language of the user's locale for messages: the first of LC_ALL, LC_MESSAGES and LANG that is set decides;
// Hungarian when it names Hungarian ("hu", "hu_HU.UTF-8"), else English.
int LanguageOfLocale(const QString& lcAll, const QString& lcMessages, const QString& lang);
// The same, read from the environment.
int LanguageOfEnvironment();

// Reads the arguments (without the program's name). --help wins over everything else; otherwise the first fault
// found is kept in Error. Options may be written "--port NAME" or "--port=NAME"; "--" ends the options.
TCliOptions Parse(const QStringList& arguments, int defaultLanguage);

} // namespace Options
