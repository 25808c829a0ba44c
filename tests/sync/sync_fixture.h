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

// A local moment, as the lines' files name them.
inline QDateTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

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

    // Station 1's half-hour run of ten sheets on 2026-01-10 from 9:00, with ng of them NG: where
    // most cases start.
    static RunSpec morningRun(int ng)
    {
        RunSpec run;
        run.start = at(2026, 1, 10, 9, 0, 0);
        run.end = at(2026, 1, 10, 9, 30, 0);
        run.stations = { { 1, 10, ng } };
        return run;
    }
    // The run's first NG picture, at 9:01; empty when it could not be written.
    static QString firstNgPicture(PlantLine& l, const RunSpec& run)
    {
        return l.writePicture(1, PictureKind::Ng, 1, at(2026, 1, 10, 9, 1, 0, 1), run.start);
    }

    // Adds a line as the owner does; returns the role its PC logs in as.
    QString addLine(const QString& name)
    {
        const QString role
            = QString::fromUtf8(scalar(QStringLiteral("SELECT k6_store.add_line($1)"), { name }));
        EXPECT_FALSE(role.isEmpty()) << pg().lastError().toStdString();
        EXPECT_TRUE(pg().givePasswords()) << pg().lastError().toStdString();
        return role;
    }
    QString lineConninfo(const QString& role) const
    {
        return conninfo() + QStringLiteral(" user=") + role;
    }

    SyncExit syncOnce(const QString& lineName, const QStringList& extra = {})
    {
        // A role made by an earlier k6_sync --add-line logs in too.
        EXPECT_TRUE(pg().givePasswords()) << pg().lastError().toStdString();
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
