/*
 * Emulates a device on a pseudo-terminal. start opens the logs and the pty and links the pty's
 * slave under the port name. run then loops on poll over a signal descriptor, the pty master and,
 * optionally, standard input. The host's bytes pass through TFrameParser, and each parsed event is
 * logged with its time and may schedule a reply. Replies wait in m_pending, sorted by due time,
 * move to m_outbox when due, and are written as the master accepts them. Control lines on standard
 * input change replies, delays and reading while it runs.
 */
#include "emulator/Emulator.h"
#include "emulator/Wav.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

// Uses monotonic time, so event times are not shifted by changes to the wall clock.
long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Retries after a signal interruption; any other error returns false, possibly after part of the
// data was written.
bool writeAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The result is cut to 511 characters by the buffer.
std::string format(const char* pattern, auto... args)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern, args...);
    return buffer;
}

std::string seconds(double t)
{
    return format("%.6f", t);
}

// Bytes in the outbox beyond which noise is dropped: the host is not reading, and noise is no message.
constexpr std::size_t NoiseBacklog = 4096;

// With --pace the host's bytes are read in bites of at most this many bytes and at most this share of a second
// of the line's time, as a bridge to a real line (socat, ser2net) takes them while the line drains.
constexpr std::size_t MaxBiteBytes = 64;
constexpr std::uint64_t BitesPerSecond = 100;

} // namespace

// m_startNs is time zero for every t= value in the event log.
TEmulator::TEmulator(TEmulatorOptions options, int signalFd)
    : m_options(std::move(options)), m_signalFd(signalFd), m_startNs(monotonicNs())
{}

TEmulator::~TEmulator()
{
    // finish removes the link and closes the pty even when run did not end normally.
    finish();
    if (m_rxFd >= 0)
        ::close(m_rxFd);
    // Descriptors 0 to 2 are the standard ones and are not closed; the event log falls back to
    // standard output (1) when its file cannot be opened.
    if (m_eventFd > 2)
        ::close(m_eventFd);
}

double TEmulator::now() const
{
    return static_cast<double>(monotonicNs() - m_startNs) / 1e9;
}

void TEmulator::log(const std::string& line)
{
    const std::string text = line + "\n";
    writeAll(m_eventFd, text.data(), text.size());
}

// Failures go to standard error, since the event log may be what failed; the exit status becomes 1
// and the loop ends.
void TEmulator::fail(const std::string& message)
{
    const std::string text = "tonalix-emulator: " + message + "\n";
    writeAll(2, text.data(), text.size());
    m_exitStatus = 1;
    m_running = false;
}

std::string TEmulator::start()
{
    if (!m_options.Events.empty()) {
        m_eventFd = ::open(m_options.Events.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_eventFd < 0) {
            m_eventFd = 1;
            return "cannot write the event log " + m_options.Events + ": " + std::strerror(errno);
        }
    }
    if (!m_options.RxLog.empty()) {
        m_rxFd = ::open(m_options.RxLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_rxFd < 0)
            return "cannot write the received-bytes log " + m_options.RxLog + ": " + std::strerror(errno);
    }
    if (!m_options.SaveDir.empty()) {
        if (std::string error = MakeFolders(m_options.SaveDir); !error.empty())
            return error;
    }
    // The pty is opened before the link is made, because the link points at its slave path.
    if (std::string error = m_pty.open(); !error.empty())
        return error;
    if (std::string error = m_link.create(m_options.PortsDir, m_options.Port, m_pty.slavePath()); !error.empty())
        return error;
    // Standard input is read only with the Control option, and is turned off again when it closes.
    m_controlOpen = m_options.Control;
    // The first noise is due one period after start.
    m_nextNoise = now() + static_cast<double>(m_options.NoiseEveryMs) / 1000.0;
    return {};
}

