#pragma once

#include "base/Languages.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The pattern with %1, %2 ... replaced by value(0), value(1) ... for the first count of them, in one pass: a value
// is never searched for placeholders, and a placeholder without a value stays as it is.
QString FillPlaceholders(const QString& pattern, qsizetype count, const std::function<QString(qsizetype)>& value);

// A text the program composes for the user, kept as what it says (a kind of message and its values) rather than as
// words, so that it is put into words in the language in force when it is shown. Values may be texts themselves;
// the system's own words (a cause from strerror, a path) are plain and the same in every language. Paragraphs are
// joined by a blank line.
class TText
{
public:
    TText() = default;
    // A message of the program, with %1, %2 ... taken by the values.
    static TText Of(Languages::Message kind, std::vector<TText> values = {});
    static TText Of(Languages::Message kind, const QStringList& values);
    // Words that are the same in every language.
    static TText Plain(const QString& words);
    // A number, with the language's decimal separator where it has decimals ("1,5" in Hungarian, "1.5" in
    // English); no separator of thousands. As many decimals as it needs, or the number given.
    static TText Number(double value, int decimals = -1);

    // This text, then another paragraph.
    TText& Then(const TText& paragraph);

    QString In(int language) const;
    bool IsEmpty() const { return m_parts.empty(); }

private:
    struct TPart
    {
        bool Plain = true;
        bool IsNumber = false;
        double Number = 0;
        int Decimals = -1;
        QString Words;
        Languages::Message Kind{};
        std::vector<TText> Values;
    };
    std::vector<TPart> m_parts;
};
