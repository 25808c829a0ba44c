#include "plant/plant_database.h"

#include "common/core/running_time.h"
#include "plant/plant_statements.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>

#include <libpq-fe.h>

#include <cstdio>
#include <memory>

namespace k6::plant {

namespace {

// A question that takes longer than this is cut off by the server, so that one heavy request
// cannot hold a worker for long.
constexpr auto kSetupSql = "SET statement_timeout = 10000; SET default_transaction_read_only = on";

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

QString text(const PGresult* r, int row, int col)
{
    if (PQgetisnull(r, row, col))
        return {};
    return QString::fromUtf8(PQgetvalue(r, row, col), PQgetlength(r, row, col));
}

QJsonValue nullableText(const PGresult* r, int row, int col)
{
    if (PQgetisnull(r, row, col))
        return QJsonValue::Null;
    return text(r, row, col);
}

qint64 number(const PGresult* r, int row, int col)
{
    if (PQgetisnull(r, row, col))
        return 0;
    return QByteArray(PQgetvalue(r, row, col)).toLongLong();
}

QByteArray dateParam(const QDate& d)
{
    return d.toString(Qt::ISODate).toLatin1();
}

} // namespace

PlantDatabase::PlantDatabase(QByteArray conninfo)
    : m_conninfo(std::move(conninfo))
{
}

PlantDatabase::~PlantDatabase()
{
    if (m_conn)
        PQfinish(m_conn);
}

bool PlantDatabase::connect()
{
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
        return true;
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
    // Ours first; what the conninfo says overrides them (the last value of a key counts).
    const char* keys[]
        = { "connect_timeout", "application_name", "client_encoding", "dbname", nullptr };
    const char* values[] = { "5", "k6_plantd", "UTF8", m_conninfo.constData(), nullptr };
    m_conn = PQconnectdbParams(keys, values, 1);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // The libpq message names host and user, never the password.
        std::fprintf(
            stderr, "k6_plantd: cannot connect to the plant database: %s", PQerrorMessage(m_conn));
        PQfinish(m_conn);
        m_conn = nullptr;
        return false;
    }
    ResultPtr setup(PQexec(m_conn, kSetupSql), &PQclear);
    if (PQresultStatus(setup.get()) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "k6_plantd: %s", PQerrorMessage(m_conn));
        PQfinish(m_conn);
        m_conn = nullptr;
        return false;
    }
    return true;
}

pg_result* PlantDatabase::exec(const char* sql, const QList<QByteArray>& params,
    const QList<bool>& isNull, int resultFormat, Status* status)
{
    std::vector<const char*> values(size_t(params.size()));
    for (qsizetype i = 0; i < params.size(); ++i)
        values[size_t(i)] = (i < isNull.size() && isNull[i]) ? nullptr : params[i].constData();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!connect()) {
            *status = Status::Unavailable;
            return nullptr;
        }
        PGresult* r = PQexecParams(m_conn, sql, int(values.size()), nullptr, values.data(), nullptr,
            nullptr, resultFormat);
        const ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_TUPLES_OK) {
            *status = Status::Ok;
            return r;
        }
        const bool broken = PQstatus(m_conn) != CONNECTION_OK;
        std::fprintf(stderr, "k6_plantd: query failed: %s", PQerrorMessage(m_conn));
        PQclear(r);
        if (!broken) {
            *status = Status::Failed;
            return nullptr;
        }
        // The server went away under us (restart, failover): one more try on a new connection.
    }
    *status = Status::Unavailable;
    return nullptr;
}

PlantDatabase::Status PlantDatabase::runs(const RunFilter& filter, QJsonObject* out)
{
    const QByteArray sql = statements::runs(filter.sort, filter.descending);
    const QList<QByteArray> params { dateParam(filter.period.from), dateParam(filter.period.to),
        filter.line.toUtf8(), filter.customer.toUtf8(), filter.order.toUtf8(),
        QByteArray::number(kRunsPageSize),
        QByteArray::number(qint64(filter.page - 1) * kRunsPageSize) };
    const QList<bool> isNull { false, false, filter.line.isEmpty(), filter.customer.isEmpty(),
        filter.order.isEmpty(), false, false };
    Status status;
    ResultPtr r(exec(sql.constData(), params, isNull, 0, &status), &PQclear);
    if (!r)
        return status;

    QJsonArray runs;
    qint64 total = 0;
    const int rows = PQntuples(r.get());
    for (int i = 0; i < rows; ++i) {
        const PGresult* p = r.get();
        runs.append(QJsonObject {
            { "id", number(p, i, 0) },
            { "line", text(p, i, 1) },
            { "customer", text(p, i, 2) },
            { "order_no", text(p, i, 3) },
            { "product", text(p, i, 4) },
            { "operator", text(p, i, 5) },
            { "started_at", nullableText(p, i, 6) },
            { "ended_at", nullableText(p, i, 7) },
            { "sheets", number(p, i, 8) },
            { "ng", number(p, i, 9) },
        });
        total = number(p, i, 10);
    }
    if (rows == 0 && filter.page > 1) {
        // Past the last page: the count alone.
        ResultPtr c(
            exec(statements::kRunsCount, params.mid(0, 5), isNull.mid(0, 5), 0, &status), &PQclear);
        if (!c)
            return status;
        total = number(c.get(), 0, 0);
    }
    *out = QJsonObject {
        { "total", total },
        { "page", filter.page },
        { "page_size", kRunsPageSize },
        { "runs", runs },
    };
    return Status::Ok;
}

