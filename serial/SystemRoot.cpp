/*
 * Places absolute system paths under a root by plain prefixing: root "/tmp/r/" and "/proc" give
 * "/tmp/r/proc".
 */
#include "serial/SystemRoot.h"

#include <utility>

TSystemRoot::TSystemRoot(QString folder) : m_root(std::move(folder))
{
    while (m_root.endsWith(QLatin1Char('/')))
        m_root.chop(1);
}

QString TSystemRoot::Path(const QString& absolute) const
{
    return m_root + absolute;
}
