#pragma once

#include <QChar>
#include <QString>

// The share of a payload already sent, as lPercent shows it: fixed-point with exactly two decimals, the user's
// decimal separator, and "%" directly behind ("12.50%"). Rounding is exact (half up) on the true share, done in
// integers; the text is rebuilt only when its value changes, because it is asked for before every payload byte.
class TPercentText
{
public:
    explicit TPercentText(QChar decimalPoint);

    // The text for sent of size bytes; true when it differs from the previous call's.
    bool Update(qint64 sent, qint64 size);
    const QString& Text() const { return m_text; }

    static QString Format(qint64 sent, qint64 size, QChar decimalPoint);

private:
    static qint64 hundredths(qint64 sent, qint64 size);
    static QString formatHundredths(qint64 hundredths, QChar decimalPoint);

    QChar m_point;
    qint64 m_key = -1;
    QString m_text;
};