int TEmulator::run()
{
    if (std::string error = start(); !error.empty()) {
        fail(error);
        return m_exitStatus;
    }
    // The ready line tells whoever drives the emulator which device path and port name the host
    // can open.
    log("ready " + m_pty.slavePath() + " " + m_options.Port);

    // A bound of zero acts before any byte is read: vanish at once, or start without reading;
    // vanish is chosen when both bounds are zero.
    if (m_options.VanishAfter && *m_options.VanishAfter == 0)
        vanish();
    else if (m_options.StopReadingAfter && *m_options.StopReadingAfter == 0)
        stopReading();

    while (m_running) {
        pollfd fds[3]{};
        nfds_t count = 0;
        // The signal descriptor is always slot 0 and is checked first after poll.
        fds[count++] = {m_signalFd, POLLIN, 0};
        const nfds_t masterIndex = count;
        short masterEvents = 0;
        // takes is fixed once per round, so a read happens only when POLLIN was asked for; a paced
        // line is not polled for input until it has room for the next bite.
        const bool takes = m_reading && mayRead(now());
        if (takes)
            masterEvents |= POLLIN;
        // POLLOUT is asked for only while the outbox holds unwritten bytes, so poll does not keep
        // waking for a writable master.
        if (m_outboxSent < m_outbox.size())
            masterEvents |= POLLOUT;
        fds[count++] = {m_pty.master(), masterEvents, 0};
        nfds_t controlIndex = 0;
        if (m_controlOpen) {
            controlIndex = count;
            fds[count++] = {0, POLLIN, 0};
        }

        const int ready = ::poll(fds, count, pollTimeoutMs());
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            fail(std::string("poll failed: ") + std::strerror(errno));
            break;
        }
        // A signal drains its descriptor and ends the loop before any other ready descriptor is
        // served.
        if (fds[0].revents != 0) {
            char drain[16];
            while (::read(m_signalFd, drain, sizeof drain) > 0) {
            }
            m_running = false;
            break;
        }
        if (m_controlOpen && fds[controlIndex].revents != 0)
            readControl();
        // A hang-up or error on the master also leads to a read, which then reports it.
        if (m_running && fds[masterIndex].revents & (POLLIN | POLLHUP | POLLERR) && takes)
            readHost();
        // Due replies and noise are queued every round, whether or not poll woke for them.
        if (m_running)
            sendDue();
        if (m_running && fds[masterIndex].revents & POLLOUT)
            flushOutbox();
    }

    finish();
    // after= gives the number of bytes received before vanishing.
    if (m_vanished)
        log("vanished after=" + std::to_string(m_received));
    return m_exitStatus;
}

