/*
 * Answers HTTP questions about runs, NG pictures and operation logs from the plant database, as
 * JSON pages or as CSV, text and ZIP downloads. route() picks the handler by path; the handler
 * checks its parameters first and answers 400 before it touches the database. JSON handlers run
 * their statements at once and build the whole answer, while downloads return a response whose
 * produce callback queries later and writes to the stream. A download's head goes out only when
 * its first data is at hand, so that an earlier database failure can still become an error answer.
 * Results are read by column number, so the statements and the readers here must change together.
 */
#include "plant/plant_questions.h"

#include "common/core/name_sanitiser.h"
#include "common/core/ng_kind.h"
#include "common/core/task_record.h"
#include "common/core/work_record_files.h"
#include "plant/csv_stream.h"
#include "plant/question_statements.h"
#include "plant/response_stream.h"
#include "plant/zip_stream.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <map>

namespace k6::plant {

namespace {

using Status = PlantDatabase::Status;

// Both bounds are inclusive, and a query date outside them is refused before a statement runs.
constexpr int kFirstYear = 2000;
constexpr int kLastYear = 2099;
// Length of one timeline step, ten minutes. runTimeline also reports it to the client, and the
// step numbers the timeline statement returns are taken as counted in this unit.
constexpr int kStepSeconds = 600;
// Highest station a query parameter may name. Station numbers that come out of the database are
// not checked against it.
constexpr int kMaxStation = 96;
constexpr int kDownloadBatch = 500;
// Far smaller than the batch for run rows, because each of these rows carries a whole picture file
// and a batch is held in memory at once.
constexpr int kPictureBatch = 16;

// Meant for a status already known to be other than Ok: an Ok passed in would fall to the default
// and be answered as a 500.
ApiResponse fromStatus(Status status)
{
    switch (status) {
    case Status::NotFound:
        return ApiResponse::error(404, "not found");
    case Status::Unavailable:
        return ApiResponse::error(503, "database unavailable");
    default:
        return ApiResponse::error(500, "database error");
    }
}

ApiResponse bad(const QString& error)
{
    return ApiResponse::error(400, qPrintable(error));
}

PgParam dateParam(const QDate& d)
{
    return PgParam::text(d.toString(Qt::ISODate).toLatin1());
}

// A filter that was not given reaches the statement as SQL null, not as empty text, so each
// statement has one form of "no filter" to handle. An empty parameter counts as not given.
PgParam optionalText(const QString& s)
{
    return s.isEmpty() ? PgParam::null() : PgParam::text(s);
}

PgParam optionalNumber(const std::optional<int>& n)
{
    return n ? PgParam::number(*n) : PgParam::null();
}

// A line's time as it reads, without a zone: its arithmetic is that of the line's records (the
// seconds between two readings), and it costs no time-zone lookups, which a year of a line's
// stations would otherwise pay many thousand times.
QDateTime wallTime(const QString& text)
{
    // "YYYY-MM-DDTHH:MM:SS", as the statements write it.
    if (text.size() != 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T'
        || text[13] != u':' || text[16] != u':')
        return {};
    const auto n = [&](int at, int len) {
        int v = 0;
        for (int i = at; i < at + len; ++i) {
            if (!text[i].isDigit())
                return -1;
            v = v * 10 + (text[i].unicode() - u'0');
        }
        return v;
    };
    const QDate d(n(0, 4), n(5, 2), n(8, 2));
    const QTime t(n(11, 2), n(14, 2), n(17, 2));
    if (!d.isValid() || !t.isValid())
        return {};
    // UTC has no daylight-saving jumps, so each valid date and time exists once and differences
    // are plain seconds. Times compared with these must carry the same spec, as spreadOverHours
    // takes care to do.
    return QDateTime(d, t, Qt::UTC);
}

// Writes the same 19-character form that wallTime reads, with no zone suffix.
QString iso(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// A null date has the year 0 in Qt and so fails here too.
bool inYears(const QDate& d)
{
    return d.year() >= kFirstYear && d.year() <= kLastYear;
}

// The period of these questions: both dates, in order, within the years a line can have
// written, and at most kMaxQuestionDays long.
bool checkPeriod(const Period& p, QString* error)
{
    if (!inYears(p.from) || !inYears(p.to)) {
        *error
            = QStringLiteral("dates must lie in the years %1 to %2").arg(kFirstYear).arg(kLastYear);
        return false;
    }
    // Both dates belong to the period, so its length is daysTo plus one: the 1st to the 3rd are 2
    // days apart but 3 days long. Hence >= and not >.
    if (p.from.daysTo(p.to) >= kMaxQuestionDays) {
        *error = QStringLiteral("the period is longer than %1 days").arg(kMaxQuestionDays);
        return false;
    }
    return true;
}

// The shared parser's filter, narrowed by the limits of these questions. Empty means refused, and
// error then holds the text for the 400 answer, whichever of the two checks failed.
std::optional<RunFilter> questionFilter(const QUrlQuery& q, QString* error)
{
    auto filter = parseRunFilter(q, error);
    if (filter && !checkPeriod(filter->period, error))
        return std::nullopt;
    return filter;
}

std::optional<Period> questionPeriod(const QUrlQuery& q, QString* error)
{
    auto period = parsePeriod(q, error);
    if (period && !checkPeriod(*period, error))
        return std::nullopt;
    return period;
}

// An optional whole number within lo..hi; false (with the error) when present and not one.
bool numberParam(
    const QUrlQuery& q, const char* key, int lo, int hi, std::optional<int>* out, QString* error)
{
    // Cleared first, so that a missing parameter returns true with an empty value. Callers tell
    // "not given" from "wrong" by the return value alone.
    out->reset();
    const QString name = QString::fromLatin1(key);
    if (!q.hasQueryItem(name))
        return true;
    // At most six digits, so the value cannot overflow an int.
    static const QRegularExpression form(QStringLiteral("^-?\\d{1,6}$"));
    const QString text = q.queryItemValue(name, QUrl::FullyDecoded);
    const int value = text.toInt();
    // The form has to be tested as well as the range: toInt gives 0 for text such as "abc", which
    // would pass wherever 0 lies in the range, as it does for the station of oplog.
    if (!form.match(text).hasMatch() || value < lo || value > hi) {
        *error = QStringLiteral("%1 must be a number from %2 to %3").arg(name).arg(lo).arg(hi);
        return false;
    }
    *out = value;
    return true;
}

// Pages count from 1, and a missing page is the first. Handlers turn it into an offset of (page -
// 1) times the page size.
bool pageParam(const QUrlQuery& q, int* page, QString* error)
{
    std::optional<int> p;
    if (!numberParam(q, "page", 1, kMaxPage, &p, error))
        return false;
    *page = p.value_or(1);
    return true;
}

bool requiredLine(const QUrlQuery& q, QString* line, QString* error)
{
    const auto l = parseLine(q, error);
    if (!l)
        return false;
    // parseLine accepts a query without a line and gives an empty one, which suits filters. Here
    // that case is an error of its own.
    if (l->isEmpty()) {
        *error = QStringLiteral("line is required");
        return false;
    }
    *line = *l;
    return true;
}

// "YYYY-MM-DDTHH:MM[:SS]", or a date: its start, or for the end of a range the next day's.
std::optional<QDateTime> moment(const QString& text, bool end)
{
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}(T\\d{2}:\\d{2}(:\\d{2})?)?$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // Ten characters can only be the date form. As an end, 2024-03-05 becomes 2024-03-06T00:00,
    // which takes in the whole of the 5th.
    if (text.size() == 10) {
        const auto d = parseIsoDate(text);
        if (!d)
            return std::nullopt;
        return QDateTime(end ? d->addDays(1) : *d, QTime(0, 0));
    }
    QDateTime t = QDateTime::fromString(text,
        text.size() == 16 ? QStringLiteral("yyyy-MM-ddTHH:mm")
                          : QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // The pattern checks digits and separators only, so 2024-02-30T10:00 gets this far and is
    // refused here.
    if (!t.isValid())
        return std::nullopt;
    // The end is moved one second past the time given, to match the exclusive end of the date
    // form: 10:15 becomes 10:15:01, so the reading at 10:15:00 still lies before it.
    return end ? t.addSecs(1) : t;
}

// A code without a name still gets a readable cell in the CSV: the word for "code" followed by its
// number. The JSON answers send the empty name instead, next to the code itself.
QString kindLabel(int code)
{
    const QString name = ngKindName(code);
    return name.isEmpty() ? QStringLiteral("コード%1").arg(code) : name;
}

// A run of the database as its task file would read: the five job fields, start and end with
// every part, the stations in file order, so that the shared writers make the line's record.
TaskMoment momentOf(const QDateTime& t)
{
    TaskMoment m;
    m.parts = { t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
        t.time().minute(), t.time().second() };
    // Six low bits, one for each of the six parts filled in above, mark them all as present.
    m.present = 0x3F;
    return m;
}

// Expects one column layout from the run list, single-run and order statements: 1 to 5 the job
// fields, 6 the start, 7 the end, 8 a JSON array with three numbers for each station. Column 0 is
// left to the callers, which use it as the line.
TaskRecord recordOf(const PgResult& r, int row)
{
    TaskRecord rec;
    rec.readable = true;
    rec.head = { r.text(row, 1), r.text(row, 2), r.text(row, 3), r.text(row, 4), r.text(row, 5) };
    const QDateTime start = wallTime(r.text(row, 6));
    const QDateTime end = wallTime(r.text(row, 7));
    // A run without a valid start keeps its start section and work date unset, and likewise the
    // end below. The writers then see a record with that section missing, not one with a zero
    // time.
    if (start.isValid()) {
        rec.hasStartSection = true;
        rec.start = momentOf(start);
        rec.workDate = { start.date().year(), start.date().month(), start.date().day() };
    }
    if (end.isValid()) {
        rec.hasEndSection = true;
        rec.endSections = 1;
        rec.end = momentOf(end);
    }
    // Text that is not a JSON array gives an empty array here, and the record then simply has no
    // stations.
    for (const QJsonValue& v : QJsonDocument::fromJson(r.value(row, 8)).array()) {
        const QJsonArray s = v.toArray();
        rec.stations.push_back(
            { int(s.at(0).toInteger()), int(s.at(1).toInteger()), int(s.at(2).toInteger()) });
    }
    return rec;
}

QByteArray attachment(const QString& name)
{
    // The plain name for old clients, the UTF-8 one for every browser of today.
    QString plain;
    // Quotes, backslashes and control characters would break the quoted header value, and
    // characters beyond ASCII do not belong in it, so each becomes an underscore. NG原因_1.csv turns
    // into NG___1.csv here, while the second name keeps the original in percent-encoded UTF-8.
    for (QChar c : name)
        plain += (c.unicode() < 0x7F && c.unicode() >= 0x20 && c != u'"' && c != u'\\') ? c : u'_';
    return "attachment; filename=\"" + plain.toLatin1() + "\"; filename*=UTF-8''"
        + QUrl::toPercentEncoding(name);
}

ApiResponse downloadHead(const QByteArray& type, const QString& name)
{
    ApiResponse head;
    head.contentType = type;
    head.headers.emplaceBack("Content-Disposition", attachment(name));
    // The same address can give other data later, as runs are added, so browsers and proxies must
    // not keep a copy.
    head.headers.emplaceBack("Cache-Control", "no-store");
    return head;
}

constexpr auto kCsvType = "text/csv; charset=utf-8";

} // namespace

// Splits one station's sheets and NG of a run over the clock hours it touched. Sheets follow
// running time; NG follows the pictures of each hour, or running time when there are none. For
// 09:30 to 11:00 with 300 sheets the overlaps are 1800 and 3600 of 5400 seconds, so hour 9 gets
// 100 sheets and hour 10 gets 200. With 30 NG and pictures 3 to 1, the hours get 22.5 and 7.5. An
// invalid or reversed time range gives an empty list.
QList<HourShare> spreadOverHours(const StationHours& s)
{
    QList<HourShare> out;
    if (!s.start.isValid() || !s.end.isValid() || s.end < s.start)
        return out;
    const qint64 total = s.start.secsTo(s.end);
    // In the start's own time spec: a local hour compared with a zoneless reading would cost a
    // time-zone lookup per comparison.
    QDateTime hour(s.start.date(), QTime(s.start.time().hour(), 0), s.start.timeSpec());
    QList<qint64> overlap;
    // The body must run once even when start and end are equal, or a run of no length would lose
    // its sheets. An end exactly on the hour does not open another hour: 11:00 stops after hour
    // 10.
    do {
        const QDateTime next = hour.addSecs(3600);
        const QDateTime a = std::max(hour, s.start), b = std::min(next, s.end);
        out.append(HourShare { hour, 0, 0, false });
        // A run of no length has one hour, and an overlap of 1 against a weight of 1 gives that
        // hour everything without dividing by zero.
        overlap.append(total == 0 ? 1 : std::max<qint64>(0, a.secsTo(b)));
        hour = next;
    } while (hour < s.end);
    const qint64 weight = total == 0 ? 1 : total;
    qint64 pictures = 0;
    QList<qint64> perHour(out.size(), 0);
    // A picture count must carry the exact start of its hour to match. Counts for hours outside
    // the run are left out of the total too, so the shares of the remaining hours still add up to
    // one.
    for (const auto& [at, count] : s.pictures) {
        for (qsizetype i = 0; i < out.size(); ++i) {
            if (out[i].hour == at) {
                perHour[i] += count;
                pictures += count;
            }
        }
    }
    for (qsizetype i = 0; i < out.size(); ++i) {
        HourShare& h = out[i];
        h.sheets = double(s.sheets) * double(overlap[i]) / double(weight);
        h.ng = pictures > 0 ? double(s.ng) * double(perHour[i]) / double(pictures)
                            : double(s.ng) * double(overlap[i]) / double(weight);
        // Pictures may crowd into an hour that ran few sheets: 5 NG against 2 sheets is cut to 2
        // and marked. The part cut off is not moved to another hour, so the hours can add up to
        // less than the station's NG. The small tolerance keeps rounding noise from setting the
        // mark.
        if (h.ng > h.sheets + 1e-9) {
            h.ng = h.sheets;
            h.capped = true;
        }
    }
    return out;
}

// Takes a function, not a database, and calls it when an answer needs its queries. The produce
// callbacks capture this object, so it must outlive the downloads it has handed out.
PlantQuestions::PlantQuestions(std::function<PlantDatabase&()> database)
    : m_database(std::move(database))
{
}

// An empty result means the path is not one of these questions, which leaves the caller free to
// try elsewhere. A known path with bad parameters gives an error answer instead.
std::optional<ApiResponse> PlantQuestions::route(const QByteArray& path, const QByteArray& query)
{
    if (path == "/api/ngcause")
        return ngCause(query);
    if (path == "/api/ngcause/pictures")
        return ngCausePictures(query);
    if (path == "/api/ngcause.csv")
        return ngCauseCsv(query);
    if (path == "/api/ngtime")
        return ngTime(query);
    if (path == "/api/pictures")
        return pictures(query);
    if (path == "/api/oplog")
        return oplog(query);
    if (path == "/api/runs.csv")
        return runsCsv(query);
    if (path == "/api/order.zip")
        return orderZip(query);
    // The id part accepts anything but a slash, so that a run id which is not a number gets a
    // clear 400 and does not pass as an unknown path.
    static const QRegularExpression runPath(
        QStringLiteral("^/api/runs/([^/]+)/(timeline|record\\.txt|record\\.csv)$"));
    const QRegularExpressionMatch m = runPath.match(QString::fromLatin1(path));
    if (!m.hasMatch())
        return std::nullopt;
    const auto id = parseId(m.captured(1));
    if (!id)
        return ApiResponse::error(400, "run id must be a number");
    if (m.captured(2) == u"timeline")
        return runTimeline(*id);
    return runRecord(*id, m.captured(2) == u"record.csv");
}

// Shared by the JSON answer and the CSV, so both show the same counts in the same order. Writes
// out only when both statements succeeded; on any other status the caller's object is untouched.
PlantDatabase::Status PlantQuestions::causes(const RunFilter& f, QJsonObject* out)
{
    const std::vector<PgParam> params { dateParam(f.period.from), dateParam(f.period.to),
        optionalText(f.line), optionalText(f.customer), optionalText(f.order) };
    PlantDatabase& db = m_database();
    Status status;
    const PgResult c = db.query(questions::kNgCauses, params, &status);
    if (status != Status::Ok)
        return status;
    struct Cause {
        int station, code;
        qint64 count;
    };
    std::vector<Cause> list;
    std::map<int, qint64> picturesOf;
    qint64 total = 0;
    for (int i = 0; i < c.rows(); ++i) {
        list.push_back({ int(c.number(i, 0)), int(c.number(i, 1)), c.number(i, 2) });
        // The sums by station and over all come from the same rows as the causes, so the counts in
        // the list add up to the total exactly.
        picturesOf[list.back().station] += list.back().count;
        total += list.back().count;
    }
    // The Pareto order: most first; equal counts by station, then code.
    std::sort(list.begin(), list.end(), [](const Cause& a, const Cause& b) {
        return a.count != b.count
            ? a.count > b.count
            : (a.station != b.station ? a.station < b.station : a.code < b.code);
    });
    QJsonArray causes;
    for (const Cause& k : list)
        causes.append(QJsonObject { { "station", k.station }, { "result_code", k.code },
            { "kind_name", ngKindName(k.code) }, { "count", k.count } });
    // Takes the same five parameters in the same order as the first statement. A station that has
    // pictures but no row here appears among the causes and not in the station list.
    const PgResult s = db.query(questions::kNgCauseStations, params, &status);
    if (status != Status::Ok)
        return status;
    QJsonArray stations;
    for (int i = 0; i < s.rows(); ++i) {
        const int station = int(s.number(i, 0));
        // Both NG figures are sent along, and ng_capped tells the client that the sent figure was
        // higher than the one used.
        stations.append(QJsonObject { { "station", station }, { "sheets", s.number(i, 1) },
            { "ng", s.number(i, 2) }, { "ng_sent", s.number(i, 3) }, { "runs", s.number(i, 4) },
            { "ng_capped", s.number(i, 3) > s.number(i, 2) },
            { "pictures", picturesOf.count(station) ? picturesOf[station] : 0 } });
    }
    *out = QJsonObject { { "from", f.period.from.toString(Qt::ISODate) },
        { "to", f.period.to.toString(Qt::ISODate) }, { "total", total }, { "causes", causes },
        { "stations", stations } };
    return Status::Ok;
}

ApiResponse PlantQuestions::ngCause(const QByteArray& query)
{
    QString error;
    const auto filter = questionFilter(parseQuery(query), &error);
    if (!filter)
        return bad(error);
    QJsonObject out;
    const Status status = causes(*filter, &out);
    return status == Status::Ok ? ApiResponse::json(200, out) : fromStatus(status);
}

ApiResponse PlantQuestions::ngCausePictures(const QByteArray& query)
{
    QString error;
    const QUrlQuery q = parseQuery(query);
    const auto filter = questionFilter(q, &error);
    std::optional<int> station, code;
    int page = 1;
    // The checks stop at the first failure, so error holds the text of that one and no later check
    // overwrites it.
    if (!filter || !numberParam(q, "station", 1, kMaxStation, &station, &error)
        || !numberParam(q, "code", -32768, 32767, &code, &error) || !pageParam(q, &page, &error))
        return bad(error);
    if (!station && !code)
        return bad(QStringLiteral("station or code is required"));
    Status status;
    const PgResult r = m_database().query(questions::kNgCausePictures,
        { dateParam(filter->period.from), dateParam(filter->period.to), optionalText(filter->line),
            optionalText(filter->customer), optionalText(filter->order), optionalNumber(station),
            optionalNumber(code), PgParam::number(kPicturesPageSize + 1),
            PgParam::number(qint64(page - 1) * kPicturesPageSize) },
        &status);
    if (status != Status::Ok)
        return fromStatus(status);
    QJsonArray pictures;
    for (int i = 0; i < std::min(r.rows(), kPicturesPageSize); ++i) {
        const int c = int(r.number(i, 5));
        pictures.append(QJsonObject { { "id", r.number(i, 0) }, { "line", r.text(i, 1) },
            { "station", r.number(i, 2) }, { "taken_at", r.text(i, 3) }, { "seq", r.number(i, 4) },
            { "result_code", c }, { "kind_name", ngKindName(c) }, { "bytes", r.number(i, 6) },
            { "sha256", r.text(i, 7) }, { "run", r.number(i, 8) } });
    }
    return ApiResponse::json(200,
        QJsonObject { { "page", page }, { "page_size", kPicturesPageSize },
            { "more", r.rows() > kPicturesPageSize }, { "pictures", pictures } });
}

ApiResponse PlantQuestions::ngTime(const QByteArray& query)
{
    QString error;
    const QUrlQuery q = parseQuery(query);
    const auto period = questionPeriod(q, &error);
    QString line;
    std::optional<int> station;
    if (!period || !requiredLine(q, &line, &error)
        || !numberParam(q, "station", 1, kMaxStation, &station, &error))
        return bad(error);
    const std::vector<PgParam> params { dateParam(period->from), dateParam(period->to),
        PgParam::text(line), optionalNumber(station) };
    // The three hour and day statements share one parameter list and one connection object; a
    // failure in any of them drops the whole answer.
    PlantDatabase& db = m_database();
    Status status;
    const PgResult d = db.query(questions::kNgDays, params, &status);
    if (status != Status::Ok)
        return fromStatus(status);
    // Keyed by the day's ISO text, so the day column has to come back in the same YYYY-MM-DD form
    // that the loop below builds.
    std::map<QString, int> dayRow;
    for (int i = 0; i < d.rows(); ++i)
        dayRow[d.text(i, 0)] = i;
    // Every day of the period; a day without sheets has no rate, so its line has a gap.
    QJsonArray days;
    for (QDate day = period->from; day <= period->to; day = day.addDays(1)) {
        const QString key = day.toString(Qt::ISODate);
        const auto it = dayRow.find(key);
        const qint64 sheets = it == dayRow.end() ? 0 : d.number(it->second, 1);
        const qint64 ng = it == dayRow.end() ? 0 : d.number(it->second, 2);
        // A rate of null, not 0, marks a day without sheets, since 0 would read as a day without
        // NG. The "t" is how PostgreSQL writes true in text results.
        days.append(QJsonObject { { "day", key }, { "sheets", sheets }, { "ng", ng },
            { "rate", sheets > 0 ? QJsonValue(double(ng) / double(sheets)) : QJsonValue() },
            { "ng_capped", it != dayRow.end() && d.text(it->second, 3) == u"t" } });
    }

    const PgResult s = db.query(questions::kNgHourStations, params, &status);
    if (status != Status::Ok)
        return fromStatus(status);
    const PgResult p = db.query(questions::kNgHourPictures, params, &status);
    if (status != Status::Ok)
        return fromStatus(status);
    // Picture counts are grouped by the same pair of numbers that identifies a row of the station
    // result, so that each station of a run finds its own pictures.
    std::map<std::pair<qint64, int>, QList<std::pair<QDateTime, qint64>>> picturesOf;
    for (int i = 0; i < p.rows(); ++i)
        picturesOf[{ p.number(i, 0), int(p.number(i, 1)) }].append(
            { wallTime(p.text(i, 2)), p.number(i, 3) });
    // One slot for each hour of the day, summed over the whole period: 09:00 to 10:00 of each day
    // ends up in slot 9.
    double sheets[24] = {}, ng[24] = {};
    bool capped[24] = {};
    for (int i = 0; i < s.rows(); ++i) {
        StationHours h;
        h.start = wallTime(s.text(i, 1));
        h.end = wallTime(s.text(i, 2));
        h.sheets = s.number(i, 4);
        h.ng = s.number(i, 5);
        // A station without pictures gets an empty list here, and spreadOverHours then divides its
        // NG by running time.
        h.pictures = picturesOf[{ s.number(i, 0), int(s.number(i, 3)) }];
        const bool limited = s.text(i, 6) == u"t";
        for (const HourShare& share : spreadOverHours(h)) {
            const int hour = share.hour.time().hour();
            sheets[hour] += share.sheets;
            ng[hour] += share.ng;
            // A limit already applied to the station's NG marks just the hours that received some
            // of it; a cut made while spreading marks its own hour.
            capped[hour] |= share.capped || (limited && share.ng > 0);
        }
    }
    QJsonArray hours;
    for (int hour = 0; hour < 24; ++hour) {
        const bool ran = sheets[hour] > 0;
        hours.append(
            QJsonObject { { "hour", hour }, { "sheets", std::round(sheets[hour] * 10) / 10 },
                { "ng", std::round(ng[hour] * 10) / 10 },
                { "rate", ran ? QJsonValue(std::min(1.0, ng[hour] / sheets[hour])) : QJsonValue() },
                { "ng_capped", capped[hour] } });
    }
    return ApiResponse::json(200,
        QJsonObject { { "from", period->from.toString(Qt::ISODate) },
            { "to", period->to.toString(Qt::ISODate) }, { "line", line },
            { "station", station ? QJsonValue(*station) : QJsonValue() }, { "days", days },
            { "hours", hours } });
}

// NG pictures of one run in ten-minute steps, in total and by station. An unknown run and a run
// lacking its start or end both give 404, with different texts.
ApiResponse PlantQuestions::runTimeline(qint64 run)
{
    PlantDatabase& db = m_database();
    Status status;
    const PgResult head = db.query(questions::kRunHead, { PgParam::number(run) }, &status);
    if (status != Status::Ok)
        return fromStatus(status);
    if (head.rows() != 1)
        return ApiResponse::error(404, "not found");
    if (head.isNull(0, 0) || head.isNull(0, 1))
        return ApiResponse::error(404, "the run has no running time");
    const QDateTime start = wallTime(head.text(0, 0));
    const qint64 seconds = std::max<qint64>(0, head.number(0, 2));
    // A run of 1500 seconds has the steps 0, 1 and 2. One of 1200 seconds also has three, the last
    // beginning at the very end. Adding one keeps at least one step for a run of no length.
    const int steps = int(seconds / kStepSeconds) + 1;
    const PgResult r = db.query(questions::kRunTimeline, { PgParam::number(run) }, &status);
    if (status != Status::Ok)
        return fromStatus(status);
    std::vector<qint64> total(size_t(steps), 0);
    std::map<int, std::vector<qint64>> byStation;
    for (int i = 0; i < r.rows(); ++i) {
        // A picture in the end's second of a run a whole number of steps long is the last
        // step's.
        const int step = std::clamp(int(r.number(i, 0)), 0, steps - 1);
        const int station = int(r.number(i, 1));
        auto& v = byStation[station];
        // Fills a new station's list with zeros and leaves a known one as it is, so each station
        // has exactly one count per step and lines up with the step list.
        v.resize(size_t(steps), 0);
        v[size_t(step)] += r.number(i, 2);
        total[size_t(step)] += r.number(i, 2);
    }
    QJsonArray stepList;
    for (int i = 0; i < steps; ++i)
        stepList.append(QJsonObject { { "start", iso(start.addSecs(qint64(i) * kStepSeconds)) },
            { "ng", total[size_t(i)] } });
    QJsonArray stations;
    for (const auto& [station, counts] : byStation) {
        QJsonArray c;
        for (qint64 n : counts)
            c.append(n);
        stations.append(QJsonObject { { "station", station }, { "ng", c } });
    }
    return ApiResponse::json(200,
        QJsonObject { { "id", run }, { "line", head.text(0, 3) }, { "order_no", head.text(0, 4) },
            { "started_at", head.text(0, 0) }, { "ended_at", head.text(0, 1) },
            { "sheets", head.number(0, 5) }, { "ng", head.number(0, 6) },
            { "step_seconds", kStepSeconds }, { "steps", stepList }, { "stations", stations } });
}

ApiResponse PlantQuestions::pictures(const QByteArray& query)
{
    QString error;
    const QUrlQuery q = parseQuery(query);
    QString line;
    std::optional<int> station;
    int page = 1;
    if (!requiredLine(q, &line, &error)
        || !numberParam(q, "station", 1, kMaxStation, &station, &error)
        || !pageParam(q, &page, &error))
        return bad(error);
    // A missing from or to reads as empty text, which moment refuses, so both are required without
    // a check of their own.
    const auto from = moment(q.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded), false);
    const auto to = moment(q.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded), true);
    if (!from || !to)
        return bad(QStringLiteral("from and to must be YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]"));
    if (*from >= *to)
        return bad(QStringLiteral("from is after to"));
    // The end already lies past the last day, so daysTo counts the full length: the 1st to the 3rd
    // becomes the 1st to the 4th, 3 days. That is why this compares with > where checkPeriod needs
    // >=.
    if (!inYears(from->date()) || !inYears(to->date()) || from->daysTo(*to) > kMaxQuestionDays)
        return bad(QStringLiteral("the time range must lie in %1 to %2 and span at most %3 days")
                       .arg(kFirstYear)
                       .arg(kLastYear)
                       .arg(kMaxQuestionDays));
    // "all" and a missing kind mean the same and both reach the statement as null.
    QString kind = q.queryItemValue(QStringLiteral("kind"), QUrl::FullyDecoded);
    if (kind == u"all")
        kind.clear();
    if (!kind.isEmpty() && kind != u"ng" && kind != u"registration")
        return bad(QStringLiteral("kind must be ng, registration or all"));
    Status status;
    const PgResult r = m_database().query(questions::kPictureSearch,
        { PgParam::text(line), optionalNumber(station), PgParam::text(iso(*from)),
            PgParam::text(iso(*to)), optionalText(kind), PgParam::number(kPicturesPageSize + 1),
            PgParam::number(qint64(page - 1) * kPicturesPageSize) },
        &status);
    if (status != Status::Ok)
        return fromStatus(status);
    QJsonArray list;
    for (int i = 0; i < std::min(r.rows(), kPicturesPageSize); ++i) {
        const int c = int(r.number(i, 5));
        // Stays JSON null when the row has no registration picture, so the key is present in each
        // entry and the client need only test its value.
        QJsonValue registration;
        if (!r.isNull(i, 8))
            registration = QJsonObject { { "id", r.number(i, 8) }, { "taken_at", r.text(i, 9) },
                { "result_code", r.number(i, 10) }, { "sha256", r.text(i, 11) } };
        list.append(QJsonObject { { "id", r.number(i, 0) }, { "station", r.number(i, 1) },
            { "taken_at", r.text(i, 2) }, { "seq", r.number(i, 3) }, { "kind", r.text(i, 4) },
            { "result_code", c }, { "kind_name", ngKindName(c) }, { "bytes", r.number(i, 6) },
            { "sha256", r.text(i, 7) }, { "registration", registration } });
    }
    return ApiResponse::json(200,
        QJsonObject { { "line", line }, { "page", page }, { "page_size", kPicturesPageSize },
            { "more", r.rows() > kPicturesPageSize }, { "pictures", list } });
}

