#pragma once
// The plant view's read side of the plant database, through libpq as the read-only viewer
// role. One object per thread: a libpq connection is not shared between threads. Every
// question passes its values as parameters; sort columns come from a fixed table.
#include "plant/run_filter.h"

#include <QByteArray>
#include <QJsonObject>

struct pg_conn;
struct pg_result;

namespace k6::plant {

class PlantDatabase {
public:
    enum class Status { Ok, NotFound, Unavailable, Failed };

    explicit PlantDatabase(QByteArray conninfo);
    ~PlantDatabase();
    PlantDatabase(const PlantDatabase&) = delete;
    PlantDatabase& operator=(const PlantDatabase&) = delete;

    const QByteArray& conninfo() const { return m_conninfo; }

    // {"total", "page", "page_size", "runs": [{"id", "line", "customer", "order_no", "product",
    // "operator", "started_at", "ended_at", "sheets", "ng"}]}
    Status runs(const RunFilter& filter, QJsonObject* out);
    // One run with "copies", its "stations" and its "pictures" (NG pictures in its time range).
    Status run(qint64 id, QJsonObject* out);
    // The JPEG bytes of one picture.
    Status picture(qint64 id, QByteArray* jpeg);
    // {"from", "to", "days": [...], "lines": [{"line", "days": [{"day", "sheets", "ng"}]}]}
    Status ngRate(const Period& period, const QString& line, QJsonObject* out);
    // {"lines": [{"line", "last_contact"}]}
    Status lines(QJsonObject* out);

private:
    struct Result;
    bool connect();
    // Runs one statement with text parameters (null for an empty optional); retries once on a
    // broken connection.
    pg_result* exec(const char* sql, const QList<QByteArray>& params, const QList<bool>& isNull,
        int resultFormat, Status* status);

    QByteArray m_conninfo;
    pg_conn* m_conn = nullptr;
};

} // namespace k6::plant
