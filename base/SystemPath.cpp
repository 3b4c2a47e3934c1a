/*
 * Converts between the system's path bytes and QString so that every byte survives. Well-formed
 * UTF-8 decodes to its code points, and each byte that starts no valid sequence becomes one lone
 * surrogate in U+DC80..U+DCFF. Bytes reverses this by turning those surrogates back into their
 * bytes and UTF-8-encoding everything else, so FromBytes followed by Bytes returns the input
 * unchanged. Readable uses the same escape range only for display: passed to Bytes, its output
 * gives the four characters \xNN rather than the byte.
 */
#include "base/SystemPath.h"

namespace SystemPath {

namespace {

// Adding a byte 0x80..0xFF to it gives the escape. Bytes below 0x80 are valid UTF-8 on their own,
// so U+DC00..U+DC7F never appear as escapes.
constexpr char16_t EscapeBase = 0xDC00; // U+DC80 .. U+DCFF stand for the bytes 0x80 .. 0xFF

// The length of the well-formed UTF-8 sequence at data[i] (shortest form, no surrogate, at most U+10FFFF) and its
// code point; 0 when the bytes there are no such sequence.
int sequenceAt(const unsigned char* data, qsizetype size, qsizetype i, char32_t& point)
{
    const unsigned char lead = data[i];
    int length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4 only code
    // points past U+10FFFF, so they fall to the else branch and get escaped.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the data is not decoded; its lead byte is escaped and the
    // bytes after it are examined on their own.
    if (i + length > size)
        return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char c = data[i + k];
        if ((c & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (c & 0x3F);
    }
    // min rejects overlong forms: E0 80 80 would decode to 0 with a three-byte length. Surrogates
    // are refused so that a decoded character can never be taken for an escape.
    if (point < min || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString FromBytes(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    QString text;
    // Each sequence yields no more UTF-16 units than it has bytes (four bytes give a surrogate
    // pair), so size is an upper bound.
    text.reserve(size);
    for (qsizetype i = 0; i < size;) {
        char32_t point = 0;
        const int length = sequenceAt(data, size, i, point);
        // Example: "caf\xE9" gives c, a, f, and then E9, a three-byte lead with nothing after it,
        // so it becomes U+DCE9.
        if (length == 0) {
            text.append(QChar(char16_t(EscapeBase + data[i])));
            ++i;
            continue;
        }
        if (point >= 0x10000) {
            text.append(QChar(QChar::highSurrogate(point)));
            text.append(QChar(QChar::lowSurrogate(point)));
        } else {
            text.append(QChar(char16_t(point)));
        }
        i += length;
    }
    return text;
}

QByteArray Bytes(const QString& path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    const qsizetype size = path.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = path.at(i).unicode();
        char32_t point = unit;
        // A well-formed pair is one code point and goes out as four bytes. Any other unit in
        // U+DC80..U+DCFF turns back into a single byte before the generic surrogate case.
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(path.at(i + 1).unicode())) {
            point = QChar::surrogateToUcs4(unit, path.at(i + 1).unicode());
            ++i;
        } else if (unit >= EscapeBase + 0x80 && unit <= EscapeBase + 0xFF) {
            bytes.append(char(unit - EscapeBase));
            continue;
        } else if (QChar::isSurrogate(unit)) {
            point = 0xFFFD; // a lone surrogate that stands for no byte
        }
        // Encodes by range: below 0x80 one byte, below 0x800 two, below 0x10000 three, otherwise
        // four; for example, U+00E9 becomes C3 A9.
        if (point < 0x80) {
            bytes.append(char(point));
        } else if (point < 0x800) {
            bytes.append(char(0xC0 | (point >> 6)));
            bytes.append(char(0x80 | (point & 0x3F)));
        } else if (point < 0x10000) {
            bytes.append(char(0xE0 | (point >> 12)));
            bytes.append(char(0x80 | ((point >> 6) & 0x3F)));
            bytes.append(char(0x80 | (point & 0x3F)));
        } else {
            bytes.append(char(0xF0 | (point >> 18)));
            bytes.append(char(0x80 | ((point >> 12) & 0x3F)));
            bytes.append(char(0x80 | ((point >> 6) & 0x3F)));
            bytes.append(char(0x80 | (point & 0x3F)));
        }
    }
    return bytes;
}

QString Readable(const QString& path)
{
    QString text;
    text.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(unit) && i + 1 < path.size() && path.at(i + 1).isLowSurrogate();
        if (pair) {
            text.append(path.at(i));
            text.append(path.at(++i));
        } else if (unit >= EscapeBase + 0x80 && unit <= EscapeBase + 0xFF) {
            // An escape such as U+DCE9 is shown as the four characters \xE9. The hex is upper case
            // and always two digits, because the byte is 0x80..0xFF.
            text += QStringLiteral("\\x") + QString::number(unit - EscapeBase, 16).toUpper();
        } else if (QChar::isSurrogate(unit)) {
            text.append(QChar(QChar::ReplacementCharacter));
        } else {
            text.append(path.at(i));
        }
    }
    return text;
}

} // namespace SystemPath
