#pragma once

// The bytes spoken with the Tonalix on the serial line, free of any I/O.
namespace Protocol {

inline constexpr char ProbeByte = 0x56;        // "V": are you there?
inline constexpr char ProbeReplyByte = 0x37;   // "7": the first byte of the device's answer to the probe
inline constexpr char EraseCommand = 0x43;     // "C": erase the memory; the device answers with any byte
inline constexpr char DataCommand = 0x44;      // "D": a payload follows
inline constexpr char ZeroByte = 0x00;         // ends a payload; a second one ends the upload
inline constexpr int ProbeAnswerWindowMs = 50; // the probe's reply is read once, this long after the probe
inline constexpr int ProbeReadMax = 1024;      // at most this many reply bytes are read
// The Tonalix speaks only when asked: the line stays quiet this long before a probe and after its answer window.
inline constexpr int ProbeQuietMs = 50;

// The device is the one answering when the reply read after the probe starts with "7".
inline bool IsProbeReply(const char* data, int size)
{
    return size > 0 && data[0] == ProbeReplyByte;
}

} // namespace Protocol
