// A line's history written back from the plant database: the tree it was sent from comes back
// byte for byte, the history page and the export program find its runs, files already there
// are never overwritten, names from the database never become paths unchecked, and nothing is
// sent twice afterwards.
#include "common/core/export_request.h"
#include "common/core/job_host.h"
#include "common/core/run_pictures.h"
#include "export/record_export.h"
#include "server/history/run_list.h"
#include "sync_fixture.h"

#include <QDirIterator>

#include <map>

namespace k6::test {
namespace {

struct Outcome {
    int code = -1;
    QString out, err;
};

using Tree = std::map<QString, QByteArray>;

class RestoreTest : public SyncTest {
protected:
    Outcome k6sync(const QStringList& args)
    {
        QProcess p;
        p.start(syncProgram(), args);
        Outcome r;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            r.err = QStringLiteral("k6_sync did not end");
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    Outcome restore(const QString& root, const QString& from, const QString& to)
    {
        return k6sync({ QStringLiteral("--restore"), QStringLiteral("--from"), from,
            QStringLiteral("--to"), to, QStringLiteral("--data-root"), root });
    }

    // Three runs of January and February (one crossing into February with its NG picture
    // filed under January), NG and registration pictures in and outside runs, log entries of
    // four days.
    static void fill(PlantLine& l)
    {
        RunSpec a;
        a.start = at(2026, 1, 10, 9, 0, 0);
        a.end = at(2026, 1, 10, 9, 30, 0);
        a.stations = { { 1, 10, 2 }, { 2, 10, 1 } };
        l.writeRun(a);
        l.writePicture(1, PictureKind::Ng, 1, at(2026, 1, 10, 9, 1, 0, 1), a.start, 1);
        l.writePicture(1, PictureKind::Ng, 3, at(2026, 1, 10, 9, 5, 0, 2), a.start, 2);
        l.writePicture(2, PictureKind::Ng, -1, at(2026, 1, 10, 9, 10, 0, 3), a.start, 3);
        l.writePicture(1, PictureKind::Registration, -2, at(2026, 1, 10, 9, 0, 30), a.start, 4);

        RunSpec b;
        b.customer = QStringLiteral("顧客B");
        b.order = QStringLiteral("B/7");
        b.start = at(2026, 1, 31, 23, 50, 0);
        b.end = at(2026, 2, 1, 0, 20, 0);
        b.stations = { { 3, 20, 1 } };
        l.writeRun(b);
        l.writePicture(3, PictureKind::Ng, 2, at(2026, 2, 1, 0, 5, 0, 4), b.start, 5);

        RunSpec c;
        c.start = at(2026, 2, 3, 10, 0, 0);
        c.end = at(2026, 2, 3, 11, 0, 0);
        c.stations = { { 1, 5, 0 } };
        c.firstRun = true;
        l.writeRun(c);
        l.writePicture(4, PictureKind::Registration, -8, at(2026, 2, 2, 8, 0, 0), QDateTime(), 6);

        l.log(at(2026, 1, 10, 8, 59, 0), 0, QStringLiteral("作業登録 顧客A"));
        l.log(at(2026, 1, 10, 9, 0, 0), 1, QStringLiteral("検査開始"));
        l.log(at(2026, 1, 10, 9, 30, 0), 0, QStringLiteral("検査終了 10 / 3"));
        l.log(at(2026, 2, 1, 0, 0, 5), 3, QStringLiteral("アラームリセット"));
        l.log(at(2026, 2, 2, 8, 0, 0), 4, QStringLiteral("登録"));
        l.log(at(2026, 2, 3, 10, 0, 0), 1, QStringLiteral("検査開始"));
    }

    // Every regular file of the line's history (task files, pictures, log), by path under the
    // DataRoot. Customer files and settings are no history the plant keeps.
    static Tree tree(const QString& root)
    {
        Tree t;
        const QDir base(root);
        for (const char* area : { "Task", "Image", "Log" }) {
            QDirIterator it(base.filePath(QString::fromLatin1(area)),
                QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString rel = base.relativeFilePath(path);
                if (rel.startsWith(QStringLiteral("Task/Corporation/"))
                    || it.fileInfo().isSymLink())
                    continue;
                t[rel] = readAll(path);
            }
        }
        return t;
    }

    // A customer file's bytes: the name as one field.
    static QByteArray utf16Fields(const QString& name)
    {
        QByteArray b("\xFF\xFE", 2);
        for (QChar c : name + QChar(3))
            b.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        return b;
    }

    // What K6_Server's export (CMD2, K6_cmd_proc) makes of the line's runs of the period.
    Tree exported(PlantLine& l)
    {
        QTemporaryDir folder;
        cmdproc::RecordExportJob job;
        job.taskRoot = l.taskFolder();
        job.corporationFolder = QDir(l.taskFolder()).filePath(QStringLiteral("Corporation"));
        job.imageRoot = l.imageRoot();
        job.folder = folder.path();
        job.startDate = 20260101;
        job.endDate = 20260228;
        SilentJobHost host;
        const cmdproc::RecordExportResult r = cmdproc::exportRecords(job, host);
        EXPECT_EQ(r.runs, 2);
        Tree t;
        QDirIterator it(folder.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            t[QDir(folder.path()).relativeFilePath(path)] = readAll(path);
        }
        return t;
    }

    // A new PC's DataRoot in the place of the old one: nothing but plant.conf.
    PlantLine& replacePc(const QString& name)
    {
        const QString root = line(name).root();
        EXPECT_TRUE(QDir(root).removeRecursively());
        m_lines.erase(name);
        auto& l = *m_lines.emplace(name, std::make_unique<PlantLine>(root)).first->second;
        l.writePlantConf(name, lineConninfo(QStringLiteral("k6_line_") + name.toLower()));
        return l;
    }

    // What the database holds of every row, and when it last received rows of the line.
    QByteArray plantState()
    {
        return scalar(QStringLiteral(
            "SELECT (SELECT string_agg(run_id || ':' || version || ':' || encode(sha256, 'hex'),"
            " ',' ORDER BY run_id) FROM k6_store.run) || '|' || (SELECT string_agg("
            "picture_id || ':' || encode(sha256, 'hex'), ',' ORDER BY picture_id) FROM"
            " k6_store.picture) || '|' || (SELECT count(*) FROM k6_store.oplog) || '|' ||"
            " (SELECT count(*) FROM k6_store.run_station) || '|' || (SELECT rows_received_at"
            " FROM k6_store.line WHERE name = 'L01')"));
    }
};

TEST_F(RestoreTest, ALineRestoredFromThePlantIsTheLineThatWasSentAndNothingGoesTwice)
{
    fill(line(QStringLiteral("L01")));
    const SyncExit first = syncOnce(QStringLiteral("L01"));
    ASSERT_EQ(first.code, 0) << first.errors.toStdString();
    const Tree sent = tree(line(QStringLiteral("L01")).root());
    ASSERT_EQ(sent.size(), size_t(3 + 6 + 4)) << "three runs, six pictures, four day files";
    const QByteArray before = plantState();
    ASSERT_FALSE(before.isEmpty());
    // The original DataRoot's customers were registered on the line.
    for (const QString& c : { QStringLiteral("顧客A"), QStringLiteral("顧客B") })
        ASSERT_TRUE(writeRaw(QDir(line(QStringLiteral("L01")).taskFolder())
                                 .filePath(QStringLiteral("Corporation/%1.txt").arg(c)),
            utf16Fields(c)));
    const Tree exportedBefore = exported(line(QStringLiteral("L01")));

    PlantLine& pc = replacePc(QStringLiteral("L01"));
    const Outcome r
        = restore(pc.root(), QStringLiteral("2026-01-01"), QStringLiteral("2026-02-28"));
    ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("3 runs, 6 pictures, 6 log entries in 4 day files;"
                                              " 13 files written")))
        << r.out.toStdString();
    // Not a terminal: one plain line per step.
    EXPECT_TRUE(r.out.contains(QStringLiteral("k6_sync: restore: task files: 3 files, 3 rows")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("k6_sync: restore: pictures of 2026-01: 5 files")))
        << r.out.toStdString();
    // No line rewritten in place (a Windows program's text output ends its lines with CR LF).
    EXPECT_FALSE(QString(r.out).remove(QStringLiteral("\r\n")).contains(u'\r'));

