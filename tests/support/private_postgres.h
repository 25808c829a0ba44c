#pragma once
// A private PostgreSQL cluster for one test program, made and driven by
// tools/plant/pg_private.sh: data and Unix socket in a temporary folder, no network address,
// removed at the end. Tests make a database of their own in it (createDatabase) and talk to
// it through libpq; they can stop, kill and start the server to see what a program does
// without it.
//
// The Windows build's tests run under Wine, where the cluster's tools cannot be run: there the
// run's driver starts one private cluster on the Linux side, reached over TCP on a loopback
// port with scram-sha-256, and names it in K6_TEST_PG (the superuser's conninfo, its password
// in a password file) and K6_TEST_PG_PASSWORD (the password every login of the tests gets).
// Such a cluster is not the test's to stop: stop() and kill() fail there.
#include "source_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <vector>

namespace k6::test {

class PrivatePostgres {
public:
#ifdef Q_OS_WIN
    PrivatePostgres() = default;
    ~PrivatePostgres() = default;
#else
    PrivatePostgres()
        // Short: the socket path must fit into 107 bytes.
        : m_base(QDir::tempPath() + QStringLiteral("/k6pg.XXXXXX"))
    {
        // The server runs as the postgres user when the tests run as root: it must pass
        // through the folder to reach its own.
        QFile::setPermissions(m_base.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup
                | QFile::ExeOther);
    }
    ~PrivatePostgres()
    {
        script(QStringLiteral("remove"));
    }
#endif
    PrivatePostgres(const PrivatePostgres&) = delete;
    PrivatePostgres& operator=(const PrivatePostgres&) = delete;

    static QString scriptPath()
    {
        return sourcePath(QStringLiteral("tools/plant/pg_private.sh"));
    }

#ifdef Q_OS_WIN
    // The driver's cluster, which runs already: it only has to answer.
    bool start(const QStringList& settings = {})
    {
        if (!settings.isEmpty()) {
            m_lastError = QStringLiteral("the Wine run's cluster takes no settings of a test");
            return false;
        }
        m_conninfo = qEnvironmentVariable("K6_TEST_PG");
        if (m_conninfo.isEmpty()) {
            m_lastError = QStringLiteral("K6_TEST_PG names no cluster for the tests under Wine");
            return false;
        }
        return isRunning();
    }
    // The server's log, as a path this program can read.
    QString serverLog() const
    {
        return qEnvironmentVariable("K6_TEST_PG_LOG");
    }
    bool stop()
    {
        return notOurs();
    }
    bool kill()
    {
        return notOurs();
    }
    bool isRunning()
    {
        return !scalar(QStringLiteral("postgres"), QStringLiteral("SELECT 1")).isNull();
    }

    // Every login role gets the tests' password (a role a test makes has none), so that it
    // can log in over TCP as on the Unix socket.
    bool givePasswords()
    {
        const QString password = qEnvironmentVariable("K6_TEST_PG_PASSWORD");
        std::vector<std::vector<QByteArray>> roles;
        if (!query(QStringLiteral("postgres"),
                QStringLiteral(
                    "SELECT rolname FROM pg_authid WHERE rolcanlogin AND rolpassword IS NULL"),
                {}, &roles))
            return false;
        for (const auto& role : roles) {
            const QString name = QString::fromUtf8(role[0]).replace(u'"', QStringLiteral("\"\""));
            if (!exec(QStringLiteral("postgres"),
                    QStringLiteral("ALTER ROLE \"%1\" PASSWORD '%2'").arg(name, password)))
                return false;
        }
        return true;
    }
#else
    QString folder() const
    {
        return m_base.filePath(QStringLiteral("pg"));
    }
    QString serverLog() const
    {
        return folder() + QStringLiteral("/server.log");
    }

    // Makes the cluster on the first call and starts the server. Extra settings
    // ("name = value") go into postgresql.conf when the cluster is made.
    bool start(const QStringList& settings = {})
    {
        QString out;
        if (!script(QStringLiteral("start"), settings, &out))
            return false;
        m_conninfo = out.trimmed();
        return !m_conninfo.isEmpty();
    }
    bool stop()
    {
        return script(QStringLiteral("stop"));
    }
    // Immediate shutdown: the server ends at once, as at a crash.
    bool kill()
    {
        return script(QStringLiteral("kill"));
    }
    bool isRunning()
    {
        return script(QStringLiteral("status"));
    }
    // The Unix socket trusts its callers: nothing to give.
    bool givePasswords()
    {
        return true;
    }
#endif

    // The superuser's conninfo for a database of this cluster.
    QString conninfo(const QString& dbname = QStringLiteral("postgres")) const
    {
        QString c = m_conninfo;
        c.replace(QStringLiteral("dbname=postgres"), QStringLiteral("dbname=") + dbname);
        return c;
    }

    // A fresh, empty database (dropped first when it exists).
    bool createDatabase(const QString& name)
    {
        return exec(QStringLiteral("postgres"),
                   QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name))
            && exec(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
    }

    // Runs SQL (no parameters) as the superuser; false with lastError() set on failure.
    bool exec(const QString& dbname, const QString& sql)
    {
        std::vector<std::vector<QByteArray>> rows;
        return query(dbname, sql, {}, &rows);
    }

