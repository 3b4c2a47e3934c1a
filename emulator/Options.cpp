/*
 * Checks the emulator's command line, fills TEmulatorOptions and supplies the help text.
 * ParseEmulatorOptions walks the arguments once and splits "--name=value". It handles the two
 * flags, then takes each other option's value inline or from the next argument and converts it
 * through the count and bytes helpers with their limits. It stops at the first error and returns
 * its text. Checks that tie two options together run after the loop, so the order of options on
 * the command line does not matter.
 */
#include "emulator/Options.h"

namespace {

// Delays above a day are surely a typing error.
constexpr std::uint64_t MaxDelayMs = 24ull * 60 * 60 * 1000;
// Ten times a 921600-baud line.
constexpr std::uint64_t MaxPace = 1000000;

} // namespace

// Also refuses an embedded NUL, which would cut the name short once it is handed to the system as
// a C string.
bool IsValidPortName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string ParseEmulatorOptions(const std::vector<std::string>& args, TEmulatorOptions& options)
{
    bool noiseEveryGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Only arguments that begin with "--" are split, at the first '=': "--pace=11520" becomes
        // the name "--pace" and the value "11520", while "-h" is compared whole.
        if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (name == "--help" || name == "-h") {
            // Help only sets a flag and parsing goes on, so a bad option later in the list still
            // returns its error.
            options.Help = true;
            continue;
        }
        if (name == "--control") {
            if (inlineValue)
                return "--control takes no value";
            options.Control = true;
            continue;
        }

        // Every option not handled above needs a value, and any name outside this list ends
        // parsing with an error.
        static const char* const valued[] = {
            "--port",         "--ports-dir",   "--rx-log",      "--events",    "--save-dir",
            "--probe-reply",  "--probe-delay", "--ack",         "--ack-delay", "--stop-reading-after",
            "--vanish-after", "--noise",       "--noise-every", "--pace",      "--noise-after"};
        bool known = false;
        for (const char* v : valued)
            known = known || name == v;
        if (!known)
            return "unknown option \"" + name + "\" (see --help)";

        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return "missing value after " + name;
        }

        // Both helpers read the current name and value by reference and report failure as a
        // message, leaving the target unchanged on error. For example, "--probe-delay 90000000" is
        // above MaxDelayMs, 86400000, and is refused.
        auto count = [&](std::uint64_t& target, std::uint64_t max) -> std::string {
            const std::optional<std::uint64_t> n = ParseCount(value);
            if (!n || *n > max)
                return name + " expects a whole number up to " + std::to_string(max) + ", not \"" + value + "\"";
            target = *n;
            return {};
        };
        auto bytes = [&](TBytes& target, bool allowNone) -> std::string {
            const std::optional<TBytes> b = ParseHexBytes(value, allowNone);
            if (!b)
                return name + " expects hexadecimal bytes such as \"37\" or \"31 37\"" +
                       (allowNone ? std::string(" or \"none\"") : std::string()) + ", not \"" + value + "\"";
            target = *b;
            return {};
        };

        std::string error;
        // Of the path options, only --port is checked for its form and --ports-dir for emptiness;
        // the others are stored as given and checked for emptiness after the chain.
        if (name == "--port") {
            if (!IsValidPortName(value))
                return "--port expects a plain name such as COM7, not \"" + value + "\"";
            options.Port = value;
        } else if (name == "--ports-dir") {
            if (value.empty())
                return "--ports-dir expects a folder";
            options.PortsDir = value;
        } else if (name == "--rx-log") {
            options.RxLog = value;
        } else if (name == "--events") {
            options.Events = value;
        } else if (name == "--save-dir") {
            options.SaveDir = value;
        } else if (name == "--probe-reply") {
            // The probe reply and the ack may be "none", which gives an empty answer; --noise
            // below passes false, so its bytes may not be empty.
            error = bytes(options.ProbeReply, true);
        } else if (name == "--probe-delay") {
            error = count(options.ProbeDelayMs, MaxDelayMs);
        } else if (name == "--ack") {
            error = bytes(options.Ack, true);
        } else if (name == "--ack-delay") {
            error = count(options.AckDelayMs, MaxDelayMs);
        } else if (name == "--pace") {
            error = count(options.PaceBytesPerSecond, MaxPace);
            // ParseCount accepts 0, but 0 is the field's unpaced default, so a pace given on the
            // command line must be at least 1.
            if (error.empty() && options.PaceBytesPerSecond == 0)
                error = "--pace expects bytes per second from 1 up to " + std::to_string(MaxPace) + ", not \"0\"";
        } else if (name == "--stop-reading-after") {
            std::uint64_t n = 0;
            error = count(n, UINT64_MAX);
            // Storing into the optional marks the limit as given even when it is 0, which keeps it
            // apart from the unset default.
            options.StopReadingAfter = n;
        } else if (name == "--vanish-after") {
            std::uint64_t n = 0;
            error = count(n, UINT64_MAX);
            options.VanishAfter = n;
        } else if (name == "--noise") {
            error = bytes(options.Noise, false);
        } else if (name == "--noise-every") {
            error = count(options.NoiseEveryMs, MaxDelayMs);
            // Recorded on its own because NoiseEveryMs stays 0 both when the option is absent and
            // when it is given as 0.
            noiseEveryGiven = true;
        } else if (name == "--noise-after") {
            error = count(options.NoiseAfter, UINT64_MAX);
        }
        if (!error.empty())
            return error;
        // Only the three path options are checked here: "--rx-log=" passes the branch above with
        // an empty value and is refused at this point.
        if ((name == "--rx-log" || name == "--events" || name == "--save-dir") && value.empty())
            return name + " expects a file or folder name";
    }
    // Noise with no period, or with "--noise-every 0", is refused here; a period given without
    // bytes is refused by the next check, whatever its value.
    if (!options.Noise.empty() && options.NoiseEveryMs == 0)
        return "--noise needs --noise-every with a period of at least 1 ms";
    if (noiseEveryGiven && options.Noise.empty())
        return "--noise-every needs --noise with the bytes to send";
    return {};
}