// One page of a line's operation log with the stations to choose from. Station 0 is accepted here,
// unlike in the other questions, whose lowest is 1.
ApiResponse PlantQuestions::oplog(const QByteArray& query)
{
    QString error;
    const QUrlQuery q = parseQuery(query);
    const auto period = questionPeriod(q, &error);
    QString line;
    std::optional<int> station;
    int page = 1;
    if (!period || !requiredLine(q, &line, &error)
        || !numberParam(q, "station", 0, kMaxStation, &station, &error)
        || !pageParam(q, &page, &error))
        return bad(error);
    PlantDatabase& db = m_database();
    Status status;
    const PgResult r = db.query(questions::kOplog,
        { PgParam::text(line), dateParam(period->from), dateParam(period->to),
            optionalNumber(station), PgParam::number(kOplogPageSize),
            PgParam::number(qint64(page - 1) * kOplogPageSize) },
        &status);
    if (status != Status::Ok)
        return fromStatus(status);
    // Takes no station and no page, so the list of choices stays complete while the entries are
    // narrowed to one station.
    const PgResult s = db.query(questions::kOplogStations,
        { PgParam::text(line), dateParam(period->from), dateParam(period->to) }, &status);
    if (status != Status::Ok)
        return fromStatus(status);
    QJsonArray entries;
    qint64 total = 0;
    for (int i = 0; i < r.rows(); ++i) {
        entries.append(QJsonObject {
            { "at", r.text(i, 0) }, { "station", r.number(i, 1) }, { "text", r.text(i, 2) } });
        // The total travels as a column of the rows, which is why no extra row is fetched here to
        // detect a next page. A page without rows reports 0.
        total = r.number(i, 3);
    }
    QJsonArray stations;
    for (int i = 0; i < s.rows(); ++i)
        stations.append(s.number(i, 0));
    return ApiResponse::json(200,
        QJsonObject { { "line", line }, { "from", period->from.toString(Qt::ISODate) },
            { "to", period->to.toString(Qt::ISODate) }, { "page", page },
            { "page_size", kOplogPageSize }, { "total", total }, { "entries", entries },
            { "stations", stations } });
}

