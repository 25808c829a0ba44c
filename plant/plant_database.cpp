/*
 * Runs the plant view's questions over one libpq connection and shapes the rows into JSON objects,
 * live lines or picture bytes. Most questions go through exec, which calls connect first, so the
 * connection opens on first use and is made again after a break; forEachBatch and listen call
 * connect themselves. The questions hand over their result only when they return Ok. Columns are
 * read by position, so a changed column order in the statements has to be followed here.
 */
#include "plant/plant_database.h"

#include "common/core/ng_kind.h"
#include "common/core/running_time.h"
#include "plant/archive_outlook.h"
#include "plant/plant_statements.h"
#include "plant/retention_settings.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace k6::plant {

namespace {

// A question that takes longer than this is cut off by the server, so that one heavy request
// cannot hold a worker for long.
// The questions are short: compiling them (JIT) would cost more than it saves.
constexpr auto kSetupSql
    = "SET statement_timeout = 10000; SET default_transaction_read_only = on; SET jit = off";

// Keeps SQL NULL apart from an empty text: the page gets a JSON null for the one and "" for the
// other.
QJsonValue nullableText(const PgResult& r, int row, int col)
{
    if (r.isNull(row, col))
        return QJsonValue::Null;
    return r.text(row, col);
}

// The ISO form, such as 2024-03-05, is read the same way by the server whatever its DateStyle is.
PgParam dateParam(const QDate& d)
{
    return PgParam::text(d.toString(Qt::ISODate).toLatin1());
}

// Null for an empty filter: the question then means every one.
PgParam optionalText(const QString& s)
{
    return s.isEmpty() ? PgParam::null() : PgParam::text(s);
}

} // namespace

// Opens nothing yet: the first connect does, so an object can be made while the server is down.
PlantDatabase::PlantDatabase(QByteArray conninfo)
    : m_conninfo(std::move(conninfo))
{
}

PlantDatabase::~PlantDatabase() = default;

// Returns at once when the connection works. Otherwise it opens one, asks the server what the role
// may change, and keeps the connection only when the answer is an empty text. *writeRights is set
// only when the rights were the reason for the refusal, so a caller can tell that from a server
// that cannot be reached.
bool PlantDatabase::connect(QString* writeRights)
{
    if (m_db.isOpen() && !m_db.isBroken())
        return true;
    // Our application name and timeout are defaults that the conninfo may change.
    if (!m_db.open(QString::fromUtf8(m_conninfo),
            { .applicationName = "k6_plantd",
                .connectTimeoutSeconds = 5,
                .conninfoOverrides = true,
                .setupSql = kSetupSql })) {
        // The libpq message names host and user, never the password.
        std::fprintf(stderr, "k6_plantd: cannot connect to the plant database: %s\n",
            qPrintable(m_db.error()));
        return false;
    }
    // A viewer reads: every new connection is checked, also one made after the start.
    const PgResult rights = m_db.exec(statements::kWriteRights);
    // Rights that cannot be read count as too many: the text is then not empty, and the connection
    // is refused like one whose role may write.
    const QString why = rights.ok() && rights.rows() == 1
        ? rights.text(0, 0)
        : QStringLiteral("its rights cannot be read (%1)").arg(m_db.error());
    if (why.isEmpty()) {
        // Counted only after the check has passed, so a changed number always means a new
        // connection that is in use.
        ++m_connections;
        return true;
    }
    // Without this the next call would find an open connection at the top, return true and skip
    // the check of the rights.
    m_db.close();
    const QString text
        = QStringLiteral("the database role may change the plant database (%1): give k6_plantd"
                         " a login in the role k6_reader and nothing else")
              .arg(why);
    if (writeRights)
        *writeRights = text;
    // Every later question tries to connect again and would be refused again; the flag keeps that
    // to one line in the log for the life of the object.
    if (!m_reported)
        std::fprintf(stderr, "k6_plantd: %s\n", qPrintable(text));
    m_reported = true;
    return false;
}

