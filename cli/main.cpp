#include "base/Interrupt.h"
#include "base/SystemPath.h"
#include "cli/CommandLine.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    TInterrupt::IgnoreClosedOutput();
    // The arguments as the system gave them: a file name that is not UTF-8 keeps every byte (Qt's own list would
    // turn them into U+FFFD).
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << SystemPath::FromBytes(QByteArray(argv[i]));
    return CommandLine::Run(arguments, TCliEnvironment::FromApplication());
}