ApiResponse PlantQuestions::runsCsv(const QByteArray& query)
{
    QString error;
    const auto filter = questionFilter(parseQuery(query), &error);
    if (!filter)
        return bad(error);
    ApiResponse r;
    // The filter is copied into the callback, because the local one is gone by the time the stream
    // is written.
    r.produce = [this, f = *filter](ResponseStream& stream) {
        const auto sink = [&stream](QByteArray b) { return stream.write(std::move(b)); };
        CsvStream csv(sink);
        bool begun = false;
        int n = 0;
        // Sends the head and the heading row once, at the first batch. Until then nothing has gone
        // out, so a statement that fails early can still be answered with its proper status.
        const auto start = [&] {
            if (begun)
                return;
            begun = true;
            stream.begin(downloadHead(kCsvType,
                QStringLiteral("検査履歴_%1_%2.csv")
                    .arg(f.period.from.toString(QStringLiteral("yyyyMMdd")),
                        f.period.to.toString(QStringLiteral("yyyyMMdd")))));
            csv.row(QStringList { QStringLiteral("ライン") } + runListCsvHeading());
        };
        const Status status = m_database().forEachBatch(questions::runRecords(f.sort, f.descending),
            { dateParam(f.period.from), dateParam(f.period.to), optionalText(f.line),
                optionalText(f.customer), optionalText(f.order) },
            kDownloadBatch, [&](const PgResult& rows) {
                start();
                // The row number runs on across batches: the first row of the second batch is 501.
                // Returning false when a row cannot be written ends the reading instead of
                // fetching the rest for nobody.
                for (int i = 0; i < rows.rows(); ++i) {
                    if (!csv.row(QStringList { rows.text(i, 0) }
                            + runListCsvRow(++n, recordOf(rows, i))))
                        return false;
                }
                return true;
            });
        if (status != Status::Ok) {
            stream.fail(fromStatus(status));
            return;
        }
        // With no runs in the period no batch has called this yet, and the download is then a file
        // with just its heading.
        start();
        if (csv.finish())
            stream.finish();
    };
    return r;
}

