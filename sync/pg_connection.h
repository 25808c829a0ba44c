#pragma once
// A thin owner of one libpq connection: statements with parameters (text or binary), never
// with values pasted into SQL, and the server's message when something fails.
#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;

namespace k6::sync {

// One parameter: null, text (UTF-8) or binary bytes.
struct PgParam {
    enum Kind { Null, Text, Binary };
    Kind kind = Null;
    QByteArray bytes;

    static PgParam null() { return {}; }
    static PgParam text(const QString& s) { return { Text, s.toUtf8() }; }
    static PgParam text(const QByteArray& utf8) { return { Text, utf8 }; }
    static PgParam number(qint64 n) { return { Text, QByteArray::number(n) }; }
    static PgParam binary(const QByteArray& b) { return { Binary, b }; }
};

// The rows of a result, as text (null as a null QByteArray).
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
    int columns() const;
    bool isNull(int row, int column) const;
    QByteArray value(int row, int column) const;
    QString text(int row, int column) const { return QString::fromUtf8(value(row, column)); }
    qint64 number(int row, int column) const { return value(row, column).toLongLong(); }

private:
    pg_result* m_result = nullptr;
    bool m_ok = false;
};

class PgConnection {
public:
    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Connects with a libpq connection string (key = value or URI form). False with error()
    // set when it fails.
    bool open(const QString& conninfo, int connectTimeoutSeconds = 10);
    void close();
    bool isOpen() const;
    // False when the server has gone away (the next statement would fail).
    bool isBroken() const;

    // One statement. Failure: ok() is false and error() holds the server's message.
    PgResult exec(const char* sql, const std::vector<PgParam>& params = {});
    // Runs a script of several statements without parameters.
    bool execScript(const QByteArray& sql);
    // Sends rows to COPY ... FROM STDIN (text format) in one go.
    bool copyIn(const char* copySql, const QByteArray& rows);

    QString error() const { return m_error; }
    // The SQLSTATE of the last failure ("" when none).
    QByteArray sqlState() const { return m_sqlState; }

private:
    void takeError(pg_result* r);

    pg_conn* m_conn = nullptr;
    QString m_error;
    QByteArray m_sqlState;
};

// Quotes a text as a COPY text-format field (backslash escapes for the special characters).
void appendCopyText(QByteArray& out, const QByteArray& utf8);
// A bytea value as a COPY text-format field ("\\x" and hex).
void appendCopyBytea(QByteArray& out, const QByteArray& bytes);

} // namespace k6::sync
