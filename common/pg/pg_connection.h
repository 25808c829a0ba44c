#pragma once
// The one libpq layer of the plant tier: one owner of one connection, statements with
// parameters (text or binary bytea), never with values pasted into SQL, results as text or
// binary, transactions and COPY. Every call reports by its return value; error() holds the
// server's (or libpq's) message of the last failure, sqlState() its SQLSTATE.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <thread>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace k6 {

// One parameter: null, text (UTF-8) or binary bytes (a bytea sent as it is).
struct PgParam {
    enum Kind { Null, Text, Binary };
    Kind kind = Null;
    QByteArray bytes;

    static PgParam null() { return {}; }
    static PgParam text(const QString& s) { return { Text, s.toUtf8() }; }
    static PgParam text(const QByteArray& utf8) { return { Text, utf8 }; }
    static PgParam number(qint64 n) { return { Text, QByteArray::number(n) }; }
    static PgParam binary(const QByteArray& b) { return { Binary, b }; }
    // A text[] value: every element quoted, its quotes and backslashes escaped.
    static PgParam textArray(const QStringList& items);
};

// How the server sends the values of a result: as text, or in binary (a bytea as its bytes).
enum class PgFormat { Text, Binary };

// The rows of a result (null as a null QByteArray).
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(pg_result* r);
    ~PgResult();
    PgResult(PgResult&& o) noexcept;
    PgResult& operator=(PgResult&& o) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    bool ok() const { return m_ok; }
    int rows() const;
    bool isNull(int row, int column) const;
    QByteArray value(int row, int column) const;
    QString text(int row, int column) const { return QString::fromUtf8(value(row, column)); }
    // A text value read as a number; 0 for null.
    qint64 number(int row, int column) const { return value(row, column).toLongLong(); }

private:
    pg_result* m_result = nullptr;
    bool m_ok = false;
};

struct PgConnectOptions {
    QByteArray applicationName;
    int connectTimeoutSeconds = 10;
    // False: our application name and timeout win over the conninfo's; true: they are only
    // defaults that the conninfo may change.
    bool conninfoOverrides = false;
    // Statements run once on every new connection (session settings); a failure fails open().
    QByteArray setupSql;
};

class PgConnection {
public:
    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Connects with a libpq connection string (key = value or URI form). False with error()
    // set when it fails. Values are always sent and read as UTF-8.
    bool open(const QString& conninfo, const PgConnectOptions& options = {});
    // Whether a server answers at the conninfo's address and takes connections, without logging
    // in (no password is sent, nothing is logged by the server): false while it is away,
    // starting or refusing all connections.
    static bool answers(const QString& conninfo, int timeoutSeconds = 2);
    void close();
    bool isOpen() const;
    // False when the server has gone away (the next statement would fail).
    bool isBroken() const;

    // One statement. Failure: ok() is false and error() holds the server's message.
    PgResult exec(const char* sql, const std::vector<PgParam>& params = {},
        PgFormat resultFormat = PgFormat::Text);
    // Runs a script of several statements without parameters.
    bool execScript(const QByteArray& sql);
    bool begin() { return execScript("BEGIN"); }
    bool commit() { return execScript("COMMIT"); }
    // Leaves a failed or open transaction; keeps the failure's error() for the caller.
    void rollback();
    // Sends rows to COPY ... FROM STDIN (text format, see appendCopyText) in one go.
    bool copyIn(const char* copySql, const QByteArray& rows);
    // Sends a script and returns at once: the server runs it while the caller does other work.
    // finishPending() tells how it ended. Any other call first waits for it (and, when it
    // failed inside a transaction, rolls that back); finishPending() still tells its outcome.
    bool sendScript(const QByteArray& sql);
    // Starts a COPY ... FROM STDIN and sends its rows from a thread of its own, returning once
    // the server has taken the statement: the caller prepares its next rows meanwhile. Outside
    // a transaction the COPY is one of its own, committed as its last row is in. Like a sent
    // script, finishPending() tells how it ended, and any other call first waits for it.
    bool sendCopy(const char* copySql, QByteArray rows);
    bool finishPending();

    // Notifications (LISTEN): the connection's socket, for a notifier to watch; -1 when closed.
    int socketDescriptor() const;
    // Reads what the server has sent without waiting and takes the notifications that came
    // with it, oldest first, as (channel, payload). False when the connection has broken.
    bool takeNotifications(std::vector<std::pair<QByteArray, QByteArray>>* out);

    QString error() const { return m_error; }
    // The SQLSTATE of the last failure ("" when none).
    QByteArray sqlState() const { return m_sqlState; }

private:
    void takeError(pg_result* r);
    void clearError();

    // Waits for a sent script or COPY and keeps its outcome for finishPending().
    void collectPending();
    // The rows of a COPY the server is in, and its end; false with *error and *state set.
    bool putCopyRows(const QByteArray& rows, QString* error, QByteArray* state);

    pg_conn* m_conn = nullptr;
    bool m_pending = false; // a sent script is running
    std::thread m_copier; // sends the rows of a COPY while the caller goes on
    bool m_collected = false; // its outcome is waiting for finishPending()
    bool m_collectedOk = true;
    QString m_collectedError;
    QByteArray m_collectedState;
    QString m_error;
    QByteArray m_sqlState;
};

// Quotes a text as a COPY text-format field (backslash escapes for the special characters).
void appendCopyText(QByteArray& out, const QByteArray& utf8);

// Rows for COPY ... FROM STDIN WITH (FORMAT binary): the PGCOPY header, then per row its field
// count and each field as a network-order length and its bytes (-1 for null), then the
// trailer. Sent with PgConnection::copyIn. Timestamps are without time zone, as the line's
// local time.
class PgBinaryCopy {
public:
    PgBinaryCopy();
    void row(int fields);
    void null();
    void int4(qint32 v);
    void int8(qint64 v);
    void text(const QByteArray& utf8) { bytes(utf8); }
    void bytes(const QByteArray& b);
    // Microseconds since 2000-01-01 00:00 of the date and time as they read.
    void timestamp(const QDateTime& local);
    void date(const QDate& day);
    qsizetype size() const { return m_data.size(); }
    // Room for this many bytes more, so that large rows are copied once.
    void reserve(qsizetype more) { m_data.reserve(m_data.size() + more); }
    // The rows with the trailer; the object starts again with an empty header.
    QByteArray finish();

private:
    void length(qint32 n);
    QByteArray m_data;
};

// For a program that keeps its connection string in a file: empty when libpq can use it and it
// holds no password (passwords belong in libpq's password file), else what is wrong with it.
QString conninfoProblem(const QString& conninfo);

} // namespace k6
