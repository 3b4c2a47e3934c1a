/*
 * Chains a Qt message handler that drops one XDG_RUNTIME_DIR warning and passes everything else
 * on.
 */
#include "app/MessageFilter.h"

#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler passOn = nullptr;

void filter(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
        return;
    passOn(type, context, message);
}

} // namespace

void InstallMessageFilter()
{
    // Installing only once keeps passOn from pointing back at filter itself.
    if (!passOn)
        passOn = qInstallMessageHandler(filter);
}
