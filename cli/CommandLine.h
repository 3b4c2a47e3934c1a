#pragma once

#include "upload/UploadJob.h"

#include <QString>
#include <QStringList>

// What the command line takes from the world it runs in: the same as the window's.
struct TCliEnvironment : TUploadEnvironment
{
    QString Program = QStringLiteral("ravelon-upload"); // the name the help shows
    bool Terminal = false;   // standard output is a terminal: progress lines updated in place
    int DefaultLanguage = 1; // from the user's locale

    // The environment of the running program: the window's folders and port names, the locale's language.
    static TCliEnvironment FromApplication();
};

// ravelon-upload: the list converted once, then delivered to one device, to every --port, or to every Tonalix
// (--all), all at once; --list, --dry-run, --help. Returns the exit status (cli/ExitCodes.h).
namespace CommandLine {

int Run(const QStringList& arguments, const TCliEnvironment& environment);

} // namespace CommandLine
