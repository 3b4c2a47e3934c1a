#include "base/Errors.h"

#include <cstring>

namespace {

// The text of kind with %1, %2 ... replaced by the values in one pass: a value is never searched for placeholders.
QString compose(int language, Languages::Message kind, const QStringList& values)
{
    const QString pattern = Languages::MessageText(language, kind);
    QString text;
    text.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) == u'%' && i + 1 < pattern.size() && pattern.at(i + 1).isDigit()) {
            const int n = pattern.at(i + 1).digitValue();
            if (n >= 1 && n <= values.size()) {
                text += values.at(n - 1);
                ++i;
                continue;
            }
        }
        text += pattern.at(i);
    }
    return text;
}

} // namespace

Exception::Exception(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}

Exception::Exception(Languages::Message kind, const QStringList& values)
    : std::runtime_error(compose(Languages::English, kind, values).toStdString()),
      m_message(compose(Languages::English, kind, values)), m_composed(true), m_kind(kind), m_values(values)
{
}

QString Exception::MessageIn(int language) const
{
    return m_composed ? compose(language, m_kind, m_values) : m_message;
}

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