// One run's record, either as the station CSV or as the text record. Both are built from the same
// TaskRecord, and the stream is finished only if the write went through.
ApiResponse PlantQuestions::runRecord(qint64 run, bool csv)
{
    ApiResponse r;
    r.produce = [this, run, csv](ResponseStream& stream) {
        Status status;
        const PgResult rows
            = m_database().query(questions::kRunRecord, { PgParam::number(run) }, &status);
        // Checked before the head is sent, so a database error or an unknown run is answered as
        // 503, 500 or 404 and not as an empty file.
        if (status != Status::Ok || rows.rows() != 1) {
            stream.fail(
                status != Status::Ok ? fromStatus(status) : ApiResponse::error(404, "not found"));
            return;
        }
        const TaskRecord record = recordOf(rows, 0);
        // As the line writes them beside each other for one run.
        if (csv) {
            stream.begin(downloadHead(kCsvType, QString::fromUtf8(kRunRecordCsvFileName)));
            if (stream.write(encodeCsv(runStationsCsv(record))))
                stream.finish();
        } else {
            stream.begin(
                downloadHead("text/plain; charset=utf-16", QString::fromUtf8(kRunRecordFileName)));
            if (stream.write(encodeRecordText(runRecordText(record))))
                stream.finish();
        }
    };
    return r;
}

