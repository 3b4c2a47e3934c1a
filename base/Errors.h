#pragma once

#include <QString>

#include <stdexcept>

// The failures the program reports to the user. Every one carries a finished, human-readable message;
// an exception that leaves an event handler is shown with that message in a message box.
class Exception : public std::runtime_error
{
public:
    explicit Exception(const QString& message);
    const QString& Message() const { return m_message; }

private:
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
};

// "Cannot create file "<path>". <cause>"
class EFCreateError : public Exception
{
public:
    EFCreateError(const QString& path, const QString& cause);
};

// Any other file or stream failure (a short read or write), with its own message.
class EFileError : public Exception
{
public:
    using Exception::Exception;
};

// The system's description of an errno value, as the file errors print it ("No such file or directory").
QString systemErrorText(int errnoValue);
