#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// The texts that follow the user-interface language: state 0 Hungarian, state 1 English. The kinds of text are
// enumerations that Qt's meta-object system lists, so that a test can go through every one of them.
namespace Languages {
Q_NAMESPACE

inline constexpr int Hungarian = 0;
inline constexpr int English = 1;

struct TTexts
{
    QString Filter;     // the open dialog's filter, "description|patterns"
    QString TargetPort; // caption above the port box
    QString Start;      // caption of the Start button
    QString LangButton; // caption of the language button: always in the other language
    QString EvenVolume; // caption of the check box that evens out the volume of the clips
};

const TTexts& Texts(int state);

// The stages of an upload, in order: erasing, coding, file check, sending, success.
enum class Stage
{
    Erasing,
    Coding,
    FileCheck,
    Sending,
    Success
};
Q_ENUM_NS(Stage)
QString StageText(int state, Stage stage);

// Who reads the messages: the window's user tries again with Start, the command line's user runs the command again.
enum class Audience
{
    Window,
    CommandLine
};
// Set once at the program's start, before a message is put into words or a thread starts (the window by default).
void SetAudience(Audience audience);
Audience CurrentAudience();

// What the upload tells the user beyond the stages. Placeholders as noted. The ones that tell the user to try
// again say it as the audience does it.
enum class Message
{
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
    NotConfirmedTalks,    // %1: the port, %2: the bytes it sent unasked, in hexadecimal
    DetectedDeviceGone,   // %1: the port detection found, %2: the device's identity (by-id name or device file)
    LostWhileErasing,     // %1: the port
    PayloadEndedEarly,    // %1: the payload file, %2: bytes read, %3: its size

    // The port layer. %1 is the port as the user knows it ("COM3 (/dev/ttyUSB0)").
    PortNoName,            // Open without a port name
    PortNoSuchPort,        // %1: a name that leads to no device
    PortNotConnected,      // %1
    PortNoPermission,      // %1
    PortHeld,              // %1; nothing tells who holds it
    PortHeldBy,            // %1, %2: who holds it (HolderProgramPid, HolderPid, HolderLockFile, HolderWithLockFile)
    HolderProgramPid,      // %1: a program's name, %2: its process number
    HolderPid,             // %1: a process number
    HolderLockFile,        // %1: the lock file that claims the port
    HolderWithLockFile,    // %1: the program or process, %2: the lock file
    PortNotSerial,         // %1, %2: the device file
    PortOpenFailed,        // %1, %2: the system's description of the cause
    PortOwnTerminal,       // %1
    PortLineSettings,      // %1, %2: the baud rate, %3: the system's description of the cause
    PortWriteNotOpen,      // %1
    PortWriteDisconnected, // %1
    PortWriteTimedOut,     // %1
    PortWriteCancelled,    // %1
    PortWriteFailed,       // %1, %2: the system's description of the cause
    PortWriteClosed,       // %1

    // The encoder. ConvertFailed is one sentence of what failed, then one of what to do.
    ConvertFailed,      // %1: the media file, %2: the cause (Encoder..., OutputNotWritable),
                        // %3: the advice (Advice...)
    EncoderShortOutput, // %1: the converted file
    EncoderBadLayout,   // %1: the converted file
    OutputNotWritable,  // %1: the converted file, %2: the system's description of the cause
    EncoderNotStarted,  // %1: the encoder's path, %2: why (Exec..., or the system's words)
    EncoderCrashed,
    EncoderCrashedSaying,  // %1: the encoder's last line of error output
    EncoderExitCode,       // %1: the exit code
    EncoderExitCodeSaying, // %1: the exit code, %2: the encoder's last line of error output
    AdviceSoundAndDisk,
    AdviceInstallEncoder,
    AdviceDiskRestart,
    AdviceRunSetup,
    AdviceCheckMedia,
    ConversionCancelled, // %1: the media file

