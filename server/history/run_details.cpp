/*
 * Turns one task record into the text lines of the details view. detailsLines keeps a running line
 * number k: job lines advance it by two and leave a gap, station lines by one. The numbers in the
 * result are therefore not vector indexes, and detailsLineCount derives the drawn height from the
 * last one.
 */
#include "server/history/run_details.h"

#include "common/core/calendar.h"
#include "common/core/count_text.h"
#include "common/core/running_time.h"
#include "common/core/utf16_fields.h"
#include "server/shell/texts.h"

namespace k6 {

namespace {

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

// Whether a part is missing is decided by has(), not by its value, so a midnight hour of 0 still
// prints as "00:".
QString part(const TaskMoment& m, TaskMoment::Part p, const char* format, const char* missing)
{
    return m.has(p) ? QString::asprintf(format, m.part(p)) : QString::fromUtf8(missing);
}

// Zero and negative values count as absent here, and the blank has the width of the number it
// replaces.
QString positive(int value, const char* format, const char* blank)
{
    return value > 0 ? QString::asprintf(format, value) : QString::fromLatin1(blank);
}

} // namespace

QString workingTimeText(const TaskRecord& r)
{
    return runningTimeText(
        runningSeconds(r.start.date(), r.start.time(), r.end.date(), r.end.time()));
}

std::vector<DetailsLine> detailsLines(const TaskRecord& r)
{
    using P = TaskMoment::Part;
    std::vector<DetailsLine> lines;
    int k = 0;
    auto add = [&](const QString& text) {
        lines.push_back({ k, text, 0, {}, {}, {} });
        k += 2;
    };
    add(u8(texts::kDetailsDate)
            .arg(positive(r.start.part(P::Year), "%04d", "    "),
                positive(r.start.part(P::Month), "%02d", "  "),
                positive(r.start.part(P::Day), "%02d", "  ")));
    add(u8(texts::kDetailsCustomer) + r.head[TaskRecord::Customer]);
    add(u8(texts::kDetailsOrder) + r.head[TaskRecord::Order]);
    add(u8(texts::kDetailsProduct) + r.head[TaskRecord::Product]);
    add(u8(texts::kDetailsOperator) + r.head[TaskRecord::Operator]);
    QString copies = r.head[TaskRecord::Copies];
    // Grouping commas are taken out before the number is read and put back by groupedCount, so
    // "12,500" is read as 12500.
    copies.remove(u',');
    add(u8(texts::kDetailsCopies) + groupedCount(leadingInt(copies)));
    add(u8(texts::kDetailsStart) + part(r.start, P::Hour, "%02d:", "  :")
        + part(r.start, P::Minute, "%02d:", " :") + part(r.start, P::Second, "%02d", "  "));
    add(u8(texts::kDetailsEnd) + part(r.end, P::Hour, "%02d:", "  :")
        + part(r.end, P::Minute, "%02d:", "  :") + part(r.end, P::Second, "%02d", "  "));
    add(workingTimeText(r));
    for (const TaskStation& s : r.stations) {
        DetailsLine line;
        // The nine job lines take 0, 2, up to 16, which leaves k at 18 for the first station and
        // 19 for the second.
        line.line = k++;
        line.station = s.station;
        line.text = QString::asprintf(texts::kStationLine, s.station);
        line.inspected = u8(texts::kStationInspected) + groupedCount(s.inspected);
        line.ng = u8(texts::kStationNg) + groupedCount(s.ng);
        line.listText = line.text + u8(texts::kStationListGap) + line.inspected + u' ' + line.ng;
        lines.push_back(line);
    }
    return lines;
}

int detailsLineCount(const std::vector<DetailsLine>& lines)
{
    // Lines are in ascending order, so the last number plus one is the count: 17 without stations,
    // 20 with two.
    return lines.empty() ? 0 : lines.back().line + 1;
}

} // namespace k6