    // Runs one statement with text parameters and returns its rows as text (a null value is a
    // null QByteArray).
    bool query(const QString& dbname, const QString& sql, const QStringList& params,
        std::vector<std::vector<QByteArray>>* rows)
    {
        rows->clear();
        std::unique_ptr<PGconn, decltype(&PQfinish)> c(
            PQconnectdb(conninfo(dbname).toUtf8().constData()), &PQfinish);
        if (PQstatus(c.get()) != CONNECTION_OK) {
            m_lastError = QString::fromUtf8(PQerrorMessage(c.get()));
            return false;
        }
        PQsetClientEncoding(c.get(), "UTF8");
        PQsetNoticeProcessor(
            c.get(), [](void*, const char*) {}, nullptr);
        std::vector<QByteArray> utf8;
        for (const QString& p : params)
            utf8.push_back(p.toUtf8());
        std::vector<const char*> values;
        for (const QByteArray& b : utf8)
            values.push_back(b.constData());
        std::unique_ptr<PGresult, decltype(&PQclear)> r(
            PQexecParams(c.get(), sql.toUtf8().constData(), int(values.size()), nullptr,
                values.data(), nullptr, nullptr, 0),
            &PQclear);
        const ExecStatusType s = PQresultStatus(r.get());
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) {
            m_lastError = QString::fromUtf8(PQresultErrorMessage(r.get()));
            return false;
        }
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            std::vector<QByteArray> row;
            for (int j = 0; j < PQnfields(r.get()); ++j)
                row.push_back(PQgetisnull(r.get(), i, j)
                        ? QByteArray()
                        : QByteArray(PQgetvalue(r.get(), i, j), PQgetlength(r.get(), i, j)));
            rows->push_back(std::move(row));
        }
        return true;
    }

    // The first column of the first row, or a null QByteArray.
    QByteArray scalar(const QString& dbname, const QString& sql, const QStringList& params = {})
    {
        std::vector<std::vector<QByteArray>> rows;
        if (!query(dbname, sql, params, &rows) || rows.empty() || rows[0].empty())
            return {};
        return rows[0][0];
    }

    QString lastError() const
    {
        return m_lastError;
    }

private:
#ifdef Q_OS_WIN
    bool notOurs()
    {
        m_lastError = QStringLiteral("the Wine run's cluster is stopped only by its driver");
        return false;
    }
#else
    bool script(const QString& command, const QStringList& extra = {}, QString* out = nullptr)
    {
        QProcess p;
        p.setProgram(QStringLiteral("bash"));
        p.setArguments(QStringList { scriptPath(), command, folder() } + extra);
        p.start();
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            m_lastError = QStringLiteral("pg_private.sh %1 did not end").arg(command);
            return false;
        }
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        m_lastError = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QTemporaryDir m_base;
#endif
    QString m_conninfo;
    QString m_lastError;
};

// The cluster shared by the tests of one program run, removed when the run ends (while the
// application object still exists).
inline PrivatePostgres*& sharedPostgres()
{
    static PrivatePostgres* pg = nullptr;
    return pg;
}

class PrivatePostgresEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        delete sharedPostgres();
        sharedPostgres() = nullptr;
    }
};

inline ::testing::Environment* const kPrivatePostgresEnvironment
    = ::testing::AddGlobalTestEnvironment(new PrivatePostgresEnvironment);

// One cluster for all tests of a program run (making one takes seconds); each test gets its
// own database, named after the test.
class PostgresTest : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        if (!sharedPostgres()) {
            sharedPostgres() = new PrivatePostgres;
            if (!sharedPostgres()->start())
                s_startError = sharedPostgres()->lastError();
        }
        s_pg = sharedPostgres();
    }
    static PrivatePostgres& pg() { return *s_pg; }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_pg && s_startError.isEmpty()) << s_startError.toStdString();
        // The server may have been stopped by the test before.
        ASSERT_TRUE(s_pg->start()) << s_pg->lastError().toStdString();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_db = QStringLiteral("t_%1_%2")
                   .arg(QString::fromLatin1(info->test_suite_name()),
                       QString::fromLatin1(info->name()))
                   .toLower()
                   .replace(u'/', u'_')
                   .left(60);
        ASSERT_TRUE(s_pg->createDatabase(m_db)) << s_pg->lastError().toStdString();
    }

    const QString& dbName() const { return m_db; }
    QString conninfo() const { return s_pg->conninfo(m_db); }
    bool exec(const QString& sql) { return s_pg->exec(m_db, sql) && s_pg->givePasswords(); }
    QByteArray scalar(const QString& sql, const QStringList& params = {})
    {
        return s_pg->scalar(m_db, sql, params);
    }
    std::vector<std::vector<QByteArray>> rows(const QString& sql, const QStringList& params = {})
    {
        std::vector<std::vector<QByteArray>> out;
        EXPECT_TRUE(s_pg->query(m_db, sql, params, &out)) << s_pg->lastError().toStdString();
        return out;
    }

private:
    static inline PrivatePostgres* s_pg = nullptr;
    static inline QString s_startError;
    QString m_db;
};

} // namespace k6::test
