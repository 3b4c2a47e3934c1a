// ravelon-bench: the performance benchmarks of Ravelon Sound Uploader (see bench/README.md).
#include "app/Application.h"
#include "bench/Line.h"
#include "bench/Suite.h"

#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
    std::fprintf(stderr, "usage: ravelon-bench suite [--quick] [--only ROW,ROW...]   (rows 1, 2, 5, 6, 7, 8, 9)\n"
                         "       ravelon-bench line --link PATH --device PTY [--lead BYTES]\n"
                         "       ravelon-bench idle MS\n"
                         "       ravelon-bench memory-upload APPDIR PORTSDIR MEDIA\n");
    return 2;
}

int line(int argc, char** argv)
{
    Line::TOptions options;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--link")
            options.Link = argv[i + 1];
        else if (name == "--device")
            options.Device = argv[i + 1];
        else if (name == "--lead")
            options.LeadBytes = std::atoi(argv[i + 1]);
        else
            return usage();
    }
    if (options.Link.empty() || options.Device.empty() || options.LeadBytes < 1)
        return usage();
    return Line::Run(options);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string mode = argv[1];
    if (mode == "line")
        return line(argc, argv);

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
    return usage();
}
