/*
 * Turns run records and ready-made list lines into the texts and tables of the work-record folder.
 * The text side builds strings with bare "\n" line ends, and encodeRecordText() makes the file's
 * bytes of them as the last step. The CSV side builds rows of plain strings first; csvRow() alone
 * does the quoting, and encodeCsv() joins its output behind one byte-order mark. Both CSV tables
 * take their shared columns from runColumns() and the titles from runColumnHeadings(), so these
 * two must change together.
 */
#include "common/core/work_record_files.h"

#include "common/core/calendar.h"
#include "common/core/count_text.h"
#include "common/core/running_time.h"

namespace k6 {

namespace {

// Each label is four full-width characters, blanks included, and one half-width blank, so the
// values start in the same column.
const QString kLabelDate = QStringLiteral("年月日　 ");
// Indexed like TaskRecord::head: the order here must stay that of the record's text fields.
const QString kLabels[TaskRecord::kTextFields] = {
    QStringLiteral("顧客名　 "),
    QStringLiteral("受注番号 "),
    QStringLiteral("品名　　 "),
    QStringLiteral("担当者　 "),
    QStringLiteral("部数　　 "),
};
constexpr int kCountColumn = 9;

QString datePart(int value, const char* format, int blanks)
{
    // Blanks as wide as the digits keep the rest of the date line in place: a month of 0 becomes
    // two blanks before its 月.
    return value < 1 ? QString(blanks, QLatin1Char(' ')) : QString::asprintf(format, value);
}

// "hh:mm:ss"; negative parts as blanks, the start and the end line differing in the minute.
QString clockText(const TaskMoment& m, const char* negativeMinute)
{
    const int h = m.part(TaskMoment::Hour), mi = m.part(TaskMoment::Minute),
              s = m.part(TaskMoment::Second);
    QString out = h < 0 ? QStringLiteral("  :") : QString::asprintf("%02d:", h);
    out += mi < 0 ? QString::fromLatin1(negativeMinute) : QString::asprintf("%02d:", mi);
    out += s < 0 ? QStringLiteral("  ") : QString::asprintf("%02d", s);
    return out;
}

} // namespace

QByteArray encodeRecordText(const QString& text)
{
    QByteArray out("\xFF\xFE", 2);
    out.reserve(2 + text.size() * 2 + 64);
    auto put = [&](char16_t c) {
        out.append(char(c & 0xFF));
        out.append(char(c >> 8));
    };
    for (QChar c : text) {
        // The text must come with bare "\n": a CR already there is written too, and "\r\n" would
        // end up as CR CR LF. "A\n" becomes FF FE 41 00 0D 00 0A 00.
        if (c == QLatin1Char('\n'))
            put(u'\r');
        put(c.unicode());
    }
    return out;
}

QString stationRecordLine(int station, qint64 inspected, qint64 ng)
{
    const QString count = groupedCount(inspected);
    // A count text of 6 characters gets 3 blanks. One longer than 9 gets none, since the qMax
    // keeps the width from going negative, and pushes the NG count to the right.
    const QString blanks(qMax<qsizetype>(0, kCountColumn - count.size()), QLatin1Char(' '));
    return QString::asprintf("駒%02d　　 検査数 ", station) + count + blanks
        + QStringLiteral(" NG数 ") + groupedCount(ng);
}

QString runningTimeLine(qint64 startDate, qint64 startTime, qint64 endDate, qint64 endTime)
{
    // The seconds as the record has always shown them: an unsigned 32-bit count.
    return runningTimeText(quint32(runningSeconds(startDate, startTime, endDate, endTime)));
}

QString runRecordText(const TaskRecord& r)
{
    QString text;
    auto line = [&](const QString& s) { text += s + QStringLiteral("\n\n"); };
    // The five job fields hang on the start day as well: without it neither the date nor any of
    // them is written. The time lines and the station lines have their own conditions.
    if (r.hasStartSection && r.start.has(TaskMoment::Day)) {
        line(kLabelDate + datePart(r.start.part(TaskMoment::Year), "%04d", 4) + QStringLiteral("年")
            + datePart(r.start.part(TaskMoment::Month), "%02d", 2) + QStringLiteral("月")
            + datePart(r.start.part(TaskMoment::Day), "%02d", 2) + QStringLiteral("日"));
        for (int i = 0; i < TaskRecord::kTextFields; ++i) {
            QString value = r.head[i];
            // The copies field may hold grouping commas; they are taken out here and in
            // runColumns(), so "12,000" reads 12000 in both.
            if (i == TaskRecord::Copies)
                value.remove(QLatin1Char(','));
            line(kLabels[i] + value);
        }
    }
    if (r.hasStartSection && r.start.has(TaskMoment::Second))
        line(QStringLiteral("開始時刻 ") + clockText(r.start, " :"));
    if (r.hasEndSection && r.end.has(TaskMoment::Second)) {
        line(QStringLiteral("終了時刻 ") + clockText(r.end, "  :"));
        line(runningTimeLine(r.start.date(), r.start.time(), r.end.date(), r.end.time()));
    }
    for (const TaskStation& s : r.stations)
        line(stationRecordLine(s.station, s.inspected, s.ng));
    return text;
}

QString runListText(const QStringList& exportLines, bool allCustomers)
{
    // The header for a single customer has no customer column, so the export lines passed in must
    // have been made for the same choice. They are added as they come, each with one line end.
    QString text = allCustomers
        ? QStringLiteral("      検査日   開始時刻 顧客名       受注番号\n\n")
        : QStringLiteral("      検査日   開始時刻    受注番号\n\n");
    for (const QString& l : exportLines)
        text += l + QLatin1Char('\n');
    return text;
}

QByteArray csvRow(const QStringList& row)
{
    QStringList fields;
    for (const QString& f : row) {
        // Only these four characters need quotes in a row. 5"x is written as "5""x", while a field
        // with blanks alone stays as it is.
        const bool quote = f.contains(QLatin1Char(',')) || f.contains(QLatin1Char('"'))
            || f.contains(QLatin1Char('\r')) || f.contains(QLatin1Char('\n'));
        if (quote) {
            QString q = f;
            q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            fields << QLatin1Char('"') + q + QLatin1Char('"');
        } else {
            fields << f;
        }
    }
    return fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

QByteArray encodeCsv(const QList<QStringList>& rows)
{
    QByteArray out(kCsvByteOrderMark);
    for (const QStringList& row : rows)
        out += csvRow(row);
    return out;
}

namespace {

QString csvDate(const TaskMoment& m, bool present)
{
    // An absent date is an empty field, not a missing one, so the columns after it keep their
    // places.
    if (!present)
        return QString();
    return QString::asprintf("%04d/%02d/%02d", m.part(TaskMoment::Year), m.part(TaskMoment::Month),
        m.part(TaskMoment::Day));
}

QString csvTime(const TaskMoment& m, bool present)
{
    if (!present)
        return QString();
    return QString::asprintf("%02d:%02d:%02d", m.part(TaskMoment::Hour), m.part(TaskMoment::Minute),
        m.part(TaskMoment::Second));
}

QString csvRunningTime(const TaskRecord& r)
{
    if (!r.hasStartSection || !r.hasEndSection)
        return QString();
    const quint32 seconds
        = quint32(runningSeconds(r.start.date(), r.start.time(), r.end.date(), r.end.time()));
    // Hours are neither padded nor wrapped at a day: 3725 seconds give 1:02:05 and 90000 give
    // 25:00:00.
    return QString::asprintf("%u:%02u:%02u", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

// The columns every row of a run carries.
QStringList runColumns(const TaskRecord& r)
{
    // Start date and start time share one condition, so a row shows both or neither; the end pair
    // works the same way.
    const bool start = r.hasStartSection && r.start.has(TaskMoment::Second);
    const bool end = r.hasEndSection && r.end.has(TaskMoment::Second);
    QString copies = r.head[TaskRecord::Copies];
    copies.remove(QLatin1Char(','));
    return { csvDate(r.start, start), csvTime(r.start, start), csvDate(r.end, end),
        csvTime(r.end, end), csvRunningTime(r), r.customer(), r.order(),
        r.head[TaskRecord::Product], r.head[TaskRecord::Operator], copies };
}

QStringList runColumnHeadings()
{
    // Ten titles, in the order of the values in runColumns().
    return { QStringLiteral("検査日"), QStringLiteral("開始時刻"), QStringLiteral("終了日"),
        QStringLiteral("終了時刻"), QStringLiteral("稼働時間"), QStringLiteral("顧客名"),
        QStringLiteral("受注番号"), QStringLiteral("品名"), QStringLiteral("担当者"),
        QStringLiteral("部数") };
}

} // namespace

QStringList runListCsvHeading()
{
    // The number in front and two totals behind make 13 columns; runListCsvRow() has to give the
    // same.
    return QStringList { QStringLiteral("No.") } + runColumnHeadings()
        + QStringList { QStringLiteral("検査数"), QStringLiteral("NG数") };
}

QStringList runListCsvRow(int n, const TaskRecord& r)
{
    return QStringList { QString::number(n) } + runColumns(r)
        + QStringList { QString::number(r.inspectedTotal()), QString::number(r.ngTotal()) };
}

QList<QStringList> runListCsv(const QList<TaskRecord>& runs)
{
    QList<QStringList> rows;
    rows << runListCsvHeading();
    int n = 0;
    // The number is the run's place in this list, starting from 1, and not something stored in the
    // run.
    for (const TaskRecord& r : runs)
        rows << runListCsvRow(++n, r);
    return rows;
}

QStringList runStationsCsvHeading()
{
    return runColumnHeadings()
        + QStringList { QStringLiteral("駒"), QStringLiteral("検査数"), QStringLiteral("NG数") };
}

QList<QStringList> runStationsCsvRows(const TaskRecord& run)
{
    QList<QStringList> rows;
    // The run's columns are worked out once and repeated in front of each station. A run without
    // stations gives no rows, which leaves runStationsCsv() with its heading alone.
    const QStringList common = runColumns(run);
    for (const TaskStation& s : run.stations) {
        rows << (common
            + QStringList {
                QString::number(s.station), QString::number(s.inspected), QString::number(s.ng) });
    }
    return rows;
}

QList<QStringList> runStationsCsv(const TaskRecord& run)
{
    return QList<QStringList> { runStationsCsvHeading() } + runStationsCsvRows(run);
}

QString operationListText(const QStringList& exportLines, bool allStations, int filterNumber)
{
    // filterNumber matters only when a single station was chosen; for all stations it is ignored.
    QString text = allStations
        ? QStringLiteral("      日付       時刻    作業内容\n\n")
        : QString::asprintf("駒番号%02d 日付    時刻    作業内容\n\n", filterNumber);
    for (const QString& l : exportLines)
        text += l + QLatin1Char('\n');
    return text;
}

} // namespace k6
