/*
 * Runs statements, scripts and COPY transfers over one libpq connection and builds the data they
 * carry. Statements first go through collectPending(), because a connection can work on one
 * command at a time and a sent script or COPY may still hold it. Failures land in m_error and
 * m_sqlState; the outcome of background work waits in the m_collected fields until finishPending()
 * fetches it. PgResult owns a libpq result and frees it once. PgBinaryCopy gathers a binary COPY
 * stream in memory, ready for copyIn() or sendCopy().
 */
#include "common/pg/pg_connection.h"

#include <libpq-fe.h>

#include <QtEndian>

#include <algorithm>
#include <utility>

namespace k6 {

// Quoting each element keeps commas, braces, empty strings and the bare word NULL as plain text.
// The items a"b and c give {"a\"b","c"}, and an empty list gives {}.
PgParam PgParam::textArray(const QStringList& items)
{
    QByteArray out("{");
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i)
            out.append(',');
        out.append('"');
        for (char c : items[i].toUtf8()) {
            if (c == '"' || c == '\\')
                out.append('\\');
            out.append(c);
        }
        out.append('"');
    }
    out.append('}');
    return text(out);
}

namespace {

// The error of a result (or of the connection when there is none), and its SQLSTATE.
void errorOf(pg_conn* c, pg_result* r, QString* error, QByteArray* state)
{
    // The strings libpq returns here belong to the result, so they are copied out; callers must
    // come here before PQclear. Without a result there is no SQLSTATE, and the connection's own
    // message is used.
    const char* s = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    *state = s ? QByteArray(s) : QByteArray();
    const char* msg = r ? PQresultErrorMessage(r) : nullptr;
    *error = QString::fromUtf8(msg && *msg ? msg : (c ? PQerrorMessage(c) : "no connection"))
                 .trimmed();
}

} // namespace

// Takes ownership of r. A null r, which libpq returns when it could not make a result, counts as a
// failure.
PgResult::PgResult(pg_result* r)
    : m_result(r)
{
    const ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    m_ok = s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_COPY_IN;
}

PgResult::~PgResult()
{
    if (m_result)
        PQclear(m_result);
}

PgResult::PgResult(PgResult&& o) noexcept
    : m_result(std::exchange(o.m_result, nullptr))
    , m_ok(o.m_ok)
{
}

// The old result is freed before the new one is taken over; the self-check keeps an object from
// freeing the result it is about to keep.
PgResult& PgResult::operator=(PgResult&& o) noexcept
{
    if (this != &o) {
        if (m_result)
            PQclear(m_result);
        m_result = std::exchange(o.m_result, nullptr);
        m_ok = o.m_ok;
    }
    return *this;
}

int PgResult::rows() const
{
    return m_result ? PQntuples(m_result) : 0;
}

bool PgResult::isNull(int row, int column) const
{
    // With no result everything reads as null, so value() returns before it touches libpq.
    return !m_result || PQgetisnull(m_result, row, column);
}

