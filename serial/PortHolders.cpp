// What every platform shares about the programs that hold ports; what the system tells of them is
// PortHolders_<platform>.cpp.
#include "serial/PortHolders.h"

TText TPortHolder::Describe() const
{
    if (Pid > 0 && !Program.isEmpty())
        return TText::Of(Languages::Message::HolderProgramPid, QStringList{Program, QString::number(Pid)});
    if (Pid > 0)
        return TText::Of(Languages::Message::HolderPid, QStringList{QString::number(Pid)});
    if (!Program.isEmpty())
        return TText::Plain(Program);
    return {};
}
