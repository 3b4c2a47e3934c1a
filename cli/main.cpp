#include "cli/CommandLine.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return CommandLine::Run(QCoreApplication::arguments().mid(1), TCliEnvironment::FromApplication());
}
