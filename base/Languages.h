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

// What the upload tells the user beyond the stages. Placeholders as noted.
enum class Message {
    CancelQuestion,       // asked when Start is clicked during an upload
    CancelledBeforeErase, // the run was cancelled before the erase command
    CancelledAfterErase,  // the run was cancelled after the erase command
    ConversionFailed,     // %1: what failed (names the file)
    NoAcknowledgement,    // %1: the port, %2: seconds
    NotDrained,           // %1: the port, %2: seconds
    NothingSent,          // added to an error found before the erase command
    AlreadyErased,        // added to an error found after the erase command
    EmptyListQuestion,    // asked when Start is pressed with an empty list
    WorkFolderFailed,     // %1: the folder of the work folders, %2: the system's description of the cause
    WorkFolderNotPrivate, // %1: the folder of the work folders
    ListedWorkFile,       // %1: a listed file that is a work file of the program
    NotConfirmedSilent,   // %1: the port; nothing answered the probe at Start
    NotConfirmedAnswered, // %1: the port, %2: the answer's bytes in hexadecimal
    LostWhileErasing,     // %1: the port
    PayloadEndedEarly,    // %1: the payload file, %2: bytes read, %3: its size
};
QString MessageText(int state, Message message);

// The hint shown when a whole detection pass has found no device.
enum class PortHint {
    NoPort,       // no serial port at all
    Brltty,       // no serial port, and brltty runs; %3: its process number
    NoPermission, // %1: a port this user may not open
    Held,         // %1: the port, %2: the program that holds it (may be empty), %3: its process number (0: unknown)
    NoTonalix,    // %1: the ports that did not answer as a Tonalix
};
QString PortHintText(int state, PortHint hint, const QString& ports, const QString& program, qint64 pid);

} // namespace Languages
