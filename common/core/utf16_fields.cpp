/*
 * Writes and reads texts made of UTF-16LE fields. The writer gathers a file in one byte buffer:
 * field() and mark() return the writer, so calls chain in the order the file needs, and their
 * units go through put(). Reading runs the other way: decodeUnicodeText() turns bytes into text,
 * splitFields() cuts that text at the end marks, and leadingInt() takes a number out of a field.
 */
#include "common/core/utf16_fields.h"

#include <limits>

namespace k6 {

QByteArray utf16Bom()
{
    return QByteArray("\xFF\xFE", 2);
}

Utf16FieldWriter::Utf16FieldWriter(bool withBom)
{
    if (withBom)
        m_bytes = utf16Bom();
}

void Utf16FieldWriter::put(char16_t c)
{
    m_bytes.append(char(c & 0xFF));
    m_bytes.append(char(c >> 8));
}

Utf16FieldWriter& Utf16FieldWriter::field(QStringView text)
{
    // Goes by code unit, so both halves of a surrogate pair pass unchanged. A, U+0003, B comes out
    // as AB with one end mark after it.
    for (QChar c : text) {
        if (c.unicode() >= 0x20)
            put(c.unicode());
    }
    put(kFieldEnd);
    return *this;
}

Utf16FieldWriter& Utf16FieldWriter::field(int value)
{
    return field(QString::number(value));
}

Utf16FieldWriter& Utf16FieldWriter::mark(char16_t c)
{
    put(c);
    return *this;
}

QString decodeUnicodeText(QByteArrayView bytes, qsizetype maxUnits)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    QString text;
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        // A UTF-8 character never takes fewer bytes than its UTF-16 units.
        qsizetype take = n - 3;
        // Four bytes per wanted unit are enough for valid text, as a unit costs at most three.
        // With maxUnits 10 at most 40 bytes are decoded; a character split by this cut lies past
        // the cap and goes with the truncate below.
        if (maxUnits >= 0 && take > 4 * maxUnits)
            take = 4 * maxUnits;
        text = QString::fromUtf8(bytes.data() + 3, take);
    } else {
        const qsizetype start = (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) ? 2 : 0;
        // Seven bytes with a mark give (7 - 2) / 2 = 2 units, and the seventh byte is left out.
        qsizetype units = (n - start) / 2;
        if (maxUnits >= 0 && units > maxUnits)
            units = maxUnits;
        text.resize(units);
        QChar* out = text.data();
        for (qsizetype i = 0; i < units; ++i)
            out[i] = QChar(char16_t(b[start + 2 * i] | (b[start + 2 * i + 1] << 8)));
    }
    if (maxUnits >= 0 && text.size() > maxUnits)
        text.truncate(maxUnits);
    return text;
}

QStringList splitFields(QStringView text, int maxFields)
{
    QStringList fields;
    qsizetype begin = 0;
    for (qsizetype i = 0; i < text.size() && fields.size() < maxFields; ++i) {
        // Two end marks in a row give an empty field, so the later fields keep their positions.
        if (text[i] == QChar(kFieldEnd)) {
            fields.append(text.mid(begin, i - begin).toString());
            begin = i + 1;
        }
    }
    return fields;
}

int leadingInt(QStringView text)
{
    bool overflow = false;
    return leadingInt(text, &overflow);
}

int leadingInt(QStringView text, bool* overflow)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // One past the magnitude of the most negative int: what lies beyond is no int at all.
    constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 2;
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Clamping after each digit keeps value * 10 far inside 64 bits however long the digit run
        // is.
        if (value > limit)
            value = limit;
    }
    if (negative) {
        // The negative side reaches one further: -2147483648 is an int, while 2147483648 without
        // the sign overflows and gives 2147483647.
        if (value > -qint64(std::numeric_limits<int>::min())) {
            *overflow = true;
            return std::numeric_limits<int>::min();
        }
        return int(-value);
    }
    if (value > std::numeric_limits<int>::max())
        *overflow = true;
    return int(qMin<qint64>(value, std::numeric_limits<int>::max()));
}

} // namespace k6
