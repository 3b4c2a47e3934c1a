#pragma once

#include "base/Text.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

// The failures the program reports to the user. Every one carries a finished, human-readable message;
// an exception that leaves an event handler is shown with that message in a message box. A message the program
// composes itself is kept as its kind and values, so that it is shown in the language in force; a message made
// of the system's own words only is the same in both.
class Exception : public std::runtime_error
{
public:
    explicit Exception(const QString& message);
    explicit Exception(const TText& text);
    Exception(Languages::Message kind, const QStringList& values);
    // The message in English.
    const QString& Message() const { return m_message; }
    // The message in the language of this state (0 Hungarian, 1 English).
    QString MessageIn(int language) const { return m_text.In(language); }
    const TText& Text() const { return m_text; }

private:
    Exception(const TText& text, const QString& english);

    TText m_text;
    QString m_message;
};

// Raised by the serial-port layer.
class EComPort : public Exception
{
public:
    using Exception::Exception;
};

// Raised by the serial-port layer when an operation on an open or opening port fails.
class EComPortExt : public EComPort
{
public:
    using EComPort::EComPort;
};

// "Cannot open file "<path>". <cause>"
class EFOpenError : public Exception
{
public:
    EFOpenError(const QString& path, const QString& cause);
    EFOpenError(const QString& path, const TText& cause);
};

// "Cannot create file "<path>". <cause>"
class EFCreateError : public Exception
{
public:
    EFCreateError(const QString& path, const QString& cause);
    EFCreateError(const QString& path, const TText& cause);
};

// Any other file or stream failure (a short read or write), with its own message.
class EFileError : public Exception
{
public:
    using Exception::Exception;
};

// The system's description of an errno value, as the file errors print it ("No such file or directory").
QString systemErrorText(int errnoValue);
