/*
 * Turns a byte count into a percentage text with two decimals and the given decimal point. Update
 * rebuilds the text only when the rounded hundredths change, so a caller shows it again only then.
 */
#include "upload/PercentText.h"

TPercentText::TPercentText(QChar decimalPoint) : m_point(decimalPoint) {}

qint64 TPercentText::hundredths(qint64 sent, qint64 size)
{
    // A size of 0 or less gives 0. For sent 1 of size 3, (20000 + 3) / 6 = 3333, shown as 33.33%.
    if (size <= 0)
        return 0;
    // round(sent / size * 10000), half up, without floating point.
    return (sent * 20000 + size) / (2 * size);
}

QString TPercentText::formatHundredths(qint64 value, QChar decimalPoint)
{
    QString text = QString::number(value / 100);
    // Writing the two fraction digits separately keeps the leading zero, so 5 becomes 0.05% rather
    // than 0.5%.
    const int fraction = int(value % 100);
    text += decimalPoint;
    text += QChar(u'0' + fraction / 10);
    text += QChar(u'0' + fraction % 10);
    text += QLatin1Char('%');
    return text;
}

QString TPercentText::Format(qint64 sent, qint64 size, QChar decimalPoint)
{
    return formatHundredths(hundredths(sent, size), decimalPoint);
}

bool TPercentText::Update(qint64 sent, qint64 size)
{
    const qint64 key = hundredths(sent, size);
    if (key == m_key)
        return false;
    m_key = key;
    m_text = formatHundredths(key, m_point);
    return true;
}
