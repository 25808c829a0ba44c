#pragma once
// A ZIP archive written front to back into a sink, never held whole: each file is stored as it
// is (JPEG does not compress, the records are small) with its CRC-32 in its local header, and
// the central directory follows the last one. Names are UTF-8 (flag bit 11). Past 65,535 files
// or 4 GiB the ZIP64 records are added, so that an order of any size opens.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

namespace k6::plant {

quint32 crc32(QByteArrayView bytes);

class ZipStream {
public:
    // The sink returns false when the client has gone; every later call then returns false.
    explicit ZipStream(std::function<bool(QByteArray)> sink);
    // One file with its modification time (local, as the line's files hold it).
    bool add(const QString& name, const QByteArray& bytes, const QDateTime& modified);
    // The central directory and its end.
    bool finish();

private:
    struct Entry {
        QByteArray name;
        quint32 crc = 0;
        quint64 size = 0;
        quint64 offset = 0;
        quint16 time = 0, date = 0;
    };
    bool put(QByteArray bytes);

    std::function<bool(QByteArray)> m_sink;
    std::vector<Entry> m_entries;
    quint64 m_offset = 0;
    bool m_ok = true;
};

} // namespace k6::plant