    // How a program that was run ended, or why it did not start.
    ExecCancelledBeforeStart,
    ExecCancelledAndStopped,
    ExecFileMissing,
    ExecIsFolder,
    ExecNotExecutable,
    ExecCrashed,
    ExecExitCode, // %1: the exit code

    // Payload preparation.
    PayloadWriteFailed,  // %1: the payload file, %2: the system's description of the cause
    PayloadReadFailed,   // %1: the converted file, %2: the system's description of the cause
    PayloadSourceShrank, // %1: the converted file, %2: the bytes it had, %3: the size it claimed

    // What the program found in the place of its own files, and the disks they go to.
    KindFolder,            // "a folder"
    KindPipe,              // "a named pipe"
    KindLink,              // "a symbolic link"
    KindSocket,            // "a socket"
    KindDevice,            // "a device"
    WorkFileIsNot,         // %1: what it is (Kind...)
    WorkFileReplaced,      // a work file's name leads to another file than the one made
    PayloadContentChanged, // a payload's bytes are no longer those made
    PayloadChanged,        // %1: the payload file, %2: how (WorkFileIsNot, WorkFileReplaced, PayloadContentChanged...)
    WorkDiskFull,          // %1: the work folder, %2: the system's description of the cause
    FolderNotMade,         // %1: the folder, %2: the system's description of the cause
    StateNotRecorded,      // %1: the port, %2: what went wrong with the state file (State...)
    StateFileIs,           // %1: the state file or its lock, %2: what it is (Kind...)
    StateFileTooLarge,     // %1: the state file, %2: its size in bytes
    StateFileNotWritten,   // %1: the state file, %2: the system's description of the cause
    StateLockBusy,         // %1: the lock file
    StateIgnored,          // %1: what is wrong (StateFileIs, StateFileTooLarge)
    PortStaleExclusive,    // %1: the port, %2: the program that keeps the terminal open (HolderProgramPid...)
    PortStaleExclusiveAlone, // %1: the port; nothing tells which program keeps the terminal open
    PortLockUnreadable,      // %1: the port, %2: the lock file, %3: the system's description of the cause

    // The file errors keep their English words in both languages.
    CannotOpenFile,   // %1: the file's full path, %2: the system's description of the cause
    CannotCreateFile, // %1: the file's full path, %2: the system's description of the cause

    // "Even out the volume".
    LoudnessNotMeasured,       // %1: the media file
    LoudnessNotMeasuredSaying, // %1: the media file, %2: the encoder's last line of error output

    // The time the line takes.
    StatusTimeLeft,  // after the sending stage's text; %1: time, m:ss
    LineTimeAbout,   // the list's time on the line, estimated from the files' durations; %1: time, m:ss
    LineTimeAtLeast, // the same when some files' durations are not known; %1: time, m:ss

    // The application's own word for an error that says nothing of itself.
    UnexpectedError,
};
Q_ENUM_NS(Message)
QString MessageText(int state, Message message);

// The hint shown when a whole detection pass has found no device. Its values, in order, are given with each kind.
enum class PortHint
{
    NoPort,              // no serial port at all
    Brltty,              // no serial port, and brltty holds a USB adapter; %1: its process number, %2: the adapter
    NoPermission,        // %1: a port this user may not open, %2: its device file, %3: the group that may
    NoPermissionLogin,   // %1: the port, %2: the group the user was added to after this session began
    NoPermissionRefused, // %1: the port, %2: its device file, %3: its rights as ls shows them, %4: the user's group
    NoPermissionClosed,  // %1: the port, %2: its device file, %3: its rights, which leave its group out
    ModemManager,        // %1: a port ModemManager holds, %2: its process number
    ModemManagerLikely,  // %1: a port another program holds, %2: the process number of ModemManager, which runs
    Held,                // %1: the port, %2: the program that holds it (may be empty), %3: its process number (empty)
    NoTonalix,           // %1: the ports that did not answer as a Tonalix
};
Q_ENUM_NS(PortHint)
QString PortHintText(int state, PortHint hint, const QStringList& values);

} // namespace Languages