// Sets *status on every path. Callers look at it before the rows, because all other outcomes come
// with an empty result.
PgResult PlantDatabase::exec(
    const char* sql, const std::vector<PgParam>& params, Status* status, PgFormat format)
{
    // The first round may meet a connection that died while idle; the second then runs on the one
    // that connect makes anew. Asking twice does no harm, as the questions only read.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!connect()) {
            *status = Status::Unavailable;
            return PgResult();
        }
        PgResult r = m_db.exec(sql, params, format);
        if (r.ok()) {
            *status = Status::Ok;
            return r;
        }
        std::fprintf(stderr, "k6_plantd: query failed: %s\n", qPrintable(m_db.error()));
        // The connection still stands, so the server turned down the statement itself, for example
        // because it ran past the time limit. Another try would most likely end the same way.
        if (!m_db.isBroken()) {
            *status = Status::Failed;
            return PgResult();
        }
        // The server went away under us (restart, failover): one more try on a new connection.
    }
    *status = Status::Unavailable;
    // Reached only when the connection broke in both rounds.
    return PgResult();
}

// Unlike exec this does not start over after a break: take has already had some of the rows, and a
// second run would hand them over again.
PlantDatabase::Status PlantDatabase::forEachBatch(const QByteArray& sql,
    const std::vector<PgParam>& params, int batch, const std::function<bool(const PgResult&)>& take,
    PgFormat format)
{
    if (!connect())
        return Status::Unavailable;
    // A cursor declared without HOLD lives only inside a transaction, so one is opened around the
    // whole reading.
    if (!m_db.begin()) {
        std::fprintf(stderr, "k6_plantd: query failed: %s\n", qPrintable(m_db.error()));
        return m_db.isBroken() ? Status::Unavailable : Status::Failed;
    }
    // The server's time limit applies to each FETCH by itself, so a long download may take longer
    // than ten seconds in all.
    const QByteArray fetch = "FETCH " + QByteArray::number(batch) + " FROM k6_download";
    // The values are bound here, once. The rows' format is chosen at the FETCH, which is why this
    // statement stays with text. The sql is joined into the command, so it has to be one query
    // without a closing semicolon.
    PgResult declared = m_db.exec(
        ("DECLARE k6_download NO SCROLL CURSOR FOR " + sql).constData(), params, PgFormat::Text);
    bool ok = declared.ok();
    while (ok) {
        PgResult rows = m_db.exec(fetch.constData(), {}, format);
        if (!rows.ok()) {
            ok = false;
            break;
        }
        // With batches of 500, 1200 rows come as 500, 500 and 200, and the short batch ends the
        // loop without another question; exactly 1000 rows cost one more, empty FETCH. take runs
        // before the size is compared, so the short last batch is handed over too, and take never
        // sees an empty one.
        if (rows.rows() == 0 || !take(rows) || rows.rows() < batch)
            break;
    }
    if (!ok) {
        std::fprintf(stderr, "k6_plantd: query failed: %s\n", qPrintable(m_db.error()));
        // Asked before the rollback, which is a command of its own and could change the
        // connection's state.
        const bool broken = m_db.isBroken();
        m_db.rollback();
        return broken ? Status::Unavailable : Status::Failed;
    }
    // Nothing was written, so there is nothing to commit. The rollback also closes the cursor,
    // including when take stopped early.
    m_db.rollback();
    return Status::Ok;
}

