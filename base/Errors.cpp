#include "base/Errors.h"

#include <cstring>

Exception::Exception(const QString& message) : Exception(TText::Plain(message)) {}

Exception::Exception(const TText& text)
    : std::runtime_error(text.In(Languages::English).toStdString()), m_text(text),
      m_message(text.In(Languages::English))
{}

Exception::Exception(Languages::Message kind, const QStringList& values) : Exception(TText::Of(kind, values)) {}

EFOpenError::EFOpenError(const QString& path, const QString& cause)
    : Exception(TText::Of(Languages::Message::CannotOpenFile, QStringList{path, cause}))
{}

EFCreateError::EFCreateError(const QString& path, const QString& cause)
    : Exception(TText::Of(Languages::Message::CannotCreateFile, QStringList{path, cause}))
{}

QString systemErrorText(int errnoValue)
{
    return QString::fromLocal8Bit(std::strerror(errnoValue));
}