    // Byte for byte, in the folders the line filed them in.
    const Tree restored = tree(pc.root());
    EXPECT_EQ(restored.size(), sent.size());
    for (const auto& [path, bytes] : sent) {
        auto it = restored.find(path);
        ASSERT_NE(it, restored.end()) << path.toStdString() << " is missing";
        EXPECT_EQ(it->second, bytes) << path.toStdString();
    }

    // The history page lists the runs with their counts and finds their NG strips.
    const QString taskRoot = pc.taskFolder();
    const QString customers = QDir(taskRoot).filePath(QStringLiteral("Corporation"));
    RunList list(taskRoot, customers);
    list.rebuildCustomers(20260101, 20260228);
    list.build(20260101, 20260228);
    ASSERT_EQ(list.rowCount(), 3);
    const std::vector<std::pair<QString, QString>> counts
        = { { QStringLiteral("10"), QStringLiteral("3") },
              { QStringLiteral("20"), QStringLiteral("1") },
              { QStringLiteral("5"), QStringLiteral("0") } };
    for (int i = 0; i < 3; ++i) {
        const RunRow& row = list.rows()[size_t(i)];
        EXPECT_EQ(row.inspected, counts[size_t(i)].first) << i;
        EXPECT_EQ(row.ng, counts[size_t(i)].second) << i;
        const TaskRecord t = readTaskFile(row.path);
        const RunRange range { t.start.date(), t.start.time(), t.end.date(), t.end.time() };
        const auto strip = findNgPictures(pc.imageRoot(), range, 0);
        const QString name = QFileInfo(row.path).fileName();
        EXPECT_EQ(qint64(strip.size()),
            count(QStringLiteral("SELECT count(*) FROM k6.run_ng_pictures((SELECT run_id FROM"
                                 " k6.run_summary WHERE task_file = $1))"),
                { name }))
            << name.toStdString();
        if (i < 2)
            EXPECT_FALSE(strip.empty()) << name.toStdString();
    }

