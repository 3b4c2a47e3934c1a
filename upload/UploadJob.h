#pragma once

#include "base/Text.h"
#include "serial/PortNames.h"

#include <QString>
#include <QStringList>

// What one upload is given: the list and the port name as they were when Start was pressed, and the language then.
struct TUploadJob
{
    QStringList Files; // full paths, in upload order
    QString Port;      // a port name ("COM3") or a device path
    int Language = 0;  // 0 Hungarian, 1 English
};

struct TUploadSettings;

// What an upload takes from the world the program runs in: where the executable lies (the encoder sits beside
// it), where the work files go, the uploads remembered as cut off, how port names map to devices, and the time
// limits. The window and the command line take the same.
struct TUploadEnvironment
{
    QString AppDir;                // folder of the executable, with a trailing "/"
    QString WorkRoot;              // where each upload makes its private work folder (empty: the default)
    QString OpenUploadsFile;       // the uploads cut off on a device, remembered across runs (empty: none)
    TPortNames PortNames;          // port names to device files
    int EraseAckTimeoutMs = 10000; // the device must acknowledge the erase command within this time
    int DrainTimeoutMs = 30000;    // bound on waiting for the last bytes to leave the computer

    // The running program's: AppDir from the executable's path, the work folders and the state file in the
    // user's folders, PortNames from the environment (see TPortNames::FromEnvironment).
    static TUploadEnvironment OfRunningProgram();

    // An upload's settings in this environment; the others as they are by default.
    TUploadSettings Settings() const;
};

// Where an upload runs, its time limits, and how its bytes are handed to the port.
struct TUploadSettings : TUploadEnvironment
{
    int ConfirmProbes = 2; // probes at Start, every one of which the Tonalix must answer before the erase command
    // Payload bytes handed to the port per write. 1: one write per byte, the view and the events every 100 bytes
    // (the window). More: the port takes a block at a time, as much of it in each write as the line has room
    // for, the view and the events after every block (the command line). The wire is the same.
    int BytesPerWrite = 1;
    // A payload file is removed as soon as it has been sent. Deliveries that share one prepared list to several
    // devices leave the payloads to the work folder, which goes with the list.
    bool RemoveSentPayloads = true;
    // "Even out the volume": each clip brought to use the 8-bit range, and the list to one loudness, before the
    // 8-bit step (audio/Loudness.h). Off: every clip converted exactly as the encoder's arguments say.
    bool EvenVolume = false;
};

struct TUploadOutcome
{
    enum Kind
    {
        Succeeded,
        Failed,
        Cancelled,
        Declined // the user answered No to the question before the run (an empty list): nothing happened
    };
    Kind Result = Failed;
    TText Message;             // for Failed and Cancelled: what happened and what to do
    bool DeviceErased = false; // the erase command had been sent
    // The device may still be inside an upload that was cut off after its erase command (this run's, or an
    // earlier one's that this run did not get to close): the zero bytes that close it (1 outside a payload, 2
    // inside one). They are remembered for the device, which gets them before its next probe or erase command.
    int ZerosToCloseUpload = 0;
};