int TEmulator::pollTimeoutMs() const
{
    // The timeout is the earliest of three times: the first pending reply, the next noise, and the
    // moment a paced line can take its next bite. It is -1, waiting without limit, when none
    // applies.
    double due = INFINITY;
    if (!m_pending.empty())
        due = m_pending.front().Due;
    if (noisy())
        due = std::min(due, m_nextNoise);
    // mayRead allows a read once the line is free within one bite's time, so the wake-up is set to
    // m_lineFree minus biteSeconds.
    if (m_reading && !mayRead(now()))
        due = std::min(due, m_lineFree - biteSeconds());
    if (std::isinf(due))
        return -1;
    const double ms = std::ceil((due - now()) * 1000.0);
    // A time already past gives 0, so poll returns at once; a due time 2.5 ms away gives 3.
    if (ms <= 0)
        return 0;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// For example, 11520 B/s divided by 100 is 115, clamped to 64 bytes; 1000 B/s gives 10; below 100
// B/s the integer division gives 0, which the clamp raises to 1.
std::size_t TEmulator::biteBytes() const
{
    return std::clamp<std::size_t>(m_options.PaceBytesPerSecond / BitesPerSecond, 1, MaxBiteBytes);
}

double TEmulator::biteSeconds() const
{
    // Reached only when a pace is set, because mayRead short-circuits on a pace of 0; 64 bytes at
    // 11520 B/s take about 5.6 ms.
    return static_cast<double>(biteBytes()) / static_cast<double>(m_options.PaceBytesPerSecond);
}

// A paced line takes the next bite while the one before is still on the wire (double buffering, as a UART's
// transmit register and FIFO do), so that it never idles while the host has bytes queued. A line that was idle
// banks no time: a late wake-up of the emulator shows as a gap, as it would on the wire.
bool TEmulator::mayRead(double t) const
{
    // A read is allowed while the line stays busy for at most one more bite's time; the 1e-9
    // absorbs rounding.
    return m_options.PaceBytesPerSecond == 0 || m_lineFree - t <= biteSeconds() + 1e-9;
}

void TEmulator::readHost()
{
    std::uint8_t buffer[65536];
    // The read is capped so the received count stops exactly at a stop or vanish bound: with
    // VanishAfter 1000 and 990 received, at most 10 bytes are read.
    std::size_t limit = m_options.PaceBytesPerSecond > 0 ? biteBytes() : sizeof buffer;
    for (const auto& bound : {m_options.StopReadingAfter, m_options.VanishAfter}) {
        if (bound && *bound - m_received < limit)
            limit = static_cast<std::size_t>(*bound - m_received);
    }
    const ssize_t n = ::read(m_pty.master(), buffer, limit);
    if (n < 0) {
        // A read that would block or was interrupted is left for a later round.
        if (errno == EAGAIN || errno == EINTR)
            return;
        fail(std::string("reading the pseudo-terminal failed: ") + std::strerror(errno));
        return;
    }
    if (n == 0)
        return;
    const double readTime = now();
    // The raw bytes are logged before parsing, so the log holds them even when a handler stops the
    // emulator.
    if (m_rxFd >= 0 && !writeAll(m_rxFd, buffer, static_cast<std::size_t>(n))) {
        fail("cannot write the received-bytes log " + m_options.RxLog + ": " + std::strerror(errno));
        return;
    }
    // On a paced line every byte arrives when it has crossed the wire behind the ones before it.
    const bool paced = m_options.PaceBytesPerSecond > 0;
    const double characterSeconds = paced ? 1.0 / static_cast<double>(m_options.PaceBytesPerSecond) : 0.0;
    // A paced read is timed byte after byte from when the line is free, or from now if it went
    // idle. At 10000 B/s, a read at 1.002 on a line free since 1.000 puts its bytes at 1.0021,
    // 1.0022, and so on.
    double wire = paced ? std::max(m_lineFree, readTime) : readTime;
    for (ssize_t i = 0; i < n; ++i) {
        wire += characterSeconds;
        const double t = m_clock.arrive(wire);
        ++m_received;
        for (const TFrameParser::TEvent& event : m_parser.feed(buffer[i]))
            handle(event, t);
    }
    // The line stays busy until the last byte of this read has crossed.
    if (paced)
        m_lineFree = wire;
    // The bounds are checked after the whole read, which the limit above kept from going past
    // them.
    if (m_options.VanishAfter && m_received >= *m_options.VanishAfter)
        vanish();
    else if (m_options.StopReadingAfter && m_received >= *m_options.StopReadingAfter && m_reading)
        stopReading();
}

void TEmulator::handle(const TFrameParser::TEvent& event, double t)
{
    using TKind = TFrameParser::TKind;
    switch (event.Kind) {
    case TKind::Probe:
        log("probe t=" + seconds(t));
        // The reply goes out after the configured delay; an empty reply sends nothing, because
        // schedule ignores it.
        schedule(static_cast<double>(m_options.ProbeDelayMs) / 1000.0, m_options.ProbeReply, "probe-reply");
        break;
    case TKind::Erase:
        log("erase t=" + seconds(t));
        // The device's memory is erased: so are the clips saved for the previous upload.
        for (const std::string& file : m_savedFiles)
            ::unlink(file.c_str());
        m_savedFiles.clear();
        schedule(static_cast<double>(m_options.AckDelayMs) / 1000.0, m_options.Ack, "ack");
        break;
    case TKind::ClipStart:
        log(format("clip %u start t=", event.Clip) + seconds(t));
        // The per-clip figures restart at each clip.
        m_clipFirst = t;
        m_clipSamples.clear();
        m_clipPeak = 0;
        m_clipSquares = 0;
        m_clipCount = 0;
        break;
    case TKind::ClipByte: {
        // Samples are kept only when clips are saved, but peak and RMS are always counted.
        if (!m_options.SaveDir.empty())
            m_clipSamples.push_back(event.Byte);
        // Samples are unsigned with 128 as silence: 0 gives a distance of -128 and 255 gives 127.
        const int distance = static_cast<int>(event.Byte) - 128;
        m_clipPeak = std::max(m_clipPeak, std::abs(distance));
        m_clipSquares += static_cast<double>(distance) * distance;
        ++m_clipCount;
        break;
    }
    case TKind::ClipEnd: {
        // The rate counts the characters of the whole frame, data command to closing zero byte.
        const double span = t - m_clipFirst;
        // For example, 44100 clip bytes over 4.0 s give 44101 / 4 = 11025.25; a span of zero gives
        // a rate of 0.
        const double rate = span > 0 ? static_cast<double>(event.Bytes + 1) / span : 0.0;
        if (!m_options.SaveDir.empty()) {
            // The file is named by clip number, so a later upload overwrites a clip with the same
            // number; an erase deletes the earlier files first.
            const std::string file = m_options.SaveDir + format("/clip_%u.wav", event.Clip);
            const std::string error = WriteClipWav(file, m_clipSamples);
            if (error.empty()) {
                m_savedFiles.push_back(file);
                log("saved " + file);
            } else {
                log("save-error " + file + ": " + error);
            }
            m_clipSamples.clear();
        }
        log(format("clip %u end bytes=%llu t_first=", event.Clip, static_cast<unsigned long long>(event.Bytes)) +
            seconds(m_clipFirst) + " t_last=" + seconds(t) + format(" rate=%.1f", rate) + clipLevels());
        break;
    }
    case TKind::UploadEnd:
        log(format("upload-end clips=%u bytes=%llu t=", event.Clip, static_cast<unsigned long long>(event.Bytes)) +
            seconds(t));
        break;
    case TKind::Unexpected:
        log(format("unexpected 0x%02x state=", event.Byte) + std::string(TFrameParser::stateName(event.State)) +
            " t=" + seconds(t));
        break;
    }
}

std::string TEmulator::clipLevels() const
{
    // What the clip plays: its duration at 44100 samples a second, its peak and its RMS level in dB relative to
    // full scale (a sample's distance from 0x80 over 128; a full-scale square wave has 0 dB RMS).
    const auto decibels = [](double ratio) {
        return ratio > 0 ? format("%.2f", 20.0 * std::log10(ratio)) : std::string("-inf");
    };
    // Samples that stay at 0x80 give a peak and RMS of 0, both printed as -inf; 88200 samples give
    // a duration of 2.000000.
    const double rms = m_clipCount > 0 ? std::sqrt(m_clipSquares / static_cast<double>(m_clipCount)) / 128.0 : 0.0;
    return format(" duration=%.6f", static_cast<double>(m_clipCount) / 44100.0) +
           " peak=" + decibels(m_clipPeak / 128.0) + " rms=" + decibels(rms);
}

void TEmulator::schedule(double delaySeconds, const TBytes& bytes, const std::string& what)
{
    if (bytes.empty())
        return;
    // Replies stay sorted by due time, and a reply goes after others with the same due time, so
    // equal times keep their scheduling order.
    TPending pending{now() + delaySeconds, bytes, what};
    auto at = m_pending.begin();
    while (at != m_pending.end() && at->Due <= pending.Due)
        ++at;
    m_pending.insert(at, std::move(pending));
    // sendDue runs at once, so a reply with no delay is queued without waiting for the next round.
    sendDue();
}

void TEmulator::sendDue()
{
    // After vanishing nothing is sent, and finish has already cleared the pending replies.
    if (m_vanished)
        return;
    const double t = now();
    bool queued = false;
    while (!m_pending.empty() && m_pending.front().Due <= t) {
        const TPending& pending = m_pending.front();
        m_outbox.insert(m_outbox.end(), pending.Bytes.begin(), pending.Bytes.end());
        log("sent " + pending.What + " " + FormatHexBytes(pending.Bytes));
        m_pending.erase(m_pending.begin());
        queued = true;
    }
    if (noisy() && m_nextNoise <= t) {
        // Noise is skipped while NoiseBacklog or more bytes are unwritten, but its time still
        // advances, so a host that does not read cannot grow the outbox without limit.
        if (m_outbox.size() - m_outboxSent < NoiseBacklog) {
            m_outbox.insert(m_outbox.end(), m_options.Noise.begin(), m_options.Noise.end());
            log("sent noise " + FormatHexBytes(m_options.Noise));
            queued = true;
        }
        const double period = static_cast<double>(m_options.NoiseEveryMs) / 1000.0;
        m_nextNoise += period;
        // When the emulator falls behind by more than a period, the next noise comes one period
        // from now instead of a catch-up burst: with period 1 s, due 3.0 and now 5.5, the next
        // noise is at 6.5.
        if (m_nextNoise <= t)
            m_nextNoise = t + period;
    }
    if (queued)
        flushOutbox();
}

void TEmulator::flushOutbox()
{
    while (m_outboxSent < m_outbox.size()) {
        const ssize_t n = ::write(m_pty.master(), m_outbox.data() + m_outboxSent, m_outbox.size() - m_outboxSent);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The master is full, and the rest waits for POLLOUT in run.
            if (errno == EAGAIN)
                return;
            fail(std::string("writing to the pseudo-terminal failed: ") + std::strerror(errno));
            return;
        }
        m_outboxSent += static_cast<std::size_t>(n);
    }
    // Once everything is written, the outbox is reset so it does not grow over the run.
    m_outbox.clear();
    m_outboxSent = 0;
}

