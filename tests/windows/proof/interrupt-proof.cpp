// The command line's interrupt under wine: the first Ctrl-C reaches the event loop as Interrupted; the console
// gets lines in UTF-8 or UTF-16 as it takes them.
#include "base/Interrupt.h"
#include "cli/Console.h"
#include "proof.h"

#include <QCoreApplication>
#include <QTimer>

#include <windows.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Ctrl-C is sent by whoever started this program once it says READY (under wine: SIGINT, which wine hands to
    // the console's handlers as CTRL_C_EVENT).
    TInterrupt interrupt;
    bool seen = false;
    QObject::connect(&interrupt, &TInterrupt::Interrupted, &app, [&] {
        seen = true;
        app.quit();
    });
    QTimer::singleShot(0, [] {
        std::printf("READY\n");
        std::fflush(stdout);
    });
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    app.exec();
    check(seen && interrupt.Happened(), "Ctrl-C reaches the event loop once");
    TConsole console(TConsole::OutputIsTerminal());
    console.Line(QStringLiteral("Kész! ő ű"));
    console.Error(QStringLiteral("hiba: ő"));
    std::printf("%d failed\n", failures);
    return failures;
}
