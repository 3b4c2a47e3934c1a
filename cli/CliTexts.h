#pragma once

#include <QString>
#include <QStringList>

// The command line's own words in both languages (0 Hungarian, 1 English): its help, its usage errors, what it
// says about ports, progress, the dry run and the summary. What an upload tells the user (stages, outcomes, the
// hint when no device is found) comes from the same texts as the window's.
namespace CliTexts {

enum class TCliText
{
    Help,              // %1: the program's name
    TryHelp,           // %1: the program's name
    UnknownOption,     // %1: the option
    MissingValue,      // %1: the option
    BadLanguage,       // %1: the value given
    NoFiles,           // FILE... missing
    NotTogether,       // %1, %2: two options that exclude each other
    ListTakesNoFiles,  // %1: the first file given
    Searching,         // the ports are being probed
    NoDevice,          // no port answered as a Tonalix (the hint follows)
    FoundTonalix,      // --list: what answered
    FoundOther,        // %1: the answer's bytes in hexadecimal
    FoundSilent,       // opened, nothing answered
    FoundTalks,        // %1: the bytes it sent unasked, in hexadecimal
    FoundNotProbed,    // opened, not probed (a Tonalix was found before it)
    FoundHeld,         // held by another program, unknown which
    FoundHeldBy,       // %1: the program holding it ("minicom, pid 4242")
    FoundNoPermission, // this user may not open it
    FoundNotSerial,    // not a serial port
    FoundOwnTerminal,  // the user's own terminal
    FoundGone,         // its device has gone
    FoundNoSuchPort,   // the name leads to no device
    FileOf,            // %1: the entry being sent (1-based), %2: the number of entries
    TimeLeft,          // %1: time, m:ss
    Waiting,           // a delivery that has not reported yet
    Seconds,           // %1: a number of seconds
    Bytes,             // %1: payload bytes sent, %2: payload bytes of the list
    ResultFailed,      // a device's upload failed
    ResultCancelled,   // a device's upload was cancelled
    SummaryHeading,    // the line above the summary
    DryRunEntry,       // %1: the entry's number, %2: its file, %3: payload bytes, %4: its sound's duration,
                       // %5: time on the line
    DryRunTotal,       // %1: payload bytes of the list, %2: time on the line of the whole upload
    DryRunNoPort,      // nothing was opened
    Interrupted,       // the user pressed Ctrl-C: what happens now
};

// The text of a kind, with %1, %2 ... taken by the values in one pass (a value is never searched for
// placeholders).
QString Text(int language, TCliText text, const QStringList& values = {});

// Every kind, for the tests of the two languages.
QList<TCliText> All();

} // namespace CliTexts
