/*
 * Turns the log entries of a period into numbered list lines and keeps the station filter and
 * clicked line over them. A rebuild goes through buildHistory, which wraps each accepted entry
 * with entryLines. No map from line to entry is kept: a line's first three characters tell, digits
 * on an entry's first line and blanks on a continuation. entryRange depends on this, so the line
 * format and the grouping must change together.
 */
#include "server/shell/operation_history.h"

#include "common/core/display_width.h"
#include "common/core/utf16_fields.h"

#include <bitset>

namespace k6::oplog {

namespace {

constexpr int kStationFieldValues = 100; // "%02d"
const QString kContinuation = QStringLiteral("   ");

// Length in units of the longest start of text that fits into columns (at least one
// character, a surrogate pair kept whole).
qsizetype fitting(QStringView text, int columns)
{
    int used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype step
            = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ? 2
            : 1;
        // A wide character that would cross the edge waits for the next piece. The first one is
        // taken even if too wide, or the loop in entryLines would never advance.
        const int w = displayColumns(text[i]);
        if (used + w > columns && i > 0)
            break;
        used += w;
        i += step;
        if (used >= columns)
            break;
    }
    return i;
}

} // namespace

QStringList entryLines(int n, const OperationEntry& e, int columns)
{
    QString whole = QString::asprintf("%03d %04d.%02d.%02d %02d:%02d:%02d ", n, e.date / 10000,
        e.date / 100 % 100, e.date % 100, e.time / 10000, e.time / 100 % 100, e.time % 100);
    if (e.station != 0)
        whole += QString::asprintf("駒%02d ", e.station);
    whole += e.text;
    if (columns <= 0 || displayWidth(whole) <= columns)
        return { whole };

    QStringList lines;
    QStringView rest(whole);
    QString prefix;
    // A continuation always carries at least a few characters, however narrow the table.
    const int room = qMax(columns - int(kContinuation.size()), 8);
    int width = qMax(columns, 8);
    while (displayWidth(rest) > width) {
        qsizetype cut = fitting(rest, width);
        // Break after a space when one lies in the second half of the piece: the texts are
        // words with spaces between, and a value is easier to read whole.
        const qsizetype space = rest.left(cut).lastIndexOf(u' ');
        // With cut 40, a last space at 30 moves the cut to 31; one at 15 is ignored, as breaking
        // there would waste over half the piece.
        if (space > cut / 2 && space + 1 < cut)
            cut = space + 1;
        QStringView piece = rest.left(cut);
        while (piece.endsWith(u' ') && piece.size() > 1)
            piece.chop(1);
        lines.append(prefix + piece.toString());
        rest = rest.mid(cut);
        while (rest.startsWith(u' ') && rest.size() > 1)
            rest = rest.mid(1);
        prefix = kContinuation;
        width = room;
    }
    if (!rest.isEmpty())
        lines.append(prefix + rest.toString());
    return lines;
}

QStringList filterLines(const QList<int>& stations)
{
    QStringList lines { QStringLiteral("全ての駒") };
    for (int s : stations)
        lines.append(QString::asprintf("駒%02d", s));
    return lines;
}

int entryNumber(QStringView line)
{
    return leadingInt(line.left(3));
}

// Only the sign of the number matters: entry 1000 reads as 100 and still marks a first line. For
// lines numbered 001, blank, blank, 002, a click on index 2 walks back to 0 and forward to 3,
// giving first 0, count 3.
LineRange entryRange(const QStringList& lines, int s)
{
    if (s < 0 || s >= lines.size())
        return {};
    const int n = entryNumber(lines[s]);
    if (n < 0)
        return {};
    int first = s;
    if (n == 0) {
        while (first > 0 && entryNumber(lines[first]) <= 0)
            --first;
        if (entryNumber(lines[first]) <= 0)
            first = s;
    }
    int end = first + 1;
    while (end < lines.size() && entryNumber(lines[end]) <= 0)
        ++end;
    return { first, end - first };
}

OperationHistory buildHistory(const QString& master, const OperationHistoryQuery& q)
{
    OperationHistory out;
    std::bitset<kStationFieldValues> seen;
    int matched = 0;
    for (const OperationLogFile& file : filesOfPeriod(master, q.fromDate, q.toDate)) {
        readFile(file, [&](OperationEntry& e) {
            // Noted before the filter below, so the other stations stay on offer while one is
            // chosen. The number must be under 100: bitset::set throws std::out_of_range beyond
            // its size.
            if (e.station != 0)
                seen.set(e.station);
            if (q.station != 0 && e.station != q.station)
                return true;
            ++matched;
            // Past the limit the entries are only looked at for the filter list.
            if (matched <= kRowLimit + 1)
                out.lines.append(entryLines(matched, e, q.columns));
            return true;
        });
    }
    // Counting goes on past the limit: 1000 matches give 1000 entries and no notice, while 1001
    // and 5000 both give 1001 and overLimit.
    out.entries = qMin(matched, kRowLimit + 1);
    out.overLimit = matched > kRowLimit;
    for (int s = 1; s < kStationFieldValues; ++s) {
        if (seen.test(s))
            out.stations.append(s);
    }
    return out;
}

} // namespace k6::oplog

namespace k6 {

void OperationHistoryView::rebuild(int fromDate, int toDate)
{
    m_from = fromDate;
    m_to = toDate;
    // Line indexes belong to the old list, so the selection cannot outlive it.
    m_selected = -1;
    m_history = oplog::buildHistory(m_master, { fromDate, toDate, m_station, m_columns });
    if (m_station != 0 && !m_history.stations.contains(m_station)) {
        m_station = 0;
        m_history = oplog::buildHistory(m_master, { fromDate, toDate, 0, m_columns });
    }
}

bool OperationHistoryView::clickFilterLine(int line)
{
    if (line < 0 || line > m_history.stations.size())
        return false;
    const int station = line == 0 ? 0 : m_history.stations[line - 1];
    if (station == m_station)
        return false;
    m_station = station;
    rebuild(m_from, m_to);
    return true;
}

std::optional<oplog::LineRange> OperationHistoryView::select(int s)
{
    if (s == m_selected || s < 0 || s >= m_history.lines.size())
        return std::nullopt;
    const oplog::LineRange range = oplog::entryRange(m_history.lines, s);
    // Kept even when the range is empty, so a repeated click there returns nullopt.
    m_selected = s;
    return range;
}

int OperationHistoryView::filterIndex() const
{
    return m_station == 0 ? -1 : int(m_history.stations.indexOf(m_station));
}

QString OperationHistoryView::stationText() const
{
    return m_station == 0 ? QString() : QString::asprintf("駒%02d", m_station);
}

} // namespace k6
