#include "cli/Visible.h"

#include "base/SystemPath.h"

namespace Visible {

QString Text(const QString& text, bool keepLineBreaks)
{
    const QString readable = SystemPath::Readable(text);
    QString shown;
    shown.reserve(readable.size());
    for (const QChar c : readable) {
        const char16_t u = c.unicode();
        // C0 controls, DEL and the C1 controls (U+0080 to U+009F, which some terminals take as escape sequences).
        const bool control = u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F);
        if (control && !(keepLineBreaks && u == u'\n'))
            shown += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

} // namespace Visible