PlantDatabase::Status PlantDatabase::run(qint64 id, QJsonObject* out)
{
    Status status;
    const QByteArray idText = QByteArray::number(id);
    ResultPtr r(exec(statements::kRun, { idText }, {}, 0, &status), &PQclear);
    if (!r)
        return status;
    if (PQntuples(r.get()) != 1)
        return Status::NotFound;
    const PGresult* p = r.get();
    QJsonObject run {
        { "id", number(p, 0, 0) },
        { "line", text(p, 0, 1) },
        { "customer", text(p, 0, 2) },
        { "order_no", text(p, 0, 3) },
        { "product", text(p, 0, 4) },
        { "operator", text(p, 0, 5) },
        { "copies", number(p, 0, 6) },
        { "started_at", nullableText(p, 0, 7) },
        { "ended_at", nullableText(p, 0, 8) },
        { "sheets", number(p, 0, 9) },
        { "ng", number(p, 0, 10) },
    };

    const auto array = [&](int col) {
        return QJsonDocument::fromJson(QByteArray(PQgetvalue(p, 0, col), PQgetlength(p, 0, col)))
            .array();
    };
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
        PQgetisnull(p, 0, 13) ? QJsonValue() : QJsonValue(runningDuration(number(p, 0, 13))));
    QJsonArray pictures;
    for (const QJsonValue& v : array(12)) {
        const QJsonArray g = v.toArray();
        pictures.append(QJsonObject {
            { "id", g.at(0).toInteger() },
            { "station", g.at(1).toInteger() },
            { "taken_at", g.at(2) },
            { "seq", g.at(3).toInteger() },
            { "kind", g.at(4).toString() },
            { "bytes", g.at(5).toInteger() },
        });
    }
    run.insert("pictures", pictures);
    *out = run;
    return Status::Ok;
}

PlantDatabase::Status PlantDatabase::picture(qint64 id, QByteArray* jpeg)
{
    Status status;
    ResultPtr r(exec(statements::kPicture, { QByteArray::number(id) }, {}, 1, &status), &PQclear);
    if (!r)
        return status;
    if (PQntuples(r.get()) != 1 || PQgetisnull(r.get(), 0, 0))
        return Status::NotFound;
    *jpeg = QByteArray(PQgetvalue(r.get(), 0, 0), PQgetlength(r.get(), 0, 0));
    return Status::Ok;
}

PlantDatabase::Status PlantDatabase::ngRate(
    const Period& period, const QString& line, QJsonObject* out)
{
    Status status;
    ResultPtr r(
        exec(statements::kNgRate, { dateParam(period.from), dateParam(period.to), line.toUtf8() },
            { false, false, line.isEmpty() }, 0, &status),
        &PQclear);
    if (!r)
        return status;
    QJsonArray lines;
    QJsonArray days;
    QString current;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        const QString name = text(r.get(), i, 0);
        if (i > 0 && name != current) {
            lines.append(QJsonObject { { "line", current }, { "days", days } });
            days = QJsonArray();
        }
        current = name;
        days.append(QJsonObject {
            { "day", text(r.get(), i, 1) },
            { "sheets", number(r.get(), i, 2) },
            { "ng", number(r.get(), i, 3) },
        });
    }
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
    ResultPtr r(exec(statements::kLines, {}, {}, 0, &status), &PQclear);
    if (!r)
        return status;
    QJsonArray lines;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        lines.append(QJsonObject {
            { "line", text(r.get(), i, 0) },
            { "last_contact", nullableText(r.get(), i, 1) },
            { "last_sync", nullableText(r.get(), i, 2) },
        });
    }
    *out = QJsonObject { { "lines", lines } };
    return Status::Ok;
}

} // namespace k6::plant