// Answers one page of runs. The total comes along in column 10 of the rows, so a page with rows
// needs only one question.
PlantDatabase::Status PlantDatabase::runs(const RunFilter& filter, QJsonObject* out)
{
    const QByteArray sql = statements::runs(filter.sort, filter.descending);
    // The order is that of the statement's placeholders: five filter values, then page size and
    // offset. Page 1 skips no rows, page 3 skips two page sizes; the product is worked out in 64
    // bits so that a high page number does not overflow.
    std::vector<PgParam> params { dateParam(filter.period.from), dateParam(filter.period.to),
        optionalText(filter.line), optionalText(filter.customer), optionalText(filter.order),
        PgParam::number(kRunsPageSize), PgParam::number(qint64(filter.page - 1) * kRunsPageSize) };
    Status status;
    const PgResult r = exec(sql.constData(), params, &status);
    if (status != Status::Ok)
        return status;

    QJsonArray runs;
    qint64 total = 0;
    for (int i = 0; i < r.rows(); ++i) {
        runs.append(QJsonObject {
            { "id", r.number(i, 0) },
            { "line", r.text(i, 1) },
            { "customer", r.text(i, 2) },
            { "order_no", r.text(i, 3) },
            { "product", r.text(i, 4) },
            { "operator", r.text(i, 5) },
            { "started_at", nullableText(r, i, 6) },
            { "ended_at", nullableText(r, i, 7) },
            { "sheets", r.number(i, 8) },
            { "ng", r.number(i, 9) },
            { "pictures_kept", r.value(i, 11) == "t" },
        });
        total = r.number(i, 10);
    }
    // An empty first page needs no second question: nothing matches, and total is already 0.
    if (r.rows() == 0 && filter.page > 1) {
        // Past the last page: the count alone.
        params.resize(5);
        // Only the five filter values are left after the resize, because the count has no page
        // size or offset to bind.
        const PgResult c = exec(statements::kRunsCount, params, &status);
        if (status != Status::Ok)
            return status;
        total = c.number(0, 0);
    }
    *out = QJsonObject {
        { "total", total },
        { "page", filter.page },
        { "page_size", kRunsPageSize },
        { "runs", runs },
    };
    return Status::Ok;
}

// Fetches the run with its stations and pictures as one row; the two lists arrive as JSON arrays
// in columns 11 and 12 and are turned here into objects with named fields.
PlantDatabase::Status PlantDatabase::run(qint64 id, QJsonObject* out)
{
    Status status;
    const PgResult r = exec(statements::kRun, { PgParam::number(id) }, &status);
    if (status != Status::Ok)
        return status;
    if (r.rows() != 1)
        return Status::NotFound;
    QJsonObject run {
        { "id", r.number(0, 0) },
        { "line", r.text(0, 1) },
        { "customer", r.text(0, 2) },
        { "order_no", r.text(0, 3) },
        { "product", r.text(0, 4) },
        { "operator", r.text(0, 5) },
        { "copies", r.number(0, 6) },
        { "started_at", nullableText(r, 0, 7) },
        { "ended_at", nullableText(r, 0, 8) },
        { "sheets", r.number(0, 9) },
        { "ng", r.number(0, 10) },
        { "pictures_kept", r.value(0, 14) == "t" },
    };

    // A column that does not hold a JSON array gives an empty one, so the loops below then add
    // nothing.
    const auto array = [&](int col) { return QJsonDocument::fromJson(r.value(0, col)).array(); };
    QJsonArray stations;
    for (const QJsonValue& v : array(11)) {
        const QJsonArray s = v.toArray();
        stations.append(QJsonObject {
            { "station", s.at(0).toInteger() },
            { "sheets", s.at(1).toInteger() },
            { "ng", s.at(2).toInteger() },
        });
    }
    run.insert("stations", stations);
    // The text the line's history page shows, so that the page does not work it out again.
    run.insert("running_time",
        r.isNull(0, 13) ? QJsonValue() : QJsonValue(runningDuration(r.number(0, 13))));
    QJsonArray pictures;
    for (const QJsonValue& v : array(12)) {
        const QJsonArray g = v.toArray();
        const int code = int(g.at(6).toInteger());
        pictures.append(QJsonObject {
            { "id", g.at(0).toInteger() },
            { "station", g.at(1).toInteger() },
            { "taken_at", g.at(2) },
            { "seq", g.at(3).toInteger() },
            { "kind", g.at(4).toString() },
            { "bytes", g.at(5).toInteger() },
            { "result_code", code },
            // The name the line's history page gives the code (empty for a code without one).
            { "kind_name", ngKindName(code) },
            // The picture's address carries it, so that a cached picture never stands for
            // another one under the same number.
            { "sha256", g.at(7).toString() },
        });
    }
    run.insert("pictures", pictures);
    *out = run;
    return Status::Ok;
}

