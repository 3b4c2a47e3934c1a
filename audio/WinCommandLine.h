#pragma once

#include <QString>
#include <QStringList>

// Windows hands a program one command line, which the program splits into its arguments by the rules of
// CommandLineToArgvW (and of the C runtime). These make the line from which each argument comes back exactly as
// given, whatever it holds: spaces, quotes, backslashes before a quote or at the end, and the characters that mean
// something to a shell (%, ^, &, |, <, >), which pass as they are since no shell reads the line.
namespace WinCommandLine {

// One argument as it stands in a command line.
QString QuoteArgument(const QString& argument);

// The program's path (always quoted; a Windows path holds no quote) and the quoted arguments, separated by spaces.
QString Build(const QString& program, const QStringList& arguments);

} // namespace WinCommandLine
