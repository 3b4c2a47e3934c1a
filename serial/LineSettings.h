#pragma once

// The line settings of every port the program opens, as plain values: what the device expects on the wire and
// how long a write may take. Each platform's port layer turns them into its own configuration.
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
    int WriteStallLimitMs;      // a write fails once the line has taken no byte for this long, counted while the
                                // program runs
    int WriteCheckIntervalMs;   // how often a waiting write looks at the line (room to write, the output queue)
    int InputBufferBytes;       // received characters kept by the port object; the oldest are dropped beyond this

    // The longest gap between two looks at the line that counts towards the stall limit: a longer one means the
    // program itself did not run (stopped, or the computer suspended), and the line deserves a fresh look.
    constexpr int WriteCountedGapMs() const { return 2 * WriteCheckIntervalMs; }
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
    // A pseudo-terminal (a bridge such as socat or ser2net, a virtual machine's port) wakes a blocked writer only
    // after 20 to 24 KB have drained, up to 2.1 s at the line's 11520 bytes per second: the limit is about twice
    // that. A device that stops reading is reported within 4.5 s of the last byte it took.
    .WriteStallLimitMs = 4000,
    .WriteCheckIntervalMs = 250,
    .InputBufferBytes = 64 * 1024,
};