// Asks for binary results, so the bytes arrive as they are and not as hex text of twice the size.
PlantDatabase::Status PlantDatabase::picture(qint64 id, const QByteArray& sha256, QByteArray* jpeg)
{
    Status status;
    const PgResult r = exec(statements::kPicture, { PgParam::number(id), PgParam::text(sha256) },
        &status, PgFormat::Binary);
    if (status != Status::Ok)
        return status;
    if (r.rows() != 1)
        return Status::NotFound;
    // Two cases come without bytes, and column 1 tells them apart: null there as well means there
    // is no picture to give, a value means that the picture was too large to load.
    if (r.isNull(0, 0)) {
        if (r.isNull(0, 1))
            return Status::NotFound;
        std::fprintf(stderr,
            "k6_plantd: picture %lld holds more bytes than a picture; not served\n",
            static_cast<long long>(id));
        return Status::TooLarge;
    }
    *jpeg = r.value(0, 0);
    return Status::Ok;
}

// Turns flat rows, one for each line and day, into one entry per line. This relies on the rows of
// a line standing together; a line whose rows were scattered would appear several times.
PlantDatabase::Status PlantDatabase::ngRate(
    const Period& period, const QString& line, QJsonObject* out)
{
    Status status;
    const PgResult r = exec(statements::kNgRate,
        { dateParam(period.from), dateParam(period.to), optionalText(line) }, &status);
    if (status != Status::Ok)
        return status;
    QJsonArray lines;
    QJsonArray days;
    QString current;
    for (int i = 0; i < r.rows(); ++i) {
        const QString name = r.text(i, 0);
        // A change of name closes the group before it. For rows A, A, B the third row files A with
        // two days. The test of i keeps the first row from filing a group under an empty name.
        if (i > 0 && name != current) {
            lines.append(QJsonObject { { "line", current }, { "days", days } });
            days = QJsonArray();
        }
        current = name;
        days.append(QJsonObject {
            { "day", r.text(i, 1) },
            { "sheets", r.number(i, 2) },
            { "ng", r.number(i, 3) },
            { "ng_capped", r.text(i, 4) == QLatin1String("t") },
        });
    }
    // The loop files a group only when the next one begins, so the last is filed here. Without
    // rows there is none, and the list stays empty.
    if (!days.isEmpty())
        lines.append(QJsonObject { { "line", current }, { "days", days } });
    *out = QJsonObject {
        { "from", period.from.toString(Qt::ISODate) },
        { "to", period.to.toString(Qt::ISODate) },
        { "lines", lines },
    };
    return Status::Ok;
}

PlantDatabase::Status PlantDatabase::lines(QJsonObject* out)
{
    Status status;
    const PgResult r = exec(statements::kLines, {}, &status);
    if (status != Status::Ok)
        return status;
    QJsonArray lines;
    for (int i = 0; i < r.rows(); ++i)
        lines.append(QJsonObject {
            { "line", r.text(i, 0) },
            { "last_contact", nullableText(r, i, 1) },
            { "refused_at", nullableText(r, i, 2) },
            { "quiet_seconds", r.isNull(i, 3) ? QJsonValue() : QJsonValue(r.number(i, 3)) },
        });
    *out = QJsonObject { { "lines", lines } };
    return Status::Ok;
}

