/*
 * Builds the two parts of a run's task file and puts them on disk. The head is written as a whole
 * new file at the start of the run; the tail is encoded separately, without a byte-order mark, and
 * joined to it at the end. The same tail encoding serves a normal end, from the station table, and
 * a recovered run, from ready-made records.
 */
#include "server/work/task_file.h"

#include "common/core/regular_file.h"
#include "common/core/safe_file.h"
#include "common/core/utf16_fields.h"
#include "server/shell/station_table.h"
#include "server/work/station_selection.h"

#include <QFile>

namespace k6 {

namespace {

// A head is a few hundred bytes; a file far larger than this was not written by the run.
constexpr qint64 kTaskFileLimit = 16 << 20;

void putTime(Utf16FieldWriter& w, const QDateTime& t)
{
    for (int part : timePartsOf(t))
        w.field(part);
}

} // namespace

QString makeRunStamp(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime h = t.time();
    int hour = h.hour(), minute = h.minute(), second = h.second(), day = d.day();
    // Takes one second off by borrowing from the next larger part: 12:00:00 becomes 11:59:59, and
    // 2024-03-15 00:00:00 gives "2024_0314_235959". Year and month are never borrowed from, so
    // midnight on the 1st matches no branch and stays unchanged.
    if (second > 0) {
        --second;
    } else if (minute > 0) {
        --minute;
        second = 59;
    } else if (hour > 0) {
        --hour;
        minute = second = 59;
    } else if (day > 1) {
        --day;
        hour = 23;
        minute = second = 59;
    }
    return QString::asprintf(
        "%04d_%02d%02d_%02d%02d%02d", d.year(), d.month(), day, hour, minute, second);
}

QByteArray encodeTaskHead(const WorkInfo& work, const QDateTime& start, bool firstRun)
{
    Utf16FieldWriter w;
    w.field(work.customer).field(work.order).field(work.product).field(work.operatorName);
    // A stored "1,200" is written as 1200 on the first run and as the text "1,200" on later ones.
    if (firstRun)
        w.field(copiesNumber(work.copies));
    else
        w.field(work.copies);
    w.field(work.workYear).field(work.workMonth).field(work.workDay);
    bool registered = true;
    for (int part : work.RegistrationTime)
        registered = registered && part > 0;
    if (firstRun && registered) {
        for (int part : work.RegistrationTime)
            w.field(part);
    } else {
        putTime(w, start);
    }
    w.mark(kStartSection).mark(kFieldEnd);
    putTime(w, start);
    return w.bytes();
}

QByteArray encodeTaskTail(
    const QDateTime& end, const StationTable& table, const StationSelection& selection)
{
    std::vector<TaskStation> stations;
    // Counting up through the station numbers gives the records their ascending order.
    for (int s = kFirstStation; s <= kLastStation; ++s) {
        if (selection.isUsed(s))
            stations.push_back({ s, int(table[s].inspectedCount), int(table[s].ngCount) });
    }
    return encodeTaskTail(end, stations);
}

QByteArray encodeTaskTail(const QDateTime& end, const std::vector<TaskStation>& stations)
{
    // The tail goes behind a head that already starts with the byte-order mark, so the writer is
    // told to leave it out.
    Utf16FieldWriter w(false);
    w.mark(kEndSection).mark(kFieldEnd);
    putTime(w, end);
    for (const TaskStation& s : stations) {
        w.mark(kStationRecordStart).mark(kFieldEnd);
        w.field(s.station).field(s.inspected).field(s.ng);
    }
    return w.bytes();
}

bool writeTaskHead(const QString& path, const QByteArray& head)
{
    return writeFileAtomically(path, head);
}

bool appendTaskTail(const QString& path, const QByteArray& tail)
{
    // One byte more than the limit tells an oversize file from one at the limit.
    std::optional<QByteArray> whole = readRegularFile(path, kTaskFileLimit + 1);
    if (!whole || whole->size() > kTaskFileLimit)
        return false;
    // Head and tail are written together as one replacement file, so a failed write cannot leave
    // half a tail. An end section already present is not looked for: a second call would add a
    // second tail, so callers must rule that out, as completeRun does.
    whole->append(tail);
    return writeFileAtomically(path, *whole);
}

} // namespace k6
