#pragma once

#include "emulator/FrameParser.h"
#include "emulator/LineClock.h"
#include "emulator/Options.h"
#include "emulator/Pty.h"

#include <cstdint>
#include <string>
#include <vector>

// The Tonalix on a pseudo-terminal: one poll loop that reads the host's bytes as fast as they come (or, with
// --pace, in small bites no faster than the line's pace), stamps them on the virtual line clock, answers the
// probe and the erase command after their delays, and logs what it sees. Runs until a signal on signalFd,
// "quit", vanishing, or the end of the control input.
class TEmulator
{
public:
    TEmulator(TEmulatorOptions options, int signalFd);
    TEmulator(const TEmulator&) = delete;
    TEmulator& operator=(const TEmulator&) = delete;
    ~TEmulator();

    // Returns the exit status: 0 for a normal end, 1 when the emulator could not start or the line failed.
    int run();

private:
    struct TPending
    {
        double Due = 0; // real seconds from the start
        TBytes Bytes;
        std::string What;
    };

    std::string start();
    double now() const;
    int pollTimeoutMs() const;
    bool noisy() const { return !m_options.Noise.empty() && m_received >= m_options.NoiseAfter; }
    std::size_t biteBytes() const;
    double biteSeconds() const;
    bool mayRead(double t) const;
    void readHost();
    void handle(const TFrameParser::TEvent& event, double t);
    void readControl();
    void runCommand(const std::string& line);
    void schedule(double delaySeconds, const TBytes& bytes, const std::string& what);
    // " duration=... peak=... rms=..." of the clip that has just ended.
    std::string clipLevels() const;
    void sendDue();
    void flushOutbox();
    void stopReading();
    void vanish();
    void finish();
    void log(const std::string& line);
    void fail(const std::string& message);

    TEmulatorOptions m_options;
    int m_signalFd = -1;
    long long m_startNs = 0;
    TPty m_pty;
    TPortLink m_link;
    TFrameParser m_parser;
    TLineClock m_clock;
    int m_eventFd = 1;
    int m_rxFd = -1;

    bool m_running = true;
    bool m_reading = true;
    bool m_vanished = false;
    int m_exitStatus = 0;
    std::uint64_t m_received = 0;
    double m_lineFree = 0; // with --pace: when the bytes read so far have left the line (seconds from the start)

    std::vector<TPending> m_pending; // ordered by Due
    TBytes m_outbox;                 // bytes for the host not yet taken by the pseudo-terminal
    std::size_t m_outboxSent = 0;
    double m_nextNoise = 0;

    std::string m_controlInput;
    bool m_controlOpen = false;

    double m_clipFirst = 0;
    std::vector<std::uint8_t> m_clipSamples;
    // The clip's levels, gathered as its samples come: the largest distance from the middle (0x80), the sum of
    // the squares of the distances, and the number of samples.
    int m_clipPeak = 0;
    double m_clipSquares = 0;
    std::uint64_t m_clipCount = 0;
    std::vector<std::string> m_savedFiles; // the clip files of the current upload
};