// Works in up to two questions: the lines' states first, then the numbers of the pictures these
// states name. liveLine puts the two together for each line.
PlantDatabase::Status PlantDatabase::live(
    double silentSeconds, const QString& line, std::vector<LiveLine>* out)
{
    Status status;
    const PgResult r = exec(statements::kLive,
        { PgParam::text(QByteArray::number(silentSeconds)), optionalText(line) }, &status);
    if (status != Status::Ok)
        return status;
    std::vector<LiveRow> rows;
    rows.reserve(size_t(r.rows()));
    for (int i = 0; i < r.rows(); ++i)
        rows.push_back({ r.text(i, 0), r.value(i, 1), r.text(i, 2), r.text(i, 3), r.number(i, 4),
            r.value(i, 5) == "t" });

    // Each named picture's number, once it has arrived, in one question for all lines.
    LivePictureIds ids;
    // Without any picture named, the second question is left out and liveLine gets an empty table.
    const std::vector<LivePictureRef> refs = livePictureRefs(rows);
    if (!refs.empty()) {
        // Five lists side by side: entry i of each belongs to the same picture, so every round of
        // the loop has to add to all of them.
        QStringList lines, names, times, since, patterns;
        // Writes the time down to the millisecond, such as 2024-03-05 14:07:09.250, with no time
        // zone: the statement sees the clock time that the QDateTime holds.
        const auto stamp = [](const QDateTime& t) {
            return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        };
        for (const LivePictureRef& p : refs) {
            lines << p.line;
            names << p.fileName;
            times << stamp(p.takenAt);
            since << stamp(p.since);
            // LIKE's own characters in the name stand for themselves.
            QString pattern = p.prefix;
            // The backslash has to come first; later it would double the ones put in front of %
            // and _. The prefix A_1% becomes A\_1\%, and only the % added after it matches any
            // ending.
            pattern.replace(u'\\', QStringLiteral("\\\\"))
                .replace(u'%', QStringLiteral("\\%"))
                .replace(u'_', QStringLiteral("\\_"));
            patterns << pattern + u'%';
        }
        const PgResult p = exec(statements::kLivePictures,
            { PgParam::textArray(lines), PgParam::textArray(names), PgParam::textArray(times),
                PgParam::textArray(since), PgParam::textArray(patterns) },
            &status);
        if (status != Status::Ok)
            return status;
        // Filed by line first and by file name second, so that the same file name on two lines
        // stays two pictures. A picture without a row here has no entry.
        for (int i = 0; i < p.rows(); ++i)
            ids[p.text(i, 0)].insert(p.text(i, 1), { p.number(i, 2), p.value(i, 3) == "t" });
    }
    // Cleared only after both questions have succeeded, so a caller keeps its former list when one
    // fails.
    out->clear();
    for (const LiveRow& row : rows)
        out->push_back(liveLine(row, ids));
    return Status::Ok;
}

// Asks one question and never looks for pictures, which makes it lighter than live for a check
// that is repeated often.
PlantDatabase::Status PlantDatabase::liveMarks(double silentSeconds, std::vector<LiveMark>* out)
{
    Status status;
    const PgResult r = exec(
        statements::kLiveSilence, { PgParam::text(QByteArray::number(silentSeconds)) }, &status);
    if (status != Status::Ok)
        return status;
    out->clear();
    for (int i = 0; i < r.rows(); ++i)
        out->push_back({ r.text(i, 0), r.number(i, 1), r.value(i, 2) == "t" });
    return Status::Ok;
}

// The statement has a single column, so unlike in picture a row without bytes can mean only one
// thing here: too large.
PlantDatabase::Status PlantDatabase::livePicture(qint64 id, QByteArray* jpeg)
{
    Status status;
    const PgResult r
        = exec(statements::kLivePicture, { PgParam::number(id) }, &status, PgFormat::Binary);
    if (status != Status::Ok)
        return status;
    if (r.rows() != 1)
        return Status::NotFound;
    if (r.isNull(0, 0)) {
        std::fprintf(stderr,
            "k6_plantd: picture %lld holds more bytes than a picture; not served\n",
            static_cast<long long>(id));
        return Status::TooLarge;
    }
    *jpeg = r.value(0, 0);
    return Status::Ok;
}

// LISTEN belongs to the session and ends with it. When connect makes a new connection, here or in
// a later question, nothing repeats it; the caller compares connection() with the number it saw
// when it last listened. The name stands in the command itself because LISTEN takes no parameters.
bool PlantDatabase::listen(const QByteArray& channel)
{
    if (!connect())
        return false;
    // The channel is ours, a plain identifier; quoted all the same.
    const QByteArray sql = "LISTEN \"" + channel + '"';
    if (m_db.execScript(sql))
        return true;
    std::fprintf(
        stderr, "k6_plantd: cannot listen for live states: %s\n", qPrintable(m_db.error()));
    return false;
}

// Adds to the list without clearing it, and hands over what was received even when it returns
// false. It does not connect again, and it drops the channel names, so payloads of several
// channels could not be told apart.
bool PlantDatabase::takeNotifications(QList<QByteArray>* payloads)
{
    std::vector<std::pair<QByteArray, QByteArray>> got;
    const bool ok = m_db.takeNotifications(&got);
    for (auto& [channel, payload] : got)
        payloads->append(payload);
    return ok;
}