QByteArray PgResult::value(int row, int column) const
{
    if (isNull(row, column))
        return {};
    // The explicit length keeps zero bytes inside a binary value. An empty string comes back empty
    // but not null, which tells it from SQL null.
    return QByteArray(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

PgConnection::~PgConnection()
{
    close();
}

// Drops any earlier connection first, even when the new one then fails. m_conn is set only after a
// good login, and a failing setupSql closes it again while error() keeps the reason.
bool PgConnection::open(const QString& conninfo, const PgConnectOptions& options)
{
    close();
    clearError();
    // The arrays below hold bare pointers, so info and timeout must live until PQconnectdbParams
    // returns.
    const QByteArray info = conninfo.toUtf8();
    const QByteArray timeout = QByteArray::number(options.connectTimeoutSeconds);
    // Of a key given twice the last one counts: the conninfo goes after our keys when it may
    // change them, before them when ours win. expand_dbname = 1: the dbname value is parsed as
    // a whole connection string or URI.
    std::vector<const char*> keys, values;
    const auto add = [&](const char* key, const char* value) {
        keys.push_back(key);
        values.push_back(value);
    };
    // With a timeout of 10 in the options and connect_timeout=3 in the conninfo, the result is 10
    // here and 3 when conninfoOverrides is set.
    if (!options.conninfoOverrides)
        add("dbname", info.constData());
    add("connect_timeout", timeout.constData());
    if (!options.applicationName.isEmpty())
        add("application_name", options.applicationName.constData());
    if (options.conninfoOverrides)
        add("dbname", info.constData());
    add(nullptr, nullptr);
    PGconn* c = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!c) {
        m_error = QStringLiteral("out of memory");
        return false;
    }
    if (PQstatus(c) != CONNECTION_OK) {
        // A failed connection is still an object: its message is read first, then it has to be
        // freed with PQfinish.
        m_error = QString::fromUtf8(PQerrorMessage(c)).trimmed();
        PQfinish(c);
        return false;
    }
    m_conn = c;
    // The server's notices ("already exists, skipping") are no news for anybody.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    // Values are sent and read as UTF-8 whatever the database's default.
    PQsetClientEncoding(m_conn, "UTF8");
    if (!options.setupSql.isEmpty() && !execScript(options.setupSql)) {
        close();
        return false;
    }
    return true;
}

bool PgConnection::answers(const QString& conninfo, int timeoutSeconds)
{
    const QByteArray info = conninfo.toUtf8();
    const QByteArray timeout = QByteArray::number(timeoutSeconds);
    // As open(): the conninfo in dbname, expanded; the timeout ours.
    const char* keys[] = { "dbname", "connect_timeout", nullptr };
    const char* values[] = { info.constData(), timeout.constData(), nullptr };
    return PQpingParams(keys, values, 1) == PQPING_OK;
}

void PgConnection::close()
{
    // The copying thread uses m_conn, so it has to end before PQfinish; closing, and so
    // destruction, waits for a running COPY. An outcome not fetched by then is dropped.
    if (m_copier.joinable())
        m_copier.join();
    m_pending = m_collected = false;
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

bool PgConnection::isOpen() const
{
    return m_conn != nullptr;
}

bool PgConnection::isBroken() const
{
    // While a thread sends a COPY the connection is its own: not broken as far as is known.
    if (m_copier.joinable())
        return false;
    // PQstatus tells what libpq noticed last and sends nothing, so a lost server shows only after
    // some traffic has failed.
    return !m_conn || PQstatus(m_conn) != CONNECTION_OK;
}

void PgConnection::clearError()
{
    m_error.clear();
    m_sqlState.clear();
}

void PgConnection::takeError(pg_result* r)
{
    errorOf(m_conn, r, &m_error, &m_sqlState);
}

PgResult PgConnection::exec(
    const char* sql, const std::vector<PgParam>& params, PgFormat resultFormat)
{
    collectPending();
    if (!m_conn) {
        m_error = QStringLiteral("no connection");
        return PgResult();
    }
    const int n = int(params.size());
    // Parallel arrays, one entry per parameter. They point into params, which stays untouched
    // during the call. The null type list below leaves the server to infer each type from the
    // statement.
    std::vector<const char*> values(n);
    std::vector<int> lengths(n), formats(n);
    for (int i = 0; i < n; ++i) {
        const PgParam& p = params[i];
        values[i] = p.kind == PgParam::Null ? nullptr : p.bytes.constData();
        // A text parameter of zero length still needs a valid pointer.
        if (p.kind != PgParam::Null && !values[i])
            values[i] = "";
        lengths[i] = int(p.bytes.size());
        formats[i] = p.kind == PgParam::Binary ? 1 : 0;
    }
    PGresult* raw = PQexecParams(m_conn, sql, n, nullptr, values.data(), lengths.data(),
        formats.data(), resultFormat == PgFormat::Binary ? 1 : 0);
    PgResult r(raw);
    // r already owns raw, so raw stays valid for takeError() and must not be cleared here.
    if (!r.ok())
        takeError(raw);
    else
        clearError();
    return r;
}

bool PgConnection::execScript(const QByteArray& sql)
{
    collectPending();
    if (!m_conn) {
        m_error = QStringLiteral("no connection");
        return false;
    }
    // PQexec runs all statements of the script and returns the last result, or the failure that
    // stopped it. Success leaves error() as it was, unlike exec().
    PGresult* r = PQexec(m_conn, sql.constData());
    const ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    const bool ok = s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    if (!ok)
        takeError(r);
    if (r)
        PQclear(r);
    return ok;
}

void PgConnection::rollback()
{
    collectPending();
    if (!m_conn)
        return;
    // Calls PQexec directly and ignores the result, so that a failing ROLLBACK does not replace
    // the error the caller still wants to read.
    if (PGresult* r = PQexec(m_conn, "ROLLBACK"))
        PQclear(r);
}

// Reports through error and state rather than the members, because sendCopy() runs it on another
// thread. The server must already be in COPY_IN when it starts.
bool PgConnection::putCopyRows(const QByteArray& rows, QString* error, QByteArray* state)
{
    bool sent = true;
    // In pieces, so that no single call holds the whole batch twice; small ones stay in the
    // processor's cache on their way through libpq, the socket and the server (a megabyte at a
    // time took the server some 5 % longer).
    constexpr qsizetype kPiece = 64 << 10;
    for (qsizetype at = 0; at < rows.size() && sent; at += kPiece) {
        // A piece may end in the middle of a row, as COPY data is one byte stream. 150000 bytes go
        // out as 65536, 65536 and 18928.
        const int len = int(std::min(kPiece, rows.size() - at));
        sent = PQputCopyData(m_conn, rows.constData() + at, len) == 1;
    }
    // A message instead of nullptr makes the server fail the COPY, so rows sent in part are not
    // kept.
    if (PQputCopyEnd(m_conn, sent ? nullptr : "sending failed") != 1) {
        errorOf(m_conn, nullptr, error, state);
        return false;
    }
    bool ok = true;
    // Results are read until null, since the connection takes no new command before that. The
    // first failure is kept and the later results are only freed.
    while (PGresult* end = PQgetResult(m_conn)) {
        if (ok && PQresultStatus(end) != PGRES_COMMAND_OK) {
            errorOf(m_conn, end, error, state);
            ok = false;
        }
        PQclear(end);
    }
    if (ok && !sent) {
        errorOf(m_conn, nullptr, error, state);
        ok = false;
    }
    return ok;
}

int PgConnection::socketDescriptor() const
{
    return m_conn ? PQsocket(m_conn) : -1;
}

bool PgConnection::takeNotifications(std::vector<std::pair<QByteArray, QByteArray>>* out)
{
    if (!m_conn)
        return false;
    if (!PQconsumeInput(m_conn) || PQstatus(m_conn) != CONNECTION_OK) {
        m_error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        return false;
    }
    // Entries are added behind what out already holds. Each notification is libpq's memory and is
    // freed after its strings are copied.
    while (PGnotify* n = PQnotifies(m_conn)) {
        out->emplace_back(QByteArray(n->relname), QByteArray(n->extra));
        PQfreemem(n);
    }
    return true;
}

bool PgConnection::copyIn(const char* copySql, const QByteArray& rows)
{
    collectPending();
    if (!m_conn) {
        m_error = QStringLiteral("no connection");
        return false;
    }
    PGresult* r = PQexec(m_conn, copySql);
    // Any state but COPY_IN means the server is not waiting for rows, so nothing may be sent.
    if (!r || PQresultStatus(r) != PGRES_COPY_IN) {
        takeError(r);
        if (r)
            PQclear(r);
        return false;
    }
    PQclear(r);
    if (!putCopyRows(rows, &m_error, &m_sqlState))
        return false;
    clearError();
    return true;
}

bool PgConnection::sendCopy(const char* copySql, QByteArray rows)
{
    collectPending();
    if (!m_conn) {
        m_error = QStringLiteral("no connection");
        return false;
    }
    PGresult* r = PQexec(m_conn, copySql);
    if (!r || PQresultStatus(r) != PGRES_COPY_IN) {
        takeError(r);
        if (r)
            PQclear(r);
        return false;
    }
    PQclear(r);
    clearError();
    // The connection is the thread's until collectPending() joins it.
    m_collectedOk = true;
    m_collectedError.clear();
    m_collectedState.clear();
    // The thread owns the rows by the move, so the caller may fill a new buffer at once. It holds
    // this, which stays put because the class cannot be copied, and close() joins the thread.
    m_copier = std::thread([this, rows = std::move(rows)] {
        m_collectedOk = putCopyRows(rows, &m_collectedError, &m_collectedState);
    });
    m_pending = true;
    return true;
}

bool PgConnection::sendScript(const QByteArray& sql)
{
    collectPending();
    if (!m_conn) {
        m_error = QStringLiteral("no connection");
        return false;
    }
    // A 1 says only that the script was handed over; errors in its SQL show up when the results
    // are collected.
    if (PQsendQuery(m_conn, sql.constData()) != 1) {
        takeError(nullptr);
        return false;
    }
    m_pending = true;
    return true;
}

void PgConnection::collectPending()
{
    if (!m_pending)
        return;
    // Cleared first, so the work is collected once; a second call returns at once until something
    // new is sent.
    m_pending = false;
    if (m_copier.joinable()) {
        m_copier.join();
        // putCopyRows() has read the results and stored the outcome, so only the failed
        // transaction is left to end. What the caller runs next is then outside that transaction.
        if (!m_collectedOk && PQtransactionStatus(m_conn) == PQTRANS_INERROR) {
            if (PGresult* r = PQexec(m_conn, "ROLLBACK"))
                PQclear(r);
        }
        m_collected = true;
        return;
    }
    bool ok = true;
    QString error;
    QByteArray state;
    // Of a script, the first failure is the one to tell; the statements after it do not run.
    while (PGresult* r = PQgetResult(m_conn)) {
        const ExecStatusType s = PQresultStatus(r);
        if (ok && s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) {
            takeError(r);
            error = m_error;
            state = m_sqlState;
            ok = false;
        }
        PQclear(r);
    }
    // Only after the loop has read the null result does the status settle; while the script runs
    // it is active. A failure outside a transaction block leaves the connection idle, and no
    // ROLLBACK is sent.
    if (!ok && PQtransactionStatus(m_conn) == PQTRANS_INERROR) {
        if (PGresult* r = PQexec(m_conn, "ROLLBACK"))
            PQclear(r);
    }
    m_collected = true;
    m_collectedOk = ok;
    m_collectedError = error;
    m_collectedState = state;
}

bool PgConnection::finishPending()
{
    collectPending();
    if (!m_collected)
        return true;
    // The outcome is handed out once; a further call gives true, as it does when nothing was sent.
    // The error is put back into the members because calls in between may have replaced it.
    m_collected = false;
    if (m_collectedOk)
        return true;
    m_error = m_collectedError;
    m_sqlState = m_collectedState;
    return false;
}

// Writes the content of one field; the tab between fields and the newline after a row are the
// caller's. Doubling the backslash also keeps a text of \N from being read as null.
void appendCopyText(QByteArray& out, const QByteArray& utf8)
{
    for (char c : utf8) {
        switch (c) {
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            out.append(c);
        }
    }
}

namespace {

void appendBig(QByteArray& out, auto v)
{
    // The number of bytes follows the argument's type, which is why callers cast: qint16 writes 2
    // bytes, qint32 writes 4.
    v = qToBigEndian(v);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

constexpr qint64 kEpoch2000Ms = 946684800000LL;
// Julian day number of 2000-01-01, PostgreSQL's day zero.
constexpr qint64 kJulian2000 = 2451545;

} // namespace

PgBinaryCopy::PgBinaryCopy()
{
    // Signature, flags (no OIDs), header extension length.
    m_data.append("PGCOPY\n\xff\r\n\0", 11);
    appendBig(m_data, qint32(0));
    appendBig(m_data, qint32(0));
}

void PgBinaryCopy::row(int fields)
{
    // Exactly this many field calls must follow before the next row() or finish(), as the stream
    // has no other row separator.
    appendBig(m_data, qint16(fields));
}

void PgBinaryCopy::length(qint32 n)
{
    appendBig(m_data, n);
}

void PgBinaryCopy::null()
{
    // A length of -1 with no bytes after it is null; an empty text has length 0.
    length(-1);
}

void PgBinaryCopy::int4(qint32 v)
{
    // The length must fit the column's type: an int8 column takes int8(), not int4(), since binary
    // COPY converts nothing.
    length(4);
    appendBig(m_data, v);
}

void PgBinaryCopy::int8(qint64 v)
{
    length(8);
    appendBig(m_data, v);
}

void PgBinaryCopy::bytes(const QByteArray& b)
{
    length(qint32(b.size()));
    m_data.append(b);
}

void PgBinaryCopy::timestamp(const QDateTime& local)
{
    // Reads the wall clock as if it were UTC, so neither zone nor daylight saving shifts it. One
    // second past midnight on 2000-01-01 gives 1000 ms, sent as 1000000.
    const QDateTime asUtc(local.date(), local.time(), Qt::UTC);
    int8((asUtc.toMSecsSinceEpoch() - kEpoch2000Ms) * 1000);
}

void PgBinaryCopy::date(const QDate& day)
{
    // 2000-01-02 gives 1 and 1999-12-31 gives -1.
    int4(qint32(day.toJulianDay() - kJulian2000));
}

QByteArray PgBinaryCopy::finish()
{
    // A field count of -1 in place of a row marks the end of the data. The exchange then leaves a
    // fresh header, so the object can take the next batch.
    appendBig(m_data, qint16(-1));
    return std::exchange(m_data, PgBinaryCopy().m_data);
}

QString conninfoProblem(const QString& conninfo)
{
    char* err = nullptr;
    // Only parses: nothing is connected, and settings from the environment are not filled in. The
    // list names all options libpq knows, with a null val where the string gives none, so an empty
    // or absent password passes.
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &err);
    if (!options) {
        QString why = err ? QString::fromUtf8(err).trimmed() : QStringLiteral("out of memory");
        PQfreemem(err);
        return QStringLiteral("conninfo cannot be used: %1").arg(why);
    }
    QString problem;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (qstrcmp(o->keyword, "password") == 0 && o->val && *o->val)
            problem = QStringLiteral(
                "conninfo holds a password; put it into ~/.pgpass (or PGPASSFILE) instead");
    }
    PQconninfoFree(options);
    return problem;
}

} // namespace k6
