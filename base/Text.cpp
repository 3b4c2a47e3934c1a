/*
 * Holds user-facing texts as lists of parts that become words only when In is called with a
 * language. A message part fills its pattern's placeholders through FillPlaceholders, and In
 * renders each value recursively in the same language. Plain parts are copied, and number parts
 * are formatted directly. Every part becomes one paragraph of the result.
 */
#include "base/Text.h"

#include <QLocale>

QString FillPlaceholders(const QString& pattern, qsizetype count, const std::function<QString(qsizetype)>& value)
{
    QString words;
    words.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // Only one digit is read: with two values, "%12" gives value(0) followed by "2". "%0" and
        // any digit above count are copied unchanged.
        if (pattern.at(i) == u'%' && i + 1 < pattern.size() && pattern.at(i + 1).isDigit()) {
            const int n = pattern.at(i + 1).digitValue();
            if (n >= 1 && n <= count) {
                words += value(n - 1);
                ++i;
                continue;
            }
        }
        words += pattern.at(i);
    }
    return words;
}

TText TText::Of(Languages::Message kind, std::vector<TText> values)
{
    TText text;
    TPart part;
    part.Plain = false;
    part.Kind = kind;
    part.Values = std::move(values);
    text.m_parts.push_back(std::move(part));
    return text;
}

// Each string becomes a Plain value, so it appears unchanged in every language.
TText TText::Of(Languages::Message kind, const QStringList& values)
{
    std::vector<TText> plain;
    for (const QString& value : values)
        plain.push_back(Plain(value));
    return Of(kind, std::move(plain));
}

TText TText::Plain(const QString& words)
{
    TText text;
    TPart part;
    part.Words = words;
    text.m_parts.push_back(std::move(part));
    return text;
}

TText TText::Number(double value, int decimals)
{
    TText text;
    TPart part;
    part.IsNumber = true;
    part.Number = value;
    part.Decimals = decimals;
    text.m_parts.push_back(std::move(part));
    return text;
}

TText& TText::Then(const TText& paragraph)
{
    // Appends the other text's parts one by one, not as a single part, so In separates each of
    // them by a blank line like this text's own parts.
    m_parts.insert(m_parts.end(), paragraph.m_parts.begin(), paragraph.m_parts.end());
    return *this;
}

QString TText::In(int language) const
{
    QStringList paragraphs;
    for (const TPart& part : m_parts) {
        if (part.IsNumber) {
            // A negative Decimals asks for the shortest form that reads back to the same double,
            // so 1.5 gives "1.5", while Decimals 2 gives "1.50".
            QString number =
                QString::number(part.Number, 'f', part.Decimals < 0 ? QLocale::FloatingPointShortest : part.Decimals);
            // Hungarian only swaps the point for a comma; the 'f' format adds no thousands
            // separators.
            if (language == Languages::Hungarian)
                number.replace(u'.', u',');
            paragraphs << number;
            continue;
        }
        if (part.Plain) {
            paragraphs << part.Words;
            continue;
        }
        // A value made of several parts puts its blank-line-joined paragraphs into the
        // placeholder.
        paragraphs << FillPlaceholders(Languages::MessageText(language, part.Kind), qsizetype(part.Values.size()),
                                       [&](qsizetype i) { return part.Values.at(size_t(i)).In(language); });
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}
