#pragma once
// Lines' live states in a private plant database, written as the lines write them (as each
// line's own role, through k6_store.put_live_state, the state made by the one writer), and a
// client of the live events that reads them as a browser would.
#include "common/core/live_state.h"
#include "common/pg/pg_connection.h"
#include "plant_line.h"
#include "poll.h"
#include "private_postgres.h"

#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace k6::test {

// One event of a stream: its id ("" when it carried none), name and data; or a comment.
struct SseEvent {
    QByteArray id;
    QByteArray event;
    QByteArray data;
    bool comment = false;
};

// A GET of /api/live/events kept open; the events are parsed as they come.
class SseClient {
public:
    // readBuffer > 0 holds the socket's own buffer to so many bytes: the client then takes
    // nothing more from the kernel once it stops reading (a stalled page).
    SseClient(quint16 port, const QByteArray& extraHeaders = {}, qint64 readBuffer = 0)
    {
        if (readBuffer > 0)
            m_socket.setReadBufferSize(readBuffer);
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { m_closed = true; });
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, [this] { m_closed = true; });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        if (!m_socket.waitForConnected(5000))
            return;
        m_socket.write("GET /api/live/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: "
                       "text/event-stream\r\n"
            + extraHeaders + "\r\n");
    }
    // Takes what has arrived (unless stalled on purpose).
    void read()
    {
        if (m_stalled)
            return;
        m_raw += m_socket.readAll();
        if (m_status == 0) {
            const qsizetype end = m_raw.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            m_head = m_raw.left(end + 4);
            m_status = m_head.mid(9, 3).toInt();
            m_raw.remove(0, end + 4);
        }
        for (;;) {
            const qsizetype end = m_raw.indexOf("\n\n");
            if (end < 0)
                return;
            const QByteArray block = m_raw.left(end);
            m_raw.remove(0, end + 2);
            SseEvent e;
            for (const QByteArray& line : block.split('\n')) {
                if (line.startsWith(':'))
                    e.comment = true;
                else if (line.startsWith("id: "))
                    e.id = line.mid(4);
                else if (line.startsWith("event: "))
                    e.event = line.mid(7);
                else if (line.startsWith("data: "))
                    e.data = line.mid(6);
            }
            m_events.push_back(e);
        }
    }
    // Waits until the condition holds over what has arrived.
    bool waitFor(const std::function<bool(const SseClient&)>& condition, int timeoutMs = 5000)
    {
        return pollUntil(
            [&] {
                read();
                return condition(*this);
            },
            timeoutMs);
    }
    void stall() { m_stalled = true; }
    int status() const { return m_status; }
    const QByteArray& head() const { return m_head; }
    bool closed() const { return m_closed || m_socket.state() != QAbstractSocket::ConnectedState; }
    // The line events only, in order.
    std::vector<SseEvent> lines() const
    {
        std::vector<SseEvent> out;
        for (const SseEvent& e : m_events)
            if (e.event == "line")
                out.push_back(e);
        return out;
    }
    const std::vector<SseEvent>& events() const { return m_events; }
    int comments() const
    {
        int n = 0;
        for (const SseEvent& e : m_events)
            n += e.comment ? 1 : 0;
        return n;
    }
    bool hasLineEvent(const QByteArray& needle) const
    {
        for (const SseEvent& e : lines())
            if (e.data.contains(needle))
                return true;
        return false;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_raw;
    QByteArray m_head;
    int m_status = 0;
    bool m_closed = false;
    bool m_stalled = false;
    std::vector<SseEvent> m_events;
};

inline LiveStation liveStation(int number, qint64 sheets = 0, qint64 ng = 0)
{
    LiveStation s;
    s.station = number;
    s.connected = s.responding = s.remote = s.inspecting = true;
    s.sheets = sheets;
    s.ng = ng;
    return s;
}

// A private plant database with the schema, a reader login, and lines that write their live
// states as their own roles.
class LiveTest : public PostgresTest {
protected:
    void SetUp() override
    {
        PostgresTest::SetUp();
        QProcess p;
        p.start(qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/k6_sync"),
            { QStringLiteral("--init-db"), QStringLiteral("--conninfo"), conninfo() });
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        m_viewer = QStringLiteral("viewer_%1").arg(dbName());
        ASSERT_TRUE(exec(QStringLiteral("CREATE ROLE %1 LOGIN IN ROLE k6_reader").arg(m_viewer))
            || pg().lastError().contains(QStringLiteral("already exists")))
            << pg().lastError().toStdString();
    }
    QString reader() const { return conninfo() + QStringLiteral(" user=") + m_viewer; }

    // The line's role (the line is added on first use).
    QString role(const QString& line)
    {
        auto it = m_roles.find(line);
        if (it == m_roles.end()) {
            const QString r = QString::fromUtf8(
                scalar(QStringLiteral("SELECT k6_store.add_line($1)"), { line }));
            EXPECT_FALSE(r.isEmpty()) << pg().lastError().toStdString();
            it = m_roles.emplace(line, r).first;
        }
        return it->second;
    }
    // Writes the line's state as its k6_sync does; the event id it got (0 on failure).
    qint64 put(const QString& line, const LiveState& state)
    {
        auto& c = m_lineDb[line];
        if (!c) {
            c = std::make_unique<PgConnection>();
            if (!c->open(conninfo() + QStringLiteral(" user=") + role(line))) {
                ADD_FAILURE() << c->error().toStdString();
                return 0;
            }
        }
        const PgResult r = c->exec("SELECT k6_store.put_live_state($1::jsonb, $2::timestamp)",
            { PgParam::text(liveStateJson(state)),
                PgParam::text(state.lineClock.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) });
        if (!r.ok()) {
            ADD_FAILURE() << c->error().toStdString();
            c.reset();
            return 0;
        }
        return r.number(0, 0);
    }
    // The database's receive time of the line's state, as the plant view writes times.
    QString receivedAt(const QString& line)
    {
        return QString::fromUtf8(scalar(
            QStringLiteral("SELECT to_char(received_at, 'YYYY-MM-DD\"T\"HH24:MI:SS') FROM k6.live"
                           " WHERE line = $1"),
            { line }));
    }
    // Moves the line's receive time back, as if its last state had arrived so long ago.
    void receivedAgo(const QString& line, int seconds)
    {
        ASSERT_TRUE(exec(QStringLiteral("UPDATE k6_store.live_line SET received_at = now() - "
                                        "interval '%1 seconds' WHERE line_id = (SELECT line_id "
                                        "FROM k6_store.line WHERE name = '%2')")
                             .arg(seconds)
                             .arg(line)))
            << pg().lastError().toStdString();
    }
    void dropLineConnections() { m_lineDb.clear(); }

    QString m_viewer;
    std::map<QString, QString> m_roles;
    std::map<QString, std::unique_ptr<PgConnection>> m_lineDb;
};

} // namespace k6::test