    // The history list handed to K6_cmd_proc for printing reads back with the restored runs.
    const QStringList lines = decodeHistoryList(encodeHistoryList(list.exportLines()));
    ASSERT_EQ(lines.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lines[i], list.rows()[size_t(i)].exportLine) << i;
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("1"))) << lines[1].toStdString();

    // K6_cmd_proc exports them as it exported the line's own files: a folder per run with NG
    // sheets, its NG pictures inside, the same bytes.
    EXPECT_EQ(exported(pc), exportedBefore);
    EXPECT_EQ(exportedBefore.size(), size_t(5));

    // The new PC, let in by the DBA, sends what it has: every file is found as the plant holds
    // it, and not one row arrives twice (not even as a new version or a new picture id).
    ASSERT_TRUE(
        exec(QStringLiteral("UPDATE k6_store.line SET identity = NULL WHERE name = 'L01'")));
    const Outcome again
        = k6sync({ QStringLiteral("--once"), QStringLiteral("--data-root"), pc.root() });
    ASSERT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(plantState(), before);
    EXPECT_TRUE(again.out.contains(QStringLiteral("k6_sync: send: task files: 3 files, 0 rows")))
        << again.out.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("k6_sync: send: operation log: 4 files, 0 rows")))
        << again.out.toStdString();
}

TEST_F(RestoreTest, FilesAlreadyThereAreLeftAloneOrKeptAndNothingGoesThroughALink)
{
    fill(line(QStringLiteral("L01")));
    ASSERT_EQ(syncOnce(QStringLiteral("L01")).code, 0);
    const Tree sent = tree(line(QStringLiteral("L01")).root());
    PlantLine& pc = replacePc(QStringLiteral("L01"));
    const QDir root(pc.root());

    // The new PC holds a task file and a day file as they were, a picture with other bytes,
    // and station 4's folder is a link to somewhere else.
    auto find = [&](const QString& start) {
        for (const auto& [path, bytes] : sent) {
            if (path.startsWith(start))
                return path;
        }
        return QString();
    };
    const QString task = find(QStringLiteral("Task/2026/01/"));
    const QString log = find(QStringLiteral("Log/Master/2026/02/"));
    const QString picture = find(QStringLiteral("Image/01/2026/01/error_"));
    ASSERT_FALSE(task.isEmpty() || log.isEmpty() || picture.isEmpty());
    for (const QString& same : { task, log }) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(root.filePath(same)).path()));
        ASSERT_TRUE(writeRaw(root.filePath(same), sent.at(same)));
    }
    const QByteArray other = sent.at(picture).left(100);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(root.filePath(picture)).path()));
    ASSERT_TRUE(writeRaw(root.filePath(picture), other));
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, root.filePath(QStringLiteral("Image/04"))));

    const Outcome r
        = restore(pc.root(), QStringLiteral("2026-01-01"), QStringLiteral("2026-02-28"));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(root.filePath(picture)
        + QStringLiteral(" is already there with other contents than the plant's")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(
        root.filePath(QStringLiteral("Image/04")) + QStringLiteral(" is a link or not a folder")))
        << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("9 files written"))
        && r.out.contains(QStringLiteral("2 already there, 1 kept with other contents, 1 refused")))
        << r.out.toStdString();
    EXPECT_EQ(readAll(root.filePath(picture)), other);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    const Tree now = tree(pc.root());
    for (const auto& [path, bytes] : sent) {
        if (path == picture || path.startsWith(QStringLiteral("Image/04/")))
            continue;
        auto it = now.find(path);
        ASSERT_NE(it, now.end()) << path.toStdString();
        EXPECT_EQ(it->second, bytes) << path.toStdString();
    }

    // Again: everything the first one wrote is there as it was sent, nothing is written.
    const Outcome again
        = restore(pc.root(), QStringLiteral("2026-01-01"), QStringLiteral("2026-02-28"));
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.out.contains(QStringLiteral("0 files written (0.0 MB), 11 already there")))
        << again.out.toStdString();
    EXPECT_EQ(tree(pc.root()), now);
}

