/*
 * Writes the archive as a run of byte pieces handed to the sink. Each add() sends a local header
 * and the file's bytes and keeps only a small Entry; finish() turns those entries into the central
 * directory and the closing records, so it comes once, after the last add(). m_offset counts the
 * bytes handed over and is the source of every position in the archive, which is why all output
 * must go through put().
 */
#include "plant/zip_stream.h"

#include <QtEndian>

#include <array>

namespace k6::plant {

namespace {

// Record signatures. Written low byte first, 0x04034b50 comes out as 50 4B 03 04, the "PK" that
// opens each record.
constexpr quint32 kLocalHeader = 0x04034b50;
constexpr quint32 kCentralHeader = 0x02014b50;
constexpr quint32 kEnd = 0x06054b50;
constexpr quint32 kZip64End = 0x06064b50;
constexpr quint32 kZip64Locator = 0x07064b50;
constexpr quint16 kUtf8Names = 1u << 11;
constexpr quint16 kVersion = 45; // 4.5: ZIP64
// In the old 32-bit and 16-bit fields these all-ones values mean "see the ZIP64 record". A real
// value equal to one cannot be written there, hence the >= in the tests of finish().
constexpr quint32 kMax32 = 0xFFFFFFFFu;
constexpr quint16 kMax16 = 0xFFFF;

const std::array<quint32, 256>& crcTable()
{
    // Built on the first call and then shared. Entry i is the byte i after eight steps of the
    // reflected CRC-32 polynomial: 0x80 is shifted down to 1 in seven steps, and the eighth makes
    // it 0xEDB88320.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t {};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

void u16(QByteArray& out, quint16 v)
{
    char b[2];
    // ZIP numbers are little-endian whatever the machine's own order: 45 becomes 2D 00.
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void u32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void u64(QByteArray& out, quint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    out.append(b, 8);
}

} // namespace

quint32 crc32(QByteArrayView bytes)
{
    const auto& t = crcTable();
    // The register starts as all ones and is inverted at the end, as CRC-32 demands; empty input
    // gives 0.
    quint32 c = 0xFFFFFFFFu;
    for (char ch : bytes)
        c = t[(c ^ quint8(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

ZipStream::ZipStream(std::function<bool(QByteArray)> sink)
    : m_sink(std::move(sink))
{
}

bool ZipStream::put(QByteArray bytes)
{
    if (!m_ok)
        return false;
    // Counted before the move, which may leave bytes empty. If the sink refuses the piece the
    // count no longer matters, as nothing is sent after it.
    m_offset += quint64(bytes.size());
    m_ok = m_sink(std::move(bytes));
    return m_ok;
}

bool ZipStream::add(const QString& name, const QByteArray& bytes, const QDateTime& modified)
{
    Entry e;
    e.name = name.toUtf8();
    e.crc = crc32(bytes);
    e.size = quint64(bytes.size());
    // Taken before anything of this file is sent, so it points at the local header.
    e.offset = m_offset;
    // MS-DOS time: two-second steps, years from 1980.
    const QDate d = modified.date();
    const QTime t = modified.time();
    // The year has seven bits, 1980 to 2107. For 2024-03-05 14:30:10 the date is 44 << 9 | 3 << 5
    // | 5 = 22629 and the time 14 << 11 | 30 << 5 | 5 = 29637.
    if (d.isValid() && d.year() >= 1980 && d.year() <= 2107) {
        e.date = quint16(((d.year() - 1980) << 9) | (d.month() << 5) | d.day());
        e.time = quint16((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    } else {
        // 1 January 1980 at 0:00, the earliest date the field can hold, since a month or day of 0
        // is no date.
        e.date = (1 << 5) | 1;
    }
    // A file is at most a picture's megabyte or a record, far below 4 GiB; only its offset
    // may need ZIP64, which the central directory carries.
    QByteArray head;
    u32(head, kLocalHeader);
    u16(head, kVersion);
    u16(head, kUtf8Names);
    u16(head, 0); // stored
    u16(head, e.time);
    u16(head, e.date);
    u32(head, e.crc);
    // Stored size and original size, equal because nothing is compressed.
    u32(head, quint32(e.size));
    u32(head, quint32(e.size));
    u16(head, quint16(e.name.size()));
    u16(head, 0);
    head += e.name;
    m_entries.push_back(e);
    return put(head) && put(bytes);
}

bool ZipStream::finish()
{
    const quint64 start = m_offset;
    QByteArray dir;
    for (const Entry& e : m_entries) {
        const bool far = e.offset >= kMax32;
        dir.reserve(dir.size() + 46 + e.name.size() + 12);
        u32(dir, kCentralHeader);
        u16(dir, kVersion); // made by
        u16(dir, kVersion);
        u16(dir, kUtf8Names);
        u16(dir, 0);
        u16(dir, e.time);
        u16(dir, e.date);
        u32(dir, e.crc);
        u32(dir, quint32(e.size));
        u32(dir, quint32(e.size));
        u16(dir, quint16(e.name.size()));
        u16(dir, far ? 12 : 0); // extra
        u16(dir, 0); // comment
        u16(dir, 0); // disk
        u16(dir, 0); // internal attributes
        u32(dir, 0); // external attributes
        // For a far file the marker sends the reader to the extra field after the name: id 1,
        // length 8 and the 64-bit offset, 2 + 2 + 8 = 12 bytes.
        u32(dir, far ? kMax32 : quint32(e.offset));
        dir += e.name;
        if (far) {
            u16(dir, 0x0001);
            u16(dir, 8);
            u64(dir, e.offset);
        }
        // Sent in pieces of about 64 KiB, so a directory of many files is never held whole; the
        // exchange leaves an empty array to go on with.
        if (dir.size() >= 64 * 1024 && !put(std::exchange(dir, QByteArray())))
            return false;
    }
    if (!dir.isEmpty() && !put(std::exchange(dir, QByteArray())))
        return false;
    // Measured from the offsets, because the pieces already sent are gone from dir.
    const quint64 size = m_offset - start;
    const quint64 count = m_entries.size();
    QByteArray end;
    const bool zip64 = count >= kMax16 || start >= kMax32 || size >= kMax32;
    if (zip64) {
        // Nothing is sent between here and the last put(), so this is where the ZIP64 end record
        // will lie; the locator after it carries this position.
        const quint64 at = m_offset;
        u32(end, kZip64End);
        // The record's length without its signature and this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        u64(end, 44);
        u16(end, kVersion);
        u16(end, kVersion);
        u32(end, 0);
        u32(end, 0);
        u64(end, count);
        u64(end, count);
        u64(end, size);
        u64(end, start);
        u32(end, kZip64Locator);
        u32(end, 0);
        u64(end, at);
        u32(end, 1);
    }
    // The ordinary end record closes every archive. With ZIP64 its counts, size and start are all
    // markers, even those that would fit.
    u32(end, kEnd);
    u16(end, 0);
    u16(end, 0);
    u16(end, zip64 ? kMax16 : quint16(count));
    u16(end, zip64 ? kMax16 : quint16(count));
    u32(end, zip64 ? kMax32 : quint32(size));
    u32(end, zip64 ? kMax32 : quint32(start));
    u16(end, 0);
    return put(end);
}

} // namespace k6::plant