ApiResponse PlantQuestions::ngCauseCsv(const QByteArray& query)
{
    QString error;
    const auto filter = questionFilter(parseQuery(query), &error);
    if (!filter)
        return bad(error);
    ApiResponse r;
    r.produce = [this, f = *filter](ResponseStream& stream) {
        QJsonObject table;
        // Runs before the stream begins, so a failure here still gets an error answer. The
        // finished JSON table is then read back, which keeps the CSV's figures and order equal to
        // those of the JSON answer.
        const Status status = causes(f, &table);
        if (status != Status::Ok) {
            stream.fail(fromStatus(status));
            return;
        }
        stream.begin(downloadHead(kCsvType,
            QStringLiteral("NG原因_%1_%2.csv")
                .arg(f.period.from.toString(QStringLiteral("yyyyMMdd")),
                    f.period.to.toString(QStringLiteral("yyyyMMdd")))));
        CsvStream csv([&stream](QByteArray b) { return stream.write(std::move(b)); });
        csv.row({ QStringLiteral("駒"), QStringLiteral("種類"), QStringLiteral("結果コード"),
            QStringLiteral("NG画像数"), QStringLiteral("構成比(%)"),
            QStringLiteral("累積構成比(%)") });
        const qint64 total = table.value("total").toInteger();
        qint64 sum = 0;
        for (const QJsonValue& v : table.value("causes").toArray()) {
            const QJsonObject c = v.toObject();
            const qint64 count = c.value("count").toInteger();
            // Running sum for the cumulative column, which relies on causes() having sorted by
            // count. Counts of 50, 30 and 20 give shares of 50.0, 30.0 and 20.0 and cumulative
            // values of 50.0, 80.0 and 100.0. Summing counts and not rounded shares makes the last
            // row come out at 100.0.
            sum += count;
            const auto percent = [&](qint64 n) {
                return QString::number(total > 0 ? 100.0 * double(n) / double(total) : 0.0, 'f', 1);
            };
            if (!csv.row({ QString::number(c.value("station").toInt()),
                    kindLabel(c.value("result_code").toInt()),
                    QString::number(c.value("result_code").toInt()), QString::number(count),
                    percent(count), percent(sum) }))
                return;
        }
        if (csv.finish())
            stream.finish();
    };
    return r;
}

