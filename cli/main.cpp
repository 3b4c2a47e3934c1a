/*
 * Starts the command-line program: sets up Qt's core application and returns CommandLine::Run's
 * result as the exit status.
 */
#include "base/Interrupt.h"
#include "base/SystemPath.h"
#include "cli/CommandLine.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    TInterrupt::IgnoreClosedOutput();
    return CommandLine::Run(SystemPath::ProgramArguments(argc, argv), TCliEnvironment::FromApplication());
}
