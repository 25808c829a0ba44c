#pragma once
// Lines' DataRoots, a private PostgreSQL with the plant schema, and k6_sync run as a program.
#include "file_helpers.h"
#include "plant_line.h"
#include "private_postgres.h"

#include <QProcess>
#include <QTemporaryDir>

namespace k6::test {

struct SyncExit {
    int code = -1;
    bool crashed = false;
    QString errors;
};

inline QString syncProgram()
{
    return qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/k6_sync");
}

class SyncTest : public PostgresTest {
protected:
    void SetUp() override
    {
        PostgresTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        QProcess p;
        p.start(syncProgram(),
            { QStringLiteral("--init-db"), QStringLiteral("--conninfo"), conninfo() });
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    // A line's DataRoot with its plant.conf, sending as the line's own role.
    PlantLine& line(const QString& name)
    {
        auto it = m_lines.find(name);
        if (it == m_lines.end()) {
            it = m_lines.emplace(name, std::make_unique<PlantLine>(m_dir.filePath(name))).first;
            it->second->writePlantConf(name, lineConninfo(addLine(name)));
        }
        return *it->second;
    }

    // Adds a line as the owner does; returns the role its PC logs in as.
    QString addLine(const QString& name)
    {
        const QString role
            = QString::fromUtf8(scalar(QStringLiteral("SELECT k6_store.add_line($1)"), { name }));
        EXPECT_FALSE(role.isEmpty()) << pg().lastError().toStdString();
        return role;
    }
    QString lineConninfo(const QString& role) const
    {
        return conninfo() + QStringLiteral(" user=") + role;
    }

    SyncExit syncOnce(const QString& lineName, const QStringList& extra = {})
    {
        QProcess p;
        p.start(syncProgram(),
            QStringList {
                QStringLiteral("--once"), QStringLiteral("--data-root"), line(lineName).root() }
                + extra);
        SyncExit e;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            e.errors = QStringLiteral("k6_sync --once did not end");
            return e;
        }
        e.crashed = p.exitStatus() != QProcess::NormalExit;
        e.code = p.exitCode();
        e.errors = QString::fromUtf8(p.readAllStandardError());
        return e;
    }

    qint64 count(const QString& sql, const QStringList& params = {})
    {
        return scalar(sql, params).toLongLong();
    }

    QTemporaryDir m_dir;
    std::map<QString, std::unique_ptr<PlantLine>> m_lines;
};

} // namespace k6::test
