#pragma once

#include "emulator/Hex.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the emulator is told on its command line.
struct TEmulatorOptions
{
    std::string Port = "COM1"; // name of the link in the ports folder
    std::string PortsDir;      // empty: $RAVELON_PORTS_DIR, else "ports" beside the executable
    std::string RxLog;         // raw copy of every received byte
    std::string Events;        // event lines; empty: standard output
    std::string SaveDir;       // the clips as WAV files
    TBytes ProbeReply{0x37};   // empty: the probe is not answered
    TBytes Ack{0x41};          // empty: the erase command is not acknowledged
    std::uint64_t ProbeDelayMs = 0;
    std::uint64_t AckDelayMs = 0;
    std::uint64_t PaceBytesPerSecond = 0; // 0: reads as fast as the host writes
    std::optional<std::uint64_t> StopReadingAfter;
    std::optional<std::uint64_t> VanishAfter;
    TBytes Noise;
    std::uint64_t NoiseEveryMs = 0;
    std::uint64_t NoiseAfter = 0; // the noise starts once this many bytes have been received
    bool Control = false;
    bool Help = false;
};

// Reads the arguments (without the program name). Returns an error text for the user, empty on success.
std::string ParseEmulatorOptions(const std::vector<std::string>& args, TEmulatorOptions& options);

std::string EmulatorUsage(const std::string& program);

// A port name becomes a file name in the ports folder: no path separators, no "." or "..".
bool IsValidPortName(const std::string& name);