// Builds the whole answer from one row: sizes and times as plain columns, the months, settings,
// last maintenance, last failure and growth sample as JSON arrays whose fields are read by
// position.
PlantDatabase::Status PlantDatabase::archive(QJsonObject* out)
{
    Status status;
    const PgResult r = exec(statements::kArchive, {}, &status);
    if (status != Status::Ok)
        return status;
    const auto array = [&](int col) { return QJsonDocument::fromJson(r.value(0, col)).array(); };
    const qint64 pictureBytes = r.number(0, 1);
    QJsonArray months;
    for (const QJsonValue& v : array(2)) {
        const QJsonArray m = v.toArray();
        months.append(QJsonObject {
            { "month", m.at(0).toString() },
            { "bytes", m.at(1).toInteger() },
            { "retired", m.at(2).toBool() },
        });
    }
    // A QJsonValue made without a value is null. A block that the database does not have yet
    // therefore reaches the page as null, and its optional partner stays empty for the outlook
    // below.
    QJsonValue settings;
    std::optional<qint64> limit;
    if (!r.isNull(0, 4)) {
        const QJsonArray s = array(4);
        settings = QJsonObject {
            { "keep_pictures_months", s.at(0).toInteger() },
            { "keep_pictures_gb", s.at(1).toString() },
            { "keep_runs_years", s.at(2).toInteger() },
            { "keep_log_years", s.at(3).toInteger() },
            { "set_at", s.at(4).toString() },
        };
        // The page gets the gigabytes as text, just as they came; the outlook calculates in bytes.
        limit = gigabytesToBytes(s.at(1).toString());
    }
    QJsonValue last;
    std::optional<qint64> sinceMaintenance;
    if (!r.isNull(0, 5)) {
        const QJsonArray l = array(5);
        QJsonArray actions;
        for (const QJsonValue& v : l.at(3).toArray()) {
            const QJsonArray a = v.toArray();
            actions.append(QJsonObject {
                { "action", a.at(0).toString() },
                { "subject", a.at(1).toString() },
                { "rows", a.at(2).toInteger() },
                { "bytes", a.at(3).toInteger() },
            });
        }
        last = QJsonObject {
            { "at", l.at(0).toString() },
            { "picture_bytes", l.at(1).toInteger() },
            { "actions", actions },
        };
        // The time since the last maintenance is not sent to the page; it only goes into the
        // outlook, along with the limit and the growth sample.
        sinceMaintenance = l.at(2).toInteger();
    }
    QJsonValue failure;
    if (!r.isNull(0, 6)) {
        const QJsonArray f = array(6);
        failure = QJsonObject { { "at", f.at(0).toString() }, { "problem", f.at(1).toString() } };
    }
    std::optional<GrowthSample> sample;
    if (!r.isNull(0, 7)) {
        const QJsonArray g = array(7);
        sample = GrowthSample { g.at(0).toInteger(), g.at(1).toInteger(), g.at(2).toInteger() };
    }
    // Only the size of the pictures is always there; limit, sample and time since maintenance may
    // each be missing on a young archive.
    const ArchiveOutlook o = archiveOutlook(pictureBytes, limit, sample, sinceMaintenance);
    // Keeps "not known" apart from zero: days_to_limit is null without a forecast, while 0 is a
    // real number of days.
    const auto optional = [](std::optional<qint64> v) { return v ? QJsonValue(*v) : QJsonValue(); };
    *out = QJsonObject {
        { "now", r.text(0, 8) },
        { "database_bytes", r.number(0, 0) },
        { "picture_bytes", pictureBytes },
        { "months", months },
        { "oldest_month", nullableText(r, 0, 3) },
        { "settings", settings },
        { "last_maintenance", last },
        { "last_failure", failure },
        { "growth_bytes_per_day", optional(o.growthBytesPerDay) },
        { "days_to_limit", optional(o.daysToLimit) },
        { "size_limit_soon", o.sizeLimitSoon },
        { "maintenance_late", o.maintenanceLate },
    };
    return Status::Ok;
}

} // namespace k6::plant
