/*
 * Rows gather in one buffer that goes to the sink once it holds 64 KiB; a refusal sticks, and
 * finish() must send the remainder.
 */
#include "plant/csv_stream.h"

#include "common/core/work_record_files.h"

namespace k6::plant {

namespace {
constexpr qsizetype kPieceBytes = 64 * 1024;
}

CsvStream::CsvStream(std::function<bool(QByteArray)> sink)
    : m_sink(std::move(sink))
    , m_pending(kCsvByteOrderMark)
{
}

bool CsvStream::flush()
{
    if (m_ok && !m_pending.isEmpty())
        m_ok = m_sink(std::exchange(m_pending, QByteArray()));
    return m_ok;
}

bool CsvStream::row(const QStringList& fields)
{
    if (!m_ok)
        return false;
    m_pending += csvRow(fields);
    // Rows stay whole, so a piece can exceed the bound.
    return m_pending.size() < kPieceBytes || flush();
}

bool CsvStream::finish()
{
    return flush();
}

} // namespace k6::plant
