#include "audio/WinCommandLine.h"

#include <algorithm>

namespace WinCommandLine {

QString QuoteArgument(const QString& argument)
{
    // An argument without blanks or quotes stands as it is; backslashes mean something only before a quote.
    static const QString special = QStringLiteral(" \t\n\v\"");
    if (!argument.isEmpty() &&
        std::none_of(argument.begin(), argument.end(), [](QChar c) { return special.contains(c); }))
        return argument;
    QString quoted = QStringLiteral("\"");
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // Backslashes before a quote are doubled, and the quote itself is escaped.
            quoted += QString(backslashes * 2 + 1, u'\\');
            quoted += u'"';
        } else {
            quoted += QString(backslashes, u'\\');
            quoted += c;
        }
        backslashes = 0;
    }
    // Backslashes before the closing quote are doubled, so that it stays a closing quote.
    quoted += QString(backslashes * 2, u'\\');
    quoted += u'"';
    return quoted;
}

QString Build(const QString& program, const QStringList& arguments)
{
    // The program's name is read up to the closing quote, without escapes.
    QString line = u'"' + QString(program).replace(u'/', u'\\') + u'"';
    for (const QString& argument : arguments)
        line += u' ' + QuoteArgument(argument);
    return line;
}

} // namespace WinCommandLine