TEST_F(RestoreTest, NamesFromTheDatabaseBecomePathsOnlyAsTheLinesOwnNames)
{
    fill(line(QStringLiteral("L01")));
    ASSERT_EQ(syncOnce(QStringLiteral("L01")).code, 0);
    const Tree sent = tree(line(QStringLiteral("L01")).root());
    // Rows under hostile names, as a damaged or tampered database could hold them, with real
    // bytes.
    const QStringList tasks = { QStringLiteral("../x"),
        QStringLiteral("../../20260110_090000_a_b.txt"),
        QStringLiteral("20260110_090000_../../x.txt"), QStringLiteral("20260110_090000_a/b_c.txt"),
        QStringLiteral("20260110_090000_a_b..txt"), QStringLiteral("20261399_090000_a_b.txt") };
    for (const QString& name : tasks)
        ASSERT_TRUE(exec(QStringLiteral(
            "INSERT INTO k6_store.run (line_id, task_file, customer, order_no, product, operator,"
            " copies_text, copies, work_date, started_at, ended_at, running_seconds, sheets, ng,"
            " version, file_bytes, sha256, file_changed_ns, file_data) SELECT line_id, '%1',"
            " customer, order_no, product, operator, copies_text, copies, work_date, started_at,"
            " ended_at, running_seconds, sheets, ng, 1, file_bytes, sha256, file_changed_ns,"
            " file_data FROM k6_store.run WHERE started_at = '2026-01-10 09:00' ORDER BY run_id"
            " LIMIT 1")
                             .arg(name)))
            << pg().lastError().toStdString();
    const QStringList pictures = { QStringLiteral("../../error_01_1_2026_0110_090100_001.jpg"),
        QStringLiteral("error_01_1_2026_0110_090100_1.jpg"),
        QStringLiteral("error_01_1_2026_0110_090100_001.jpg/../../x.jpg"),
        QStringLiteral("error_00_1_2026_0110_090100_001.jpg") };
    for (const QString& name : pictures)
        ASSERT_TRUE(exec(QStringLiteral(
            "INSERT INTO k6_store.picture (line_id, file_name, kind, station, result_code,"
            " taken_at, seq, bytes, jpeg, sha256) SELECT line_id, '%1', kind, station,"
            " result_code, taken_at, seq, bytes, jpeg, sha256 FROM k6_store.picture WHERE"
            " file_name = 'error_01_1_2026_0110_090100_001.jpg'")
                             .arg(name)))
            << pg().lastError().toStdString();
    const QStringList logs = { QStringLiteral("../../master_log_20260110_01.txt"),
        QStringLiteral("2026/02/master_log_20260110_01.txt"),
        QStringLiteral("2026/01/../../../master_log_20260110_01.txt") };
    for (const QString& name : logs)
        ASSERT_TRUE(exec(QStringLiteral(
            "INSERT INTO k6_store.oplog (line_id, log_file, line_no, at, station, text) SELECT"
            " line_id, '%1', line_no, at, station, text FROM k6_store.oplog WHERE log_file ="
            " '2026/01/master_log_20260110_01.txt'")
                             .arg(name)))
            << pg().lastError().toStdString();

    PlantLine& pc = replacePc(QStringLiteral("L01"));
    // Everything in the test's folder but the line's own: nothing may appear there.
    const auto outside = [&] {
        QStringList all;
        QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            if (!p.startsWith(pc.root() + u'/'))
                all << p;
        }
        all.sort();
        return all;
    };
    const QStringList before = outside();
    const Outcome r
        = restore(pc.root(), QStringLiteral("2026-01-01"), QStringLiteral("2026-02-28"));
    EXPECT_EQ(r.code, 1);
    for (const QString& name : tasks + pictures + logs)
        EXPECT_EQ(r.err.count(u'"' + name + u'"'), 1) << name.toStdString() << "\n"
                                                      << r.err.toStdString();
    EXPECT_EQ(outside(), before);
    // What is the line's own is restored as it was, and nothing else is there.
    EXPECT_EQ(tree(pc.root()), sent);
}

