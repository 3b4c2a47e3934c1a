#pragma once

#include <string>

// A 115200-baud serial line between the uploader and the device emulator, for the benchmarks that need the
// line's real pace. A pseudo-terminal has no baud rate: without this the host's writes complete as fast as the
// emulator reads. The line opens its own pseudo-terminal, links it where the uploader looks for a port, and
// hands the host's bytes on to the emulator's pseudo-terminal no faster than 11520 characters per second, with
// a small transmit FIFO of lead bytes handed over ahead of time (as a UART holds a few characters beyond the
// one on the wire). Everything the host has written beyond that stays queued in the pseudo-terminal (about
// 20 KB), as it would in a serial driver; when the queue runs dry the line idles, and the emulator's line
// clock shows the gap. Bytes from the device pass back at once.
namespace Line {

struct TOptions
{
    std::string Link;   // the link to create for the host, e.g. <ports dir>/COM1
    std::string Device; // the emulator's pseudo-terminal, e.g. /dev/pts/7
    int LeadBytes = 256;
};

// Runs until SIGTERM, SIGINT or the end of standard input; prints "ready <pty>" once the link exists.
// Returns the process's exit status.
int Run(const TOptions& options);

} // namespace Line
