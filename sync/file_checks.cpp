/*
 * Decides whether a picture's bytes, a picture's name or a finished run can be sent, and says why
 * not. The checks that return text give an empty string for no objection, else a phrase starting
 * with its verb, to follow a file's name; the first fault found ends the check. Names and runs
 * share the time window of plausibleMoment. A run goes through keepLastTail first, or stations
 * repeated from an earlier end section would count as named twice.
 */
#include "sync/file_checks.h"

#include "sync/line_files.h"

#include <QSet>

namespace k6::sync {

namespace {

// Big-endian, as JPEG stores lengths and sizes: the bytes 01 40 give 320. The caller makes sure
// that both bytes exist.
int be16(const uchar* p)
{
    return (p[0] << 8) | p[1];
}

bool isFrameHeader(uchar m)
{
    // SOF0 to SOF15, without DHT (C4), JPG (C8) and DAC (CC).
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

} // namespace

QString jpegProblem(QByteArrayView bytes)
{
    const auto* b = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype n = bytes.size();
    if (n == 0)
        return QStringLiteral("is empty");
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return QStringLiteral("is no JPEG");
    // The walk below stops at the frame header and would not notice a file cut short after it.
    if (b[n - 2] != 0xFF || b[n - 1] != 0xD9)
        return QStringLiteral("is no whole JPEG (its end is missing)");
    // The segments up to the frame header, each with its length.
    qsizetype at = 2;
    for (;;) {
        if (at >= n || b[at] != 0xFF)
            return QStringLiteral("is no whole JPEG (a broken segment)");
        qsizetype m = at + 1;
        while (m < n && b[m] == 0xFF)
            ++m; // fill bytes before a marker
        // The length bytes at m + 1 and m + 2 must lie within the data before be16 reads them.
        if (m + 2 >= n)
            return QStringLiteral("is no whole JPEG (a broken segment)");
        const uchar marker = b[m];
        // Once the scan or the end comes, no frame header can follow that would tell the size.
        if (marker == 0xDA || marker == 0xD9)
            return QStringLiteral("is no whole JPEG (no frame header)");
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at = m + 1; // a marker without a length
            continue;
        }
        const int length = be16(b + m + 1);
        // The length counts its own two bytes but not the marker. With the marker at 3 and a
        // length of 16, the next segment starts at 3 + 1 + 16 = 20.
        if (length < 2 || m + 1 + length > n)
            return QStringLiteral("is no whole JPEG (a broken segment)");
        if (isFrameHeader(marker)) {
            // The width's last byte is at m + 7, which a length of 8 covers; the test above has
            // shown that the segment lies within the data.
            if (length < 8)
                return QStringLiteral("is no whole JPEG (a broken frame header)");
            // Length, sample precision, then the number of lines and of samples per line.
            const int height = be16(b + m + 4);
            const int width = be16(b + m + 6);
            if (width != kPictureWidth || height != kPictureHeight)
                return QStringLiteral("is %1 x %2, not a %3 x %4 picture")
                    .arg(width)
                    .arg(height)
                    .arg(kPictureWidth)
                    .arg(kPictureHeight);
            return {};
        }
        at = m + 1 + length;
    }
}

bool plausibleMoment(const QDateTime& t, const QDateTime& lineNow)
{
    // One reading of the line's clock serves every file of a pass: its window is worked out
    // once, not for each of tens of thousands of pictures (each local moment made costs a look
    // at the time zone).
    thread_local QDateTime clock, earliest, latest;
    // Each thread keeps its own window, so no lock is needed; another clock reading rebuilds both
    // bounds.
    if (!(clock == lineNow)) {
        clock = lineNow;
        earliest = lineNow.addYears(-20);
        latest = lineNow.addDays(1);
    }
    return t.isValid() && t >= earliest && t <= latest;
}

QString pictureNameProblem(
    const PictureName& stamp, const QDateTime& takenAt, const QDateTime& lineNow)
{
    if (stamp.station < kFirstStation || stamp.station > kLastStation)
        return QStringLiteral("names station %1, not one of 1 to 96").arg(stamp.station);
    if (!plausibleMoment(takenAt, lineNow))
        return QStringLiteral("is dated %1, too far from the line's clock (%2)")
            .arg(takenAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                lineNow.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    return {};
}

QString runProblem(const TaskRecord& run, const QDateTime& lineNow)
{
    bool copiesOverflow = false;
    const qint64 copies = copiesNumber(run.head[TaskRecord::Copies], &copiesOverflow);
    if (run.numberOverflow || copiesOverflow)
        return QStringLiteral("holds a number larger than any count");
    if (copies < 0)
        return QStringLiteral("holds negative copies (%1)").arg(copies);
    const auto start = taskMoment(run.start);
    const auto end = taskMoment(run.end);
    if (!start || !end)
        return QStringLiteral("has a start or an end that is no date and time");
    const QString stamp = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    if (!plausibleMoment(*start, lineNow) || !plausibleMoment(*end, lineNow))
        return QStringLiteral("runs from %1 to %2, too far from the line's clock (%3)")
            .arg(start->toString(stamp), end->toString(stamp), lineNow.toString(stamp));
    // Equal moments pass, as a run can start and end within one second.
    if (*end < *start)
        return QStringLiteral("ends (%1) before it starts (%2)")
            .arg(end->toString(stamp), start->toString(stamp));
    if (run.stations.size() > size_t(kLastStation))
        return QStringLiteral("holds %1 station records, more than there are stations")
            .arg(run.stations.size());
    QSet<int> seen;
    for (const TaskStation& s : run.stations) {
        if (s.station < kFirstStation || s.station > kLastStation)
            return QStringLiteral("names station %1, not one of 1 to 96").arg(s.station);
        if (seen.contains(s.station))
            return QStringLiteral("names station %1 twice").arg(s.station);
        seen.insert(s.station);
        if (s.inspected < 0 || s.ng < 0)
            return QStringLiteral("holds a negative count at station %1").arg(s.station);
    }
    return {};
}

// lastEndStations is the index where the last end section's stations begin: of 5 stations with a
// value of 3, the last 2 stay. The min keeps the erase within the list, and the reset to 0 makes a
// second call change nothing.
void keepLastTail(TaskRecord& run)
{
    const size_t first = std::min(run.lastEndStations, run.stations.size());
    run.stations.erase(run.stations.begin(), run.stations.begin() + qsizetype(first));
    run.lastEndStations = 0;
}

} // namespace k6::sync
