#pragma once
// The programs' own small files (customer, latest work, station selection, task files) are
// UTF-16LE text with a byte-order mark and no line breaks, each field ended by U+0003, with a
// few more control characters as section marks. This is their writer and a reader that takes
// any bytes at all.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace k6 {

inline constexpr char16_t kStationRecordStart = 0x0002; // opens a station record (task file)
inline constexpr char16_t kFieldEnd = 0x0003;
inline constexpr char16_t kStartSection = 0x0004; // opens the start time (task file)
inline constexpr char16_t kEndSection = 0x0005; // opens the end time (task file)

// FF FE.
QByteArray utf16Bom();

// Builds the bytes of such a file. Field texts lose their control characters (U+0000 to
// U+001F): a typed or pasted mark inside a name would otherwise split the field for every
// reader.
class Utf16FieldWriter {
public:
    // withBom: a file created or replaced starts with the mark; an appended part does not.
    explicit Utf16FieldWriter(bool withBom = true);

    Utf16FieldWriter& field(QStringView text); // "%s" + U+0003
    Utf16FieldWriter& field(int value); // "%d" + U+0003
    Utf16FieldWriter& mark(char16_t c); // one control character as it stands

    const QByteArray& bytes() const { return m_bytes; }

private:
    void put(char16_t c);
    QByteArray m_bytes;
};

// Decodes file bytes as a Unicode text-mode read does: a UTF-16LE mark (FF FE) or none means
// UTF-16LE, a UTF-8 mark (EF BB BF) UTF-8. An odd last byte is no character. maxUnits >= 0
// caps the number of UTF-16 units returned. Any bytes are safe.
QString decodeUnicodeText(QByteArrayView bytes, qsizetype maxUnits = -1);

// The fields of text, each ended by U+0003; text after the last U+0003 is no field. At most
// maxFields fields are returned (reading stops there).
QStringList splitFields(QStringView text, int maxFields);

// The leading decimal integer of text as the C library reads it (spaces, a sign, digits;
// 0 when there is none), held to the int range. *overflow is set (never cleared) when the
// digits say more than an int holds.
int leadingInt(QStringView text);
int leadingInt(QStringView text, bool* overflow);

} // namespace k6
