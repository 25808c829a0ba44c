#pragma once
// A CSV answer written row by row into a sink in pieces of about 64 KiB, as the line writes
// its 作業記録.csv: the byte-order mark first, then each row as the shared writer encodes it.
#include <QByteArray>
#include <QStringList>

#include <functional>

namespace k6::plant {

class CsvStream {
public:
    // The sink returns false when the client has gone; every later call then returns false.
    explicit CsvStream(std::function<bool(QByteArray)> sink);
    bool row(const QStringList& fields);
    // Sends what is held; true when everything reached the sink.
    bool finish();

private:
    bool flush();
    std::function<bool(QByteArray)> m_sink;
    QByteArray m_pending;
    bool m_ok = true;
};

} // namespace k6::plant
