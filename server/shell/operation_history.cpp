/*
 * Turns the log entries of a period into numbered, wrapped text lines and keeps the station filter
 * and the selected line for the view. buildHistory reads the entries and has entryLines format
 * each one, with readableText putting words for codes. No table of entry boundaries is kept:
 * entryRange finds them again from the first three characters of the lines, so the number and the
 * continuation indent must keep their form. In the view, rebuild has to supply the period before
 * clickFilterLine can reuse it.
 */
#include "server/shell/operation_history.h"

#include "common/core/display_width.h"
#include "common/core/utf16_fields.h"
#include "server/shell/texts.h"

#include <QRegularExpression>

#include <bitset>
#include <iterator>

namespace k6::oplog {

namespace {

// Two digits give 0 to 99, the indices of the bitset in buildHistory.
constexpr int kStationFieldValues = 100; // "%02d"
// As wide as the three characters entryNumber reads, so a continuation yields no positive number
// and entryRange counts it to the entry above.
const QString kContinuation = QStringLiteral("   ");

} // namespace

QString readableText(const QString& text)
{
    // The entry as the writer formats it, every "%d" a value.
    static const QRegularExpression parameters = [] {
        // The fixed text between the "%d" marks is escaped and rejoined with capture groups, so
        // group numbers follow the order of the values in the format.
        QStringList parts = QString::fromUtf8(texts::kLogParameters).split(QStringLiteral("%d"));
        for (QString& part : parts)
            part = QRegularExpression::escape(part);
        return QRegularExpression(
            QLatin1Char('^') + parts.join(QStringLiteral("(-?[0-9]+)")) + QLatin1Char('$'));
    }();
    const QRegularExpressionMatch m = parameters.match(text);
    if (!m.hasMatch())
        return text;
    // Value number (1-based) and the panel list's words.
    struct Choice {
        int value;
        const char* const* words;
        int count;
    };
    const Choice choices[]
        = { { 3, texts::kSearchFrameItems, int(std::size(texts::kSearchFrameItems)) },
              { 5, texts::kDirtSizeItems, int(std::size(texts::kDirtSizeItems)) },
              { 6, texts::kAuxFrameItems, int(std::size(texts::kAuxFrameItems)) } };
    QString out = text;
    // From the last value back, so that the earlier positions stay where they are.
    for (int k = int(std::size(choices)) - 1; k >= 0; --k) {
        const Choice& c = choices[k];
        const int code = m.captured(c.value).toInt();
        if (code < 0 || code >= c.count)
            continue; // not a choice of the list: the code says more than nothing
        out.replace(
            m.capturedStart(c.value), m.capturedLength(c.value), QString::fromUtf8(c.words[code]));
    }
    return out;
}

QStringList entryLines(int n, const OperationEntry& e, int columns, const TextWidth& measure)
{
    // Date and time are packed decimals: a time of 93015 splits into 9, 30 and 15 and prints as
    // 09:30:15.
    QString whole = QString::asprintf("%03d %04d.%02d.%02d %02d:%02d:%02d ", n, e.date / 10000,
        e.date / 100 % 100, e.date % 100, e.time / 10000, e.time / 100 % 100, e.time % 100);
    if (e.station != 0)
        whole += QString::asprintf("駒%02d ", e.station);
    whole += readableText(e.text);
    const TextWidth width
        = measure ? measure : TextWidth([](QStringView t) { return displayWidth(t); });
    if (columns <= 0 || width(whole) <= columns)
        return { whole };

    // Words as they fill the lines; a line is measured whole, as the table draws it.
    QStringList lines;
    QString line;
    auto fits = [&](const QString& candidate) { return width(candidate) <= columns; };
    // Spaces inside a line stay as they were; at a break they go.
    QString gap;
    for (const QString& word : whole.split(u' ')) {
        if (word.isEmpty()) {
            // Splitting at single spaces gives one empty word for each extra space in a run; gap
            // collects them, and the separator added below completes the run.
            gap += u' ';
            continue;
        }
        const bool fresh = line.isEmpty() || line == kContinuation;
        const QString candidate = fresh ? line + word : line + gap + u' ' + word;
        gap.clear();
        if (fits(candidate)) {
            line = candidate;
            continue;
        }
        // The line is closed and the word tried whole on a continuation; on a fresh line that
        // trial has already failed, so the cutting starts at once.
        if (!fresh) {
            lines.append(line);
            line = kContinuation;
            if (fits(line + word)) {
                line += word;
                continue;
            }
        }
        // A word wider than a whole line is cut where the line is full; a continuation always
        // carries at least one character, however narrow the table.
        QStringView rest(word);
        while (!rest.isEmpty()) {
            qsizetype cut = 0;
            while (cut < rest.size()) {
                // A surrogate pair counts as one step, so a cut never splits a character outside
                // the basic plane.
                const qsizetype step = (rest[cut].isHighSurrogate() && cut + 1 < rest.size()
                                           && rest[cut + 1].isLowSurrogate())
                    ? 2
                    : 1;
                if (cut > 0 && !fits(line + rest.left(cut + step).toString()))
                    break;
                cut += step;
            }
            // The last piece stays in the open line, so following words can join it. With 10
            // columns, 16 half-width characters on a continuation split into 7, 7 and 2.
            line += rest.left(cut).toString();
            rest = rest.mid(cut);
            if (!rest.isEmpty()) {
                lines.append(line);
                line = kContinuation;
            }
        }
    }
    if (!line.isEmpty() && line != kContinuation)
        lines.append(line);
    return lines;
}

QStringList filterLines(const QList<int>& stations)
{
    QStringList lines { QStringLiteral("全ての駒") };
    for (int s : stations)
        lines.append(QString::asprintf("駒%02d", s));
    return lines;
}

// Entries 1000 and 1001 have four digits and read as 100 here; callers may rely only on the sign,
// not on the exact number.
int entryNumber(QStringView line)
{
    return leadingInt(line.left(3));
}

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
            // Noted before the station filter is applied, so the filter list offers the period's
            // other stations too while one is chosen.
            if (e.station != 0)
                seen.set(e.station);
            if (q.station != 0 && e.station != q.station)
                return true;
            ++matched;
            // Past the limit the entries are only looked at for the filter list.
            if (matched <= kRowLimit + 1)
                out.lines.append(entryLines(matched, e, q.columns, q.width));
            return true;
        });
    }
    // 1000 matches give entries 1000 and no notice; 1500 give entries 1001 with overLimit set.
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
    // Line indices belong to the old list, so the selection cannot outlive it.
    m_selected = -1;
    m_history = oplog::buildHistory(m_master, { fromDate, toDate, m_station, m_columns, m_width });
    // The stations are gathered regardless of the filter, so absence from them means the chosen
    // one has no entries; the files are then read again for all.
    if (m_station != 0 && !m_history.stations.contains(m_station)) {
        m_station = 0;
        m_history = oplog::buildHistory(m_master, { fromDate, toDate, 0, m_columns, m_width });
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
    // The line is remembered, not the entry: a click on another line of the same entry returns the
    // same range again.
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
