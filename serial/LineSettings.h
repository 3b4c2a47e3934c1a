#pragma once

#include <termios.h>

// The line settings of every port the program opens, as plain values: what the device expects on the wire and
// how long a write may take. ApplyLineSettings turns them into a terminal configuration.
struct TLineSettings
{
    enum class TParity
    {
        None,
        Odd,
        Even
    };

    int BaudRate;               // bits per second, the same in both directions
    int DataBits;               // bits per character
    TParity Parity;             // parity bit
    int StopBits;               // stop bits per character
    bool HardwareFlowControl;   // RTS/CTS handshake (CRTSCTS)
    bool SoftwareFlowControl;   // XON/XOFF in either direction (IXON, IXOFF, IXANY)
    bool Dtr;                   // DTR active while the port is open
    bool Rts;                   // RTS active while the port is open
    bool HangUpOnClose;         // drop the modem lines when the port is closed (HUPCL)
    bool IgnoreModemLines;      // CLOCAL: carrier detect plays no part
    bool Receiver;              // CREAD: the receiver is on
    bool Raw;                   // no echo, no line editing, no signals, no CR/LF translation, no stripping
    int ReadMinChars;           // VMIN: a read returns at once with what has arrived...
    int ReadTimeoutDeciseconds; // VTIME: ...without waiting
    int WriteTimeoutPerByteMs;  // a write of n bytes may take n times this...
    int WriteTimeoutConstantMs; // ...plus this
    int InputBufferBytes;       // received characters kept by the port object; the oldest are dropped beyond this

    // The time limit of a write of count bytes.
    constexpr int WriteTimeoutMs(int count) const { return WriteTimeoutPerByteMs * count + WriteTimeoutConstantMs; }
};

// 115200 baud, 8 data bits, no parity, 1 stop bit, no flow control, DTR and RTS inactive, raw bytes both ways.
inline constexpr TLineSettings DeviceLineSettings{
    .BaudRate = 115200,
    .DataBits = 8,
    .Parity = TLineSettings::TParity::None,
    .StopBits = 1,
    .HardwareFlowControl = false,
    .SoftwareFlowControl = false,
    .Dtr = false,
    .Rts = false,
    .HangUpOnClose = false,
    .IgnoreModemLines = true,
    .Receiver = true,
    .Raw = true,
    .ReadMinChars = 0,
    .ReadTimeoutDeciseconds = 0,
    .WriteTimeoutPerByteMs = 100,
    .WriteTimeoutConstantMs = 1000,
    .InputBufferBytes = 64 * 1024,
};

// The termios speed constant of a rate in bits per second, or B0 for a rate the system does not know.
speed_t SpeedConstant(int baudRate);

// Rewrites t (as read from the terminal) so that it describes the settings; bits it does not concern stay.
// Returns false when the speed is not one the system knows.
bool ApplyLineSettings(termios& t, const TLineSettings& settings);