std::string EmulatorUsage(const std::string& program)
{
    // The program name is inserted twice, in the usage line and in the example; the raw strings
    // keep quotes and line breaks exactly as written.
    return "Usage: " + program + R"( [options]
Plays the Tonalix sound-playback device on a pseudo-terminal, so that Ravelon Sound Uploader can find it
and upload to it without the device. The pseudo-terminal is linked as <ports folder>/<port name>.

  --port NAME             name of the link in the ports folder (default COM1)
  --ports-dir DIR         the ports folder (default: $RAVELON_PORTS_DIR, else "ports" beside this program);
                          created if missing; the link is removed when the emulator ends
  --rx-log FILE           write every byte received from the host to FILE, raw, as it arrives
  --events FILE           write the event lines to FILE (default: standard output)
  --save-dir DIR          save the clips of the latest upload as DIR/clip_<n>.wav (n from 1 in each upload;
                          an erase command removes the files the emulator saved for the previous upload)
  --probe-reply HEX|none  answer to each probe (default 37)
  --probe-delay MS        wait this long before answering a probe (default 0)
  --ack HEX|none          answer to the erase command (default 41)
  --ack-delay MS          wait this long before answering the erase command (default 0; a real erase takes
                          a while, e.g. 500)
  --pace BYTES_PER_S      read the host's bytes no faster than this, in small bites (at most 64 bytes, at
                          most 10 ms of the line), as a bridge to a real line does (socat, ser2net): the
                          host's writes then wait in the pseudo-terminal's queue as on a real serial port;
                          11520 is a 115200-baud line (default: read as fast as the host writes)
  --stop-reading-after N  stop reading after N received bytes: the host's writes then block
  --vanish-after N        after N received bytes close the pseudo-terminal and remove the link, like an
                          unplugged cable, and end
  --noise HEX             send these bytes to the host every --noise-every milliseconds
  --noise-every MS
  --noise-after N         start the noise once N bytes have been received (default 0: from the start)
  --control               read commands from standard input, one per line, each acknowledged by the event
                          line "control <command>" (or "control-error <command>: <reason>"):
                            vanish, stop-reading, resume-reading, send HEX, ack HEX|none,
                            probe-reply HEX|none, ack-delay MS, probe-delay MS, quit
                          the end of standard input ends the emulator
  --help                  show this text

HEX is bytes in hexadecimal pairs: "37", "31 37", "3137". Options also take the form --name=value.

Event lines (times in seconds on the virtual line: every byte takes at least 1/11520 s, as at 115200 baud,
and with --pace at least 1/BYTES_PER_S):
  ready <pseudo-terminal> <port name>
  probe t=T
  erase t=T
  clip N start t=T
  clip N end bytes=B t_first=T t_last=T rate=R   (t_first: the data command, t_last: its closing zero byte,
                                                  R: characters per second over that span)
  upload-end clips=N bytes=B t=T
  unexpected 0xXX state=S t=T                     (S: idle, erased, clip, after-clip)
  sent probe-reply|ack|noise|control HEX
  stopped-reading after=N
  saved FILE
  save-error FILE: REASON
  vanished after=N

Ends on SIGINT or SIGTERM, on "quit", after vanishing, or at the end of standard input with --control.
Example:
  )" + program +
           R"( --port COM7 --ack-delay 500 --pace 11520 --save-dir /tmp/clips
)";
}