// All runs of one order as an archive: a station table over all runs at the top, then a folder for
// each run with its text record, its CSV and its pictures. The order number is required; the line
// only narrows the choice.
ApiResponse PlantQuestions::orderZip(const QByteArray& query)
{
    QString error;
    const QUrlQuery q = parseQuery(query);
    const QString order = q.queryItemValue(QStringLiteral("order"), QUrl::FullyDecoded).trimmed();
    const auto line = parseLine(q, &error);
    if (!line)
        return bad(error);
    if (order.isEmpty() || order.size() > kMaxFilterChars)
        return bad(
            QStringLiteral("order is required (at most %1 characters)").arg(kMaxFilterChars));
    ApiResponse r;
    r.produce = [this, order, line = *line](ResponseStream& stream) {
        PlantDatabase& db = m_database();
        Status status;
        const PgResult runs = db.query(
            questions::kOrderRecords, { PgParam::text(order), optionalText(line) }, &status);
        if (status != Status::Ok || runs.rows() == 0) {
            stream.fail(status != Status::Ok ? fromStatus(status)
                                             : ApiResponse::error(404, "no run of this order"));
            return;
        }
        // The order number becomes a file and folder name, so it passes through the sanitiser
        // first. If nothing is left of it, a fixed name keeps the paths from starting with an
        // empty part.
        const QString orderPart = sanitiseNamePart(order).isEmpty() ? QStringLiteral("noname")
                                                                    : sanitiseNamePart(order);
        stream.begin(downloadHead("application/zip", orderPart + QStringLiteral(".zip")));
        ZipStream zip([&stream](QByteArray b) { return stream.write(std::move(b)); });
        // Run folders as the line's record export names them: the order, then order(1), ….
        QStringList folders;
        QList<QStringList> list { QStringList {
                                      QStringLiteral("ライン"), QStringLiteral("フォルダ") }
            + runStationsCsvHeading() };
        // The combined table comes first in the archive and needs all runs, so the records are
        // read in one pass and kept for the folders of the second pass. Pictures are far larger
        // and are fetched run by run instead.
        std::vector<TaskRecord> records;
        for (int i = 0; i < runs.rows(); ++i) {
            records.push_back(recordOf(runs, i));
            folders << (i == 0 ? orderPart : QStringLiteral("%1(%2)").arg(orderPart).arg(i));
            for (const QStringList& row : runStationsCsvRows(records.back()))
                list << (QStringList { runs.text(i, 0), folders.back() } + row);
        }
        // Taken once, so that all entries without a time of their own carry the same one.
        const QDateTime now = QDateTime::currentDateTime();
        if (!zip.add(QString::fromUtf8(kRunRecordCsvFileName), encodeCsv(list), now))
            return;
        for (int i = 0; i < runs.rows(); ++i) {
            const TaskRecord& rec = records[size_t(i)];
            const QDateTime ended = wallTime(runs.text(i, 7));
            const QString dir = folders[i] + u'/';
            if (!zip.add(dir + QString::fromUtf8(kRunRecordFileName),
                    encodeRecordText(runRecordText(rec)), ended.isValid() ? ended : now)
                || !zip.add(dir + QString::fromUtf8(kRunRecordCsvFileName),
                    encodeCsv(runStationsCsv(rec)), ended.isValid() ? ended : now))
                return;
            // Tells apart the two ways the picture loop can end early. If the archive could not be
            // written there is no one to report to and the callback just returns; if the database
            // failed, the stream is told so.
            bool sent = true;
            const QByteArray sql = questions::kRunPictureFiles;
            const Status pictures = db.forEachBatch(
                sql, { PgParam::number(runs.number(i, 9)) }, kPictureBatch,
                [&](const PgResult& rows) {
                    for (int k = 0; k < rows.rows(); ++k) {
                        // A row without file content is skipped, so the archive holds no empty
                        // picture for it.
                        if (rows.isNull(k, 4))
                            continue;
                        const QDateTime taken = wallTime(rows.text(k, 1));
                        // The name K6_cmd_proc gives a picture in a run folder.
                        const QString name = QString::asprintf("駒%02d_%04d_%04d_%06d_%03d.jpg",
                            int(rows.number(k, 0)), taken.date().year(),
                            taken.date().month() * 100 + taken.date().day(),
                            taken.time().hour() * 10000 + taken.time().minute() * 100
                                + taken.time().second(),
                            int(rows.number(k, 2)));
                        if (!zip.add(dir + name, rows.value(k, 4), taken)) {
                            sent = false;
                            return false;
                        }
                    }
                    return true;
                },
                PgFormat::Binary);
            if (!sent)
                return;
            if (pictures != Status::Ok) {
                stream.fail(fromStatus(pictures));
                return;
            }
        }
        // A ZIP is readable only with the directory at its end, so the stream is marked finished
        // only after that has been written.
        if (zip.finish())
            stream.finish();
    };
    return r;
}

} // namespace k6::plant