TEST_F(RestoreTest, APeriodWithNothingAPictureMonthDroppedAndAnotherLinesNameAreSaid)
{
    fill(line(QStringLiteral("L01")));
    ASSERT_EQ(syncOnce(QStringLiteral("L01")).code, 0);
    PlantLine& pc = replacePc(QStringLiteral("L01"));

    const Outcome empty
        = restore(pc.root(), QStringLiteral("2025-01-01"), QStringLiteral("2025-12-31"));
    EXPECT_EQ(empty.code, 1);
    EXPECT_TRUE(empty.err.contains(QStringLiteral("the plant database holds nothing of line L01"
                                                  " from 2025-01-01 to 2025-12-31")))
        << empty.err.toStdString();
    EXPECT_TRUE(tree(pc.root()).empty());

    // Retention took January's pictures: the runs come back, the pictures are said to be gone.
    ASSERT_TRUE(exec(QStringLiteral("DROP TABLE k6_store.picture_202601")));
    const Outcome r
        = restore(pc.root(), QStringLiteral("2026-01-01"), QStringLiteral("2026-01-31"));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("the pictures of 2026-01 are not available")))
        << r.err.toStdString();
    const Tree t = tree(pc.root());
    EXPECT_EQ(std::count_if(t.begin(), t.end(),
                  [](const auto& f) { return f.first.startsWith(QStringLiteral("Task/")); }),
        2);
    EXPECT_EQ(std::count_if(t.begin(), t.end(),
                  [](const auto& f) { return f.first.startsWith(QStringLiteral("Image/")); }),
        0);

    // February's pictures gone too: the run that started in January and ended in February
    // had NG pictures there.
    ASSERT_TRUE(exec(QStringLiteral("DROP TABLE k6_store.picture_202602")));
    const Outcome both
        = restore(pc.root(), QStringLiteral("2026-01-01"), QStringLiteral("2026-02-28"));
    EXPECT_EQ(both.code, 1);
    EXPECT_TRUE(both.err.contains(QStringLiteral("the pictures of 2026-02 are not available: the"
                                                 " plant database no longer keeps that month's"
                                                 " pictures (1 runs with NG sheets)")))
        << both.err.toStdString();
    const Tree all = tree(pc.root());

    // plant.conf must name the login's line.
    pc.writePlantConf(QStringLiteral("L02"), lineConninfo(QStringLiteral("k6_line_l01")));
    const Outcome other
        = restore(pc.root(), QStringLiteral("2026-02-01"), QStringLiteral("2026-02-28"));
    EXPECT_EQ(other.code, 1);
    EXPECT_TRUE(other.err.contains(QStringLiteral("the login feeds line L01, not L02")))
        << other.err.toStdString();
    EXPECT_EQ(tree(pc.root()), all);

    for (const QStringList& bad : { QStringList { QStringLiteral("--restore"),
                                        QStringLiteral("--from"), QStringLiteral("2026-01-01") },
             QStringList { QStringLiteral("--restore"), QStringLiteral("--from"),
                 QStringLiteral("2026-02-01"), QStringLiteral("--to"),
                 QStringLiteral("2026-01-01") },
             QStringList { QStringLiteral("--restore"), QStringLiteral("--from"),
                 QStringLiteral("2026-02-30"), QStringLiteral("--to"),
                 QStringLiteral("2026-03-01") },
             QStringList { QStringLiteral("--from"), QStringLiteral("2026-01-01"),
                 QStringLiteral("--to"), QStringLiteral("2026-03-01") },
             QStringList { QStringLiteral("--restore"), QStringLiteral("--once"),
                 QStringLiteral("--from"), QStringLiteral("2026-01-01"), QStringLiteral("--to"),
                 QStringLiteral("2026-03-01") } }) {
        const Outcome refused
            = k6sync(bad + QStringList { QStringLiteral("--data-root"), pc.root() });
        EXPECT_EQ(refused.code, 2) << bad.join(u' ').toStdString();
    }
}

} // namespace
} // namespace k6::test
