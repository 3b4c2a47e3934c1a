#include "base/Text.h"

#include <QLocale>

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

TText TText::Number(double value)
{
    TText text;
    TPart part;
    part.IsNumber = true;
    part.Number = value;
    text.m_parts.push_back(std::move(part));
    return text;
}

TText& TText::Then(const TText& paragraph)
{
    m_parts.insert(m_parts.end(), paragraph.m_parts.begin(), paragraph.m_parts.end());
    return *this;
}

QString TText::In(int language) const
{
    QStringList paragraphs;
    for (const TPart& part : m_parts) {
        if (part.IsNumber) {
            QString number = QString::number(part.Number, 'f', QLocale::FloatingPointShortest);
            if (language == Languages::Hungarian)
                number.replace(u'.', u',');
            paragraphs << number;
            continue;
        }
        if (part.Plain) {
            paragraphs << part.Words;
            continue;
        }
        // %1, %2 ... replaced in one pass: a value is never searched for placeholders.
        const QString pattern = Languages::MessageText(language, part.Kind);
        QString words;
        words.reserve(pattern.size());
        for (qsizetype i = 0; i < pattern.size(); ++i) {
            if (pattern.at(i) == u'%' && i + 1 < pattern.size() && pattern.at(i + 1).isDigit()) {
                const int n = pattern.at(i + 1).digitValue();
                if (n >= 1 && n <= int(part.Values.size())) {
                    words += part.Values.at(size_t(n - 1)).In(language);
                    ++i;
                    continue;
                }
            }
            words += pattern.at(i);
        }
        paragraphs << words;
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}
