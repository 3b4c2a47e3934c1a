// tonalix-emulator: the Tonalix sound-playback device on a pseudo-terminal. See README.md and --help.
#include "emulator/Emulator.h"
#include "emulator/Options.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <limits.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The signal handler writes a byte to the write end; the read end goes to the emulator, which sees
// a signal as readable data.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // The interrupted code may be reading errno, so the write's errno must not leak into it.
    const int saved = errno;
    const char byte = 1;
    // The pipe is non-blocking: when it is full the byte is dropped instead of blocking the
    // handler.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

std::string executableFolder()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    const std::string exe(path, static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    // "/opt/t/emu" gives "/opt/t"; "/emu" gives "/".
    return slash == std::string::npos || slash == 0 ? "/" : exe.substr(0, slash);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string program = argc > 0 ? argv[0] : "tonalix-emulator";
    TEmulatorOptions options;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const std::string error = ParseEmulatorOptions(args, options); !error.empty()) {
        std::cerr << "tonalix-emulator: " << error << "\n(run " << program << " --help for the options)\n";
        // Exit code 2 for bad options, 1 for a failure at start-up.
        return 2;
    }
    if (options.Help) {
        std::cout << EmulatorUsage(program);
        return 0;
    }
    if (options.PortsDir.empty()) {
        const char* fromEnvironment = std::getenv("RAVELON_PORTS_DIR");
        // Order: the option, then a non-empty RAVELON_PORTS_DIR, then "ports" beside the
        // executable.
        options.PortsDir = fromEnvironment && *fromEnvironment ? fromEnvironment : executableFolder() + "/ports";
    }

    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::cerr << "tonalix-emulator: cannot create a pipe\n";
        return 1;
    }
    struct sigaction action
    {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
    // A write to a closed peer then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    TEmulator emulator(options, signalPipe[0]);
    return emulator.run();
}
