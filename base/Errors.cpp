/*
 * Builds the exception messages. Every constructor ends in the private one, which keeps the TText
 * for later rendering in either language and fixes its English rendering twice over: as Message()
 * and as the std::runtime_error what() string. The file errors are built from the CannotOpenFile
 * or CannotCreateFile kind, with the path as the first value and the cause as the second.
 */
#include "base/Errors.h"

#include <cstring>

Exception::Exception(const QString& message) : Exception(TText::Plain(message)) {}

// The English text is rendered once, here at construction, so Message() and what() do not follow a
// later language change; only MessageIn renders anew.
Exception::Exception(const TText& text) : Exception(text, text.In(Languages::English)) {}

Exception::Exception(const TText& text, const QString& english)
    : std::runtime_error(english.toStdString()), m_text(text), m_message(english)
{}

Exception::Exception(Languages::Message kind, const QStringList& values) : Exception(TText::Of(kind, values)) {}

EFOpenError::EFOpenError(const QString& path, const QString& cause)
    : Exception(TText::Of(Languages::Message::CannotOpenFile, QStringList{path, cause}))
{}

EFCreateError::EFCreateError(const QString& path, const QString& cause)
    : Exception(TText::Of(Languages::Message::CannotCreateFile, QStringList{path, cause}))
{}

// The path is wrapped with TText::Plain, as a bare message is in the first constructor, while the
// cause keeps its own TText.
EFOpenError::EFOpenError(const QString& path, const TText& cause)
    : Exception(TText::Of(Languages::Message::CannotOpenFile, {TText::Plain(path), cause}))
{}

EFCreateError::EFCreateError(const QString& path, const TText& cause)
    : Exception(TText::Of(Languages::Message::CannotCreateFile, {TText::Plain(path), cause}))
{}

QString systemErrorText(int errnoValue)
{
    // strerror gives the text of the C library's current locale, which is converted from the local
    // 8-bit encoding.
    return QString::fromLocal8Bit(std::strerror(errnoValue));
}
