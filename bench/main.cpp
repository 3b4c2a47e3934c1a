// ravelon-bench: the performance benchmarks of Ravelon Sound Uploader (see bench/README.md).
#include "app/Application.h"
#include "bench/SoundTable.h"
#include "bench/Suite.h"

#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

QtMessageHandler defaultHandler = nullptr;

// The offscreen platform's remarks about window hints and the runtime folder say nothing about the figures.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("propagateSizeHints")) ||
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
        return;
    defaultHandler(type, context, message);
}

int usage()
{
    std::fprintf(stderr, "usage: ravelon-bench suite [--quick] [--only ROW,ROW...]   (rows 1 to 14)\n"
                         "       ravelon-bench idle MS\n"
                         "       ravelon-bench jitter FILE\n"
                         "       ravelon-bench memory-upload ROOT PORTSDIR MEDIA\n"
                         "       ravelon-bench sound   (how \"Even out the volume\" was chosen: its table)\n");
    return 2;
}

// The machine's own timer jitter: sleeps 10 ms at a time until standard input ends, and writes every wake-up
// that came more than 0.5 ms late to file as "<CLOCK_MONOTONIC ns> <lateness ns>" lines.
int jitter(int argc, char** argv)
{
    if (argc != 3)
        return usage();
    std::FILE* out = std::fopen(argv[2], "w");
    if (!out)
        return 1;
    const auto now = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
    };
    for (;;) {
        const long long start = now();
        pollfd input = {0, POLLIN, 0};
        if (::poll(&input, 1, 10) > 0) {
            char drop[64];
            if (::read(0, drop, sizeof drop) <= 0)
                break;
            continue;
        }
        const long long end = now();
        const long long late = end - start - 10000000LL;
        if (late > 500000) {
            std::fprintf(out, "%lld %lld\n", end, late);
            std::fflush(out);
        }
    }
    std::fclose(out);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string mode = argv[1];
    if (mode == "jitter")
        return jitter(argc, argv);

    // The window runs on Qt's offscreen platform unless told otherwise, and never touches the machine's own
    // serial ports.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("RAVELON_SYSTEM_PORTS", "0");
    defaultHandler = qInstallMessageHandler(quietHandler);
    TApplication application(argc, argv);
    TApplication::Initialize();
    QStringList arguments = QCoreApplication::arguments().mid(2);
    if (mode == "suite") {
        bool quick = false;
        QStringList only;
        for (int i = 0; i < arguments.size(); ++i) {
            if (arguments[i] == QLatin1String("--quick"))
                quick = true;
            else if (arguments[i] == QLatin1String("--only") && i + 1 < arguments.size())
                only = arguments[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
            else
                return usage();
        }
        return Suite::Run(quick, only);
    }
    if (mode == "idle")
        return Suite::Idle(arguments);
    if (mode == "memory-upload")
        return Suite::MemoryUpload(arguments);
    if (mode == "sound")
        return SoundTable::Run();
    return usage();
}
