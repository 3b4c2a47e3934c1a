/*
 * Relays bytes between a pseudo-terminal, which the host opens through a symbolic link, and a
 * device file. From the host to the device it passes characters no faster than a 115200-baud line,
 * while letting up to LeadBytes of them run ahead of the wire as a FIFO would. From the device to
 * the host it passes bytes at once. The loop ends on SIGTERM, SIGINT or SIGHUP, when stdin closes
 * or when a write fails, and the link is then removed.
 */
#include "bench/Line.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace Line {

namespace {

// About 86.8 µs per character.
constexpr double CharacterSeconds = 1.0 / 11520.0; // 115200 baud, 10 bits per character
// The line tops its FIFO up when this many characters of room have come free, so that it wakes about every
// 5.6 ms rather than for every character.
constexpr int RefillBytes = 64;

double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool makeRaw(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    // Raw mode, so the terminal layer neither echoes nor rewrites any byte.
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

int fail(const char* what)
{
    // Returns 1, so callers can hand it back as the exit status.
    std::fprintf(stderr, "ravelon-bench line: %s: %s\n", what, std::strerror(errno));
    return 1;
}

// Writes all of size bytes to a non-blocking descriptor, waiting for room; false when the descriptor failed.
bool writeAll(int fd, const unsigned char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // When the descriptor is full, waits up to 100 ms for room and tries again; a write of
        // zero bytes counts as failure.
        if (n < 0 && errno == EAGAIN) {
            pollfd p = {fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

int Run(const TOptions& options)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    // Blocked, so these signals arrive only through signalFd, where poll sees them.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalFd < 0)
        return fail("signalfd");

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return fail("cannot open a pseudo-terminal");
    const char* slaveName = ::ptsname(master);
    if (!slaveName)
        return fail("ptsname");
    const std::string slavePath = slaveName;
    // Held open here, so that the host can open and close its side as often as it likes without a hang-up.
    const int keepSlave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (keepSlave < 0 || !makeRaw(keepSlave))
        return fail("cannot set up the host's side of the line");

    const int device = ::open(options.Device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (device < 0)
        return fail(("cannot open the device side " + options.Device).c_str());
    if (!makeRaw(device))
        return fail("cannot set the device side to raw");

    ::unlink(options.Link.c_str());
    if (::symlink(slavePath.c_str(), options.Link.c_str()) != 0)
        return fail(("cannot create the link " + options.Link).c_str());
    // The "ready" line tells whoever started the line which terminal the link points to.
    std::printf("ready %s\n", slavePath.c_str());
    std::fflush(stdout);

    // With LeadBytes 16, the line may run about 1.39 ms of characters ahead of the wire.
    const double lead = options.LeadBytes * CharacterSeconds;
    double lineFree = monotonicSeconds(); // when the last character handed over has left the wire
    bool stdinOpen = true;
    unsigned char buffer[65536];
    int status = 0;
    for (;;) {
        const double now = monotonicSeconds();
        lineFree = std::max(lineFree, now); // an idle line banks no time
        // Room is how many characters fit before the line would run more than lead ahead of the
        // wire; an idle line with a lead of 16 has room 16. The 1e-9 keeps rounding from losing a
        // character.
        const long room = long(std::floor((now + lead - lineFree) / CharacterSeconds + 1e-9));
        // With a large lead, it takes 64 characters at a time rather than waking for each one.
        const bool mayTake = room >= std::min(RefillBytes, options.LeadBytes);

        pollfd fds[4] = {};
        nfds_t count = 0;
        fds[count++] = {signalFd, POLLIN, 0};
        fds[count++] = {device, POLLIN, 0};
        const nfds_t hostIndex = count;
        // While no room is free, the host's side is not polled for input, so its bytes wait in the
        // pseudo-terminal's buffer; that is what paces the host.
        fds[count++] = {master, short(mayTake ? POLLIN : 0), 0};
        const nfds_t stdinIndex = count;
        if (stdinOpen)
            fds[count++] = {0, POLLIN, 0};
        int timeoutMs = -1;
        if (!mayTake) {
            // Sleeps until the room reaches the threshold, and for at least 1 ms.
            const double wait = lineFree - lead + std::min(RefillBytes, options.LeadBytes) * CharacterSeconds - now;
            timeoutMs = int(std::clamp(std::ceil(wait * 1000.0), 1.0, double(INT_MAX)));
        }
        if (::poll(fds, count, timeoutMs) < 0) {
            if (errno == EINTR)
                continue;
            status = fail("poll");
            break;
        }
        // Any pending signal ends the loop with status 0.
        if (fds[0].revents)
            break;
        if (stdinOpen && (fds[stdinIndex].revents & (POLLIN | POLLHUP))) {
            char drop[256];
            if (::read(0, drop, sizeof drop) <= 0)
                break; // whoever started the line is gone
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::read(device, buffer, sizeof buffer);
            if (n > 0 && !writeAll(master, buffer, size_t(n))) {
                status = fail("writing to the host");
                break;
            }
        }
        if (mayTake && (fds[hostIndex].revents & POLLIN)) {
            const double at = monotonicSeconds();
            // Room is worked out again at the moment of reading, and at least 1 character is
            // taken; lineFree then moves on by n characters' time.
            const long take = long(std::floor((at + lead - std::max(lineFree, at)) / CharacterSeconds + 1e-9));
            const ssize_t n = ::read(master, buffer, size_t(std::clamp<long>(take, 1, long(sizeof buffer))));
            if (n > 0) {
                lineFree = std::max(lineFree, at) + double(n) * CharacterSeconds;
                if (!writeAll(device, buffer, size_t(n))) {
                    status = fail("writing to the device");
                    break;
                }
            }
        }
    }
    ::unlink(options.Link.c_str());
    return status;
}

} // namespace Line
