#pragma once

#include <algorithm>

// Time on the serial line the pseudo-terminal stands for. A pseudo-terminal has no baud rate: the host's
// bytes arrive as fast as it writes them, so every byte is given the time it would have reached a real
// device at 115200 baud with 10 bits per character: never before it was actually read, and never sooner
// than one character time after the byte before it.
class TLineClock
{
public:
    static constexpr double CharactersPerSecond = 11520.0;
    static constexpr double CharacterSeconds = 1.0 / CharactersPerSecond;

    // The arrival time of the next byte, which was read at readSeconds (both from the emulator's start).
    double arrive(double readSeconds)
    {
        m_last = m_started ? std::max(m_last + CharacterSeconds, readSeconds) : readSeconds;
        m_started = true;
        return m_last;
    }

private:
    double m_last = 0.0;
    bool m_started = false;
};