void TEmulator::readControl()
{
    // One read per wake-up: standard input stays blocking (it may be the user's terminal, shared with the shell).
    char buffer[4096];
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        // Whoever drove the emulator is gone.
        m_controlOpen = false;
        m_running = false;
        return;
    }
    // An interrupted read adds nothing, but lines already buffered are still run.
    if (n > 0)
        m_controlInput.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    // Lines stop being run once a command ends the emulator, and the rest are left unread.
    while (m_running && (end = m_controlInput.find('\n')) != std::string::npos) {
        const std::string line = m_controlInput.substr(0, end);
        m_controlInput.erase(0, end + 1);
        runCommand(line);
    }
    // A partial line longer than 64 KiB, with no line break yet, is dropped and logged.
    if (m_controlInput.size() > 65536) {
        log("control-error (line too long)");
        m_controlInput.clear();
    }
}

void TEmulator::runCommand(const std::string& raw)
{
    // Leading and trailing spaces, tabs and a carriage return from CRLF input are trimmed.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::size_t first = 0;
    std::size_t last = raw.size();
    while (first < last && isSpace(raw[first]))
        ++first;
    while (last > first && isSpace(raw[last - 1]))
        --last;
    const std::string line = raw.substr(first, last - first);
    if (line.empty())
        return;
    // The command is the first word, and the argument is everything after the blanks that follow
    // it, inner spaces kept: "send 01 02" gives the argument "01 02".
    const std::size_t space = line.find_first_of(" \t");
    const std::string command = line.substr(0, space);
    std::string argument;
    if (space != std::string::npos) {
        const std::size_t start = line.find_first_not_of(" \t", space);
        argument = line.substr(start);
    }

    const auto error = [&](const std::string& reason) { log("control-error " + line + ": " + reason); };
    const auto needsNoArgument = [&]() {
        if (!argument.empty())
            error(command + " takes no argument");
        return argument.empty();
    };
    const auto bytes = [&](bool allowNone) -> std::optional<TBytes> {
        std::optional<TBytes> b = ParseHexBytes(argument, allowNone);
        if (!b)
            error(allowNone ? "expected hexadecimal bytes or none" : "expected hexadecimal bytes");
        return b;
    };
    const auto delay = [&]() -> std::optional<std::uint64_t> {
        std::optional<std::uint64_t> ms = ParseCount(argument);
        // Delays above one day (86400000 ms) are refused.
        if (!ms || *ms > 24ull * 60 * 60 * 1000)
            error("expected milliseconds");
        else
            return ms;
        return std::nullopt;
    };

    if (command == "vanish") {
        if (!needsNoArgument())
            return;
        vanish();
    } else if (command == "quit") {
        if (!needsNoArgument())
            return;
        finish();
        m_running = false;
    } else if (command == "stop-reading") {
        if (!needsNoArgument())
            return;
        m_reading = false;
    } else if (command == "resume-reading") {
        if (!needsNoArgument())
            return;
        // Resuming also drops the stop-reading bound, so readHost does not stop again at that
        // count.
        m_options.StopReadingAfter.reset();
        // A vanished device stays unreadable.
        m_reading = !m_vanished;
    } else if (command == "send") {
        const std::optional<TBytes> b = bytes(false);
        if (!b)
            return;
        // A send goes through schedule with no delay, so it is logged as "sent control" and queued
        // behind replies that are already due.
        schedule(0, *b, "control");
    } else if (command == "ack") {
        const std::optional<TBytes> b = bytes(true);
        if (!b)
            return;
        // The new ack applies to the next erase; no bytes turns the ack off, because schedule
        // ignores empty replies.
        m_options.Ack = *b;
    } else if (command == "probe-reply") {
        const std::optional<TBytes> b = bytes(true);
        if (!b)
            return;
        m_options.ProbeReply = *b;
    } else if (command == "ack-delay") {
        const std::optional<std::uint64_t> ms = delay();
        if (!ms)
            return;
        m_options.AckDelayMs = *ms;
    } else if (command == "probe-delay") {
        const std::optional<std::uint64_t> ms = delay();
        if (!ms)
            return;
        m_options.ProbeDelayMs = *ms;
    } else {
        error("unknown command");
        return;
    }
    // Only commands that succeed are logged as control lines; the others have already logged a
    // control-error and returned.
    log("control " + line);
}

void TEmulator::stopReading()
{
    m_reading = false;
    // after= counts the bytes the host had written when reading stopped.
    log("stopped-reading after=" + std::to_string(m_received));
}

// Like an unplugged cable: the host's open port fails from now on, and the name is gone from the folder.
void TEmulator::vanish()
{
    // After finish removes the link and closes the pty, clearing m_running makes run end and log
    // "vanished".
    finish();
    m_vanished = true;
    m_reading = false;
    m_running = false;
}

void TEmulator::finish()
{
    // Pending replies and unwritten outbox bytes are discarded, not sent.
    m_link.remove();
    m_pty.close();
    m_pending.clear();
    m_outbox.clear();
    m_outboxSent = 0;
}
