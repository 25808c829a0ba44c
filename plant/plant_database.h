#pragma once
// The plant view's read side of the plant database, through the libpq layer as the read-only
// viewer role. One object per thread: a libpq connection is not shared between threads. Every
// question passes its values as parameters; sort columns come from a fixed table.
#include "common/pg/pg_connection.h"
#include "plant/live_board.h"
#include "plant/run_filter.h"

#include <QByteArray>
#include <QJsonObject>

#include <functional>

namespace k6::plant {

class PlantDatabase {
public:
    enum class Status { Ok, NotFound, TooLarge, Unavailable, Failed };

    explicit PlantDatabase(QByteArray conninfo);
    ~PlantDatabase();
    PlantDatabase(const PlantDatabase&) = delete;
    PlantDatabase& operator=(const PlantDatabase&) = delete;

    const QByteArray& conninfo() const { return m_conninfo; }

    // {"total", "page", "page_size", "runs": [{"id", "line", "customer", "order_no", "product",
    // "operator", "started_at", "ended_at", "sheets", "ng"}]}
    Status runs(const RunFilter& filter, QJsonObject* out);
    // One run with "copies", its "stations" [{"station", "sheets", "ng"}] and its "pictures",
    // the NG pictures of the run in time order [{"id", "station", "taken_at", "seq", "kind",
    // "bytes", "result_code", "kind_name", "sha256"}].
    Status run(qint64 id, QJsonObject* out);
    // The JPEG bytes of one picture, when they have the SHA-256 given (in hex); TooLarge
    // (nothing loaded) for a row beyond any picture.
    Status picture(qint64 id, const QByteArray& sha256, QByteArray* jpeg);
    // {"from", "to", "lines": [{"line", "days": [{"day", "sheets", "ng"}]}]}
    Status ngRate(const Period& period, const QString& line, QJsonObject* out);
    // {"lines": [{"line", "last_contact", "refused_at", "quiet_seconds"}]}: last contact is when
    // the database received the line's last rows, quiet seconds how long ago that was by the
    // database's clock (both null for a line never heard from).
    Status lines(QJsonObject* out);
    // The archive's state: {"now", "database_bytes", "picture_bytes", "months": [{"month",
    // "bytes", "retired"}] (the last 12, oldest first), "oldest_month", "settings",
    // "last_maintenance": {"at", "picture_bytes", "actions": [{"action", "subject", "rows",
    // "bytes"}]}, "last_failure": {"at", "problem"}, "growth_bytes_per_day", "days_to_limit",
    // "size_limit_soon", "maintenance_late"} (nulls where there is nothing yet).
    Status archive(QJsonObject* out);

    // Every line's live state (or one line's), by name, as the board shows it: silent when
    // its state arrived longer than silentSeconds ago by the database's clock.
    Status live(double silentSeconds, const QString& line, std::vector<LiveLine>* out);
    struct LiveMark {
        QString line;
        qint64 eventId = 0;
        bool silent = false;
    };
    // Only each line's event id and silence, for a look whether anything was missed.
    Status liveMarks(double silentSeconds, std::vector<LiveMark>* out);
    // A picture's JPEG by its number alone, for the board's newest NG pictures (never cached
    // for good by a browser, unlike the addresses that carry the hash).
    Status livePicture(qint64 id, QByteArray* jpeg);

    // Notifications of a channel on this connection, made again on every new connection
    // (connection() tells when there was one).
    bool listen(const QByteArray& channel);
    int socketDescriptor() const { return m_db.socketDescriptor(); }
    // The payloads of the notifications that came; false when the connection has broken.
    bool takeNotifications(QList<QByteArray>* payloads);
    // Counts the connections made; another number means LISTEN has to be said again.
    quint64 connection() const { return m_connections; }

    // Connects when there is no working connection. A role that could change anything (write
    // or make a table of the plant schema, make roles or databases, own the database, act as
    // a superuser or run server programs) is refused: *writeRights then says what it may do.
    bool connect(QString* writeRights = nullptr);

    // One statement of the questions beside the runs view (as exec below).
    PgResult query(const char* sql, const std::vector<PgParam>& params, Status* status,
        PgFormat format = PgFormat::Text)
    {
        return exec(sql, params, status, format);
    }
    // The rows of a statement in batches through a cursor, so that a long answer never sits
    // whole in memory; take returns false to stop early. Ok when every batch was taken (or
    // take stopped), else what went wrong.
    Status forEachBatch(const QByteArray& sql, const std::vector<PgParam>& params, int batch,
        const std::function<bool(const PgResult&)>& take, PgFormat format = PgFormat::Text);

private:
    // Runs one question; retries once on a new connection when the old one has broken.
    // Status Ok with the rows, else what went wrong (the server's message on stderr).
    PgResult exec(const char* sql, const std::vector<PgParam>& params, Status* status,
        PgFormat format = PgFormat::Text);

    QByteArray m_conninfo;
    PgConnection m_db;
    bool m_reported = false; // a role with write rights said once
    quint64 m_connections = 0;
};

} // namespace k6::plant
