#include "base/Errors.h"

#include <cstring>

Exception::Exception(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}

EFOpenError::EFOpenError(const QString& path, const QString& cause)
    : Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(path, cause))
{
}

EFCreateError::EFCreateError(const QString& path, const QString& cause)
    : Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(path, cause))
{
}

QString systemErrorText(int errnoValue)
{
    return QString::fromLocal8Bit(std::strerror(errnoValue));
}
