// Only what the line wrote, whole: k6_sync never reads through a link out of the DataRoot,
// sends a picture only as one whole 320 x 240 JPEG, sends a file again when it changes after
// it was sent (a picture replaced, a run stored as its next version), and leaves out values
// outside their ranges, each with one line naming the file. Every row exactly once.
#include "sync_fixture.h"

#include "common/core/utf16_fields.h"
#include "common/pg/pg_connection.h"
#include "sync/file_checks.h"

#include <QBuffer>
#include <QImageWriter>

#include <sys/stat.h>

namespace k6::test {
namespace {

QByteArray jpegOf(const QImage& image, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

QImage grey(int w, int h, int level)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(level, level, level));
    return img;
}

// A task file's bytes as K6_Server writes them (the head, then a tail), with any text in the
// number fields.
struct RawStation {
    QString station, inspected, ng;
};
void moment(Utf16FieldWriter& w, const QDateTime& t)
{
    w.field(t.date().year()).field(t.date().month()).field(t.date().day());
    w.field(t.time().hour()).field(t.time().minute()).field(t.time().second());
}
QByteArray tailBytes(const QDateTime& end, const std::vector<RawStation>& stations)
{
    Utf16FieldWriter w(false);
    w.mark(kEndSection).mark(kFieldEnd);
    moment(w, end);
    for (const RawStation& s : stations)
        w.mark(kStationRecordStart).mark(kFieldEnd).field(s.station).field(s.inspected).field(s.ng);
    return w.bytes();
}
QByteArray taskBytes(const QDateTime& start, const QDateTime& end,
    const std::vector<RawStation>& stations, const QString& copies = QStringLiteral("100"))
{
    Utf16FieldWriter w;
    for (const char16_t* f : { u"顧客", u"A-1", u"品名", u"担当" })
        w.field(QString::fromUtf16(f));
    w.field(copies);
    w.field(start.date().year()).field(start.date().month()).field(start.date().day());
    moment(w, start);
    w.mark(kStartSection).mark(kFieldEnd);
    moment(w, start);
    return w.bytes() + tailBytes(end, stations);
}

QString taskName(const QDateTime& start, const QString& order)
{
    return start.toString(QStringLiteral("yyyyMMdd_HHmmss_")) + QStringLiteral("顧客_") + order
        + QStringLiteral(".txt");
}

class WholeFilesTest : public SyncTest {
protected:
    PlantLine& l01() { return line(QStringLiteral("L01")); }
    QString monthTasks(int y, int m)
    {
        const QString f = QDir(l01().taskFolder())
                              .filePath(QStringLiteral("%1/%2").arg(y).arg(m, 2, 10, QChar(u'0')));
        QDir().mkpath(f);
        return f;
    }
    QString pictureFolder(int station, int y, int m)
    {
        const QString f = QDir(l01().imageRoot())
                              .filePath(QStringLiteral("%1/%2/%3")
                                            .arg(station, 2, 10, QChar(u'0'))
                                            .arg(y)
                                            .arg(m, 2, 10, QChar(u'0')));
        QDir().mkpath(f);
        return f;
    }
    qint64 storedCount(const QString& name)
    {
        return count(
            QStringLiteral("SELECT count(*) FROM k6.picture_index WHERE file_name = $1"), { name });
    }
    QByteArray storedPicture(const QString& name)
    {
        const QByteArray hex = scalar(QStringLiteral("SELECT d.jpeg FROM k6.picture_data d"
                                                     " WHERE d.file_name = $1"),
            { name });
        return QByteArray::fromHex(hex.mid(2));
    }
    SyncExit syncOk()
    {
        SyncExit e = syncOnce(QStringLiteral("L01"));
        EXPECT_FALSE(e.crashed);
        EXPECT_EQ(e.code, 0) << e.errors.toStdString();
        return e;
    }
};

TEST(PictureChecks, OnlyAWholeJpegOf320By240IsAPicture)
{
    const QByteArray good = jpegOf(grey(320, 240, 90));
    const QByteArray progressive = jpegOf(grey(320, 240, 90), true);
    ASSERT_GT(good.size(), 200);
    const struct {
        const char* what;
        QByteArray bytes;
        const char* problem; // empty: a picture
    } cases[] = {
        { "ours", good, "" },
        { "progressive", progressive, "" },
        { "empty", QByteArray(), "is empty" },
        { "text", QByteArray("not a picture at all\n"), "is no JPEG" },
        { "first half", good.left(good.size() / 2), "its end is missing" },
        { "all but the end marker", good.chopped(2), "its end is missing" },
        { "bytes after the end", good + "xx", "its end is missing" },
        { "640 x 480", jpegOf(grey(640, 480, 90)), "is 640 x 480, not a 320 x 240 picture" },
        { "240 x 320", jpegOf(grey(240, 320, 90)), "is 240 x 320" },
        { "markers only", QByteArray("\xFF\xD8\xFF\xD9", 4), "broken segment" },
        { "a segment longer than the file",
            QByteArray("\xFF\xD8\xFF\xE0\x7F\xFF\x00\x00\xFF\xD9", 10), "broken segment" },
        { "scan before any frame", QByteArray("\xFF\xD8\xFF\xDA\x00\x02\x00\x00\xFF\xD9", 10),
            "no frame header" },
    };
    for (const auto& c : cases) {
        const QString got = sync::jpegProblem(c.bytes);
        if (*c.problem == 0)
            EXPECT_TRUE(got.isEmpty()) << c.what << ": " << got.toStdString();
        else
            EXPECT_TRUE(got.contains(QString::fromUtf8(c.problem)))
                << c.what << ": " << got.toStdString();
    }
}

// A link named like a picture, like a task file and like a log file, and links in place of a
// station folder, a month folder and a log month folder, each leading to files outside the
// DataRoot: none is read.
TEST_F(WholeFilesTest, LinksOutOfTheDataRootAreNeverRead)
{
    PlantLine& l = l01();
    const RunSpec good = morningRun(1);
    l.writeRun(good);
    const QString goodPicture = firstNgPicture(l, good);
    ASSERT_FALSE(goodPicture.isEmpty());
    l.log(at(2026, 1, 10, 9, 0, 0), 0, QStringLiteral("検査開始"));

    // Outside: a secret picture, a finished run and a log day, in folders of their own.
    QTemporaryDir outside;
    const QDir out(outside.path());
    const QString secretJpeg = out.filePath(QStringLiteral("secret.jpg"));
    ASSERT_TRUE(writeRaw(secretJpeg, jpegOf(grey(320, 240, 200))));
    const QString secretTask = out.filePath(QStringLiteral("secret.txt"));
    ASSERT_TRUE(writeRaw(secretTask,
        taskBytes(at(2026, 1, 11, 8, 0, 0), at(2026, 1, 11, 9, 0, 0), { { "1", "5", "0" } })));
    const QString secretLog = out.filePath(QStringLiteral("secret.log"));
    ASSERT_TRUE(writeRaw(secretLog,
        "\xEF\xBB\xBF"
        "08:00:00\t00\tsecret entry\r\n"));
    const QString station = out.filePath(QStringLiteral("station/2026/01"));
    const QString month = out.filePath(QStringLiteral("month"));
    const QString logMonth = out.filePath(QStringLiteral("logmonth"));
    for (const QString& f : { station, month, logMonth })
        ASSERT_TRUE(QDir().mkpath(f));
    ASSERT_TRUE(QFile::copy(
        secretJpeg, QDir(station).filePath(QStringLiteral("error_02_1_2026_0110_090500_000.jpg"))));
    ASSERT_TRUE(QFile::copy(secretTask,
        QDir(month).filePath(taskName(at(2026, 2, 11, 8, 0, 0), QStringLiteral("secret")))));
    ASSERT_TRUE(QFile::copy(
        secretLog, QDir(logMonth).filePath(QStringLiteral("master_log_20260211_1.txt"))));

    const auto link
        = [](const QString& target, const QString& name) { return QFile::link(target, name); };
    const QString pictures = QFileInfo(goodPicture).path();
    const QString linkedPicture
        = QDir(pictures).filePath(QStringLiteral("error_01_1_2026_0110_090600_000.jpg"));
    ASSERT_TRUE(link(secretJpeg, linkedPicture));
    ASSERT_TRUE(link(secretTask,
        QDir(monthTasks(2026, 1))
            .filePath(taskName(at(2026, 1, 11, 8, 0, 0), QStringLiteral("l")))));
    const QString logFolder = QDir(l.master()).filePath(QStringLiteral("2026/01"));
    ASSERT_TRUE(QDir().mkpath(logFolder));
    ASSERT_TRUE(
        link(secretLog, QDir(logFolder).filePath(QStringLiteral("master_log_20260111_1.txt"))));
    ASSERT_TRUE(link(out.filePath(QStringLiteral("station")),
        QDir(l.imageRoot()).filePath(QStringLiteral("02"))));
    ASSERT_TRUE(link(month, QDir(l.taskFolder()).filePath(QStringLiteral("2026/02"))));
    ASSERT_TRUE(link(logMonth, QDir(l.master()).filePath(QStringLiteral("2026/02"))));

    const SyncExit e = syncOk();
    // What lies inside arrived; nothing from outside did.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_summary")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index")), 1);
    EXPECT_EQ(storedCount(QFileInfo(goodPicture).fileName()), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.oplog")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.oplog WHERE text LIKE '%secret%'")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6_store.picture WHERE station = 2")), 0);
    // Each folder link is named once; a link in a file's place is no file of ours.
    for (const char* folder : { "Image/02/2026/01", "Task/2026/02", "Log/Master/2026/02" })
        EXPECT_EQ(e.errors.count(QStringLiteral("/%1 leads out of").arg(QLatin1String(folder))), 1)
            << folder << ": " << e.errors.toStdString();
    EXPECT_FALSE(e.errors.contains(secretJpeg)) << e.errors.toStdString();
}

// Empty, foreign, cut-off, wrongly sized and oversized files named like pictures are left
// out with one line each, and a refused one is tried again once it changes.
TEST_F(WholeFilesTest, OnlyWholePicturesOfOursAreSent)
{
    PlantLine& l = l01();
    const QString goodPath
        = l.writePicture(1, PictureKind::Registration, -8, at(2026, 1, 10, 8, 0, 0), {});
    ASSERT_FALSE(goodPath.isEmpty());
    const QByteArray good = readAll(goodPath);
    const QString folder = QFileInfo(goodPath).path();
    const struct {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        { "touroku_01_-8_2026_0110_080001.jpg", QByteArray(), "is empty" },
        { "touroku_01_-8_2026_0110_080002.jpg", QByteArray("GIF89a not ours"), "is no JPEG" },
        { "touroku_01_-8_2026_0110_080003.jpg", good.left(good.size() / 2),
            "is no whole JPEG (its end is missing)" },
        { "touroku_01_-8_2026_0110_080004.jpg", jpegOf(grey(640, 480, 30)), "is 640 x 480" },
        // Starts and ends as a JPEG, but far beyond any picture of ours.
        { "touroku_01_-8_2026_0110_080005.jpg",
            good.left(good.size() - 2) + QByteArray(2 << 20, '\0') + "\xFF\xD9",
            "is too large for a picture" },
    };
    for (const auto& c : cases)
        ASSERT_TRUE(writeRaw(QDir(folder).filePath(QLatin1String(c.name)), c.bytes)) << c.name;

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const SyncExit e = syncOk();
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index")), 1);
        EXPECT_EQ(storedPicture(QFileInfo(goodPath).fileName()), good);
        for (const auto& c : cases) {
            const QString path = QDir(folder).filePath(QLatin1String(c.name));
            // A new process says it once; the same process would not say it again.
            EXPECT_EQ(e.errors.count(path), 1) << e.errors.toStdString();
            EXPECT_TRUE(e.errors.contains(path + u' ' + QString::fromUtf8(c.says)))
                << e.errors.toStdString();
        }
    }
    // The cut-off one is completed: now it goes, whole.
    const QString completed = QDir(folder).filePath(QLatin1String(cases[2].name));
    ASSERT_TRUE(writeRaw(completed, good));
    const SyncExit e = syncOk();
    EXPECT_FALSE(e.errors.contains(completed)) << e.errors.toStdString();
    EXPECT_EQ(storedPicture(QLatin1String(cases[2].name)), good);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index")), 2);
}

// A picture written in two halves (a network copy), then overwritten with another picture;
// a task file rewritten, then given a second tail: each new version reaches the plant, is
// named once, and nothing is doubled.
TEST_F(WholeFilesTest, AFileThatChangesAfterItWasSentIsSentAgainAndSaysSo)
{
    PlantLine& l = l01();
    const QString picture = l.writePicture(
        3, PictureKind::Ng, 2, at(2026, 1, 10, 9, 5, 0, 7), at(2026, 1, 10, 9, 0, 0));
    ASSERT_FALSE(picture.isEmpty());
    const QString name = QFileInfo(picture).fileName();
    const QByteArray whole = readAll(picture);
    ASSERT_TRUE(writeRaw(picture, whole.left(whole.size() / 2)));
    syncOk();
    EXPECT_EQ(storedCount(name), 0); // never half of it
    ASSERT_TRUE(writeRaw(picture, whole));
    SyncExit e = syncOk();
    EXPECT_EQ(storedPicture(name), whole);
    EXPECT_FALSE(e.errors.contains(QStringLiteral("changed after"))) << e.errors.toStdString();

    // Another whole picture in its place: it replaces the one stored, once.
    const QByteArray other = jpegOf(grey(320, 240, 17));
    ASSERT_NE(other, whole);
    ASSERT_TRUE(writeRaw(picture, other));
    e = syncOk();
    EXPECT_EQ(e.errors.count(QStringLiteral("changed after it was sent")), 1)
        << e.errors.toStdString();
    EXPECT_TRUE(e.errors.contains(picture)) << e.errors.toStdString();
    EXPECT_EQ(storedCount(name), 1);
    EXPECT_EQ(storedPicture(name), other);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT bytes FROM k6.picture_index WHERE file_name = $1"), { name })
            .toLongLong(),
        other.size());
    e = syncOk();
    EXPECT_FALSE(e.errors.contains(QStringLiteral("changed after"))) << e.errors.toStdString();

    // A run sent, then rewritten with other counts, then given a second tail.
    const QDateTime start = at(2026, 1, 10, 9, 0, 0);
    const QString task = QDir(monthTasks(2026, 1)).filePath(taskName(start, QStringLiteral("A-1")));
    const QString file = QFileInfo(task).fileName();
    ASSERT_TRUE(writeRaw(task,
        taskBytes(start, at(2026, 1, 10, 9, 30, 0), { { "1", "100", "2" }, { "3", "100", "1" } })));
    syncOk();
    ASSERT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_summary WHERE NOT changed")), 1);
    ASSERT_TRUE(writeRaw(task,
        taskBytes(start, at(2026, 1, 10, 9, 40, 0), { { "1", "150", "4" }, { "3", "150", "1" } })));
    e = syncOk();
    EXPECT_EQ(e.errors.count(QStringLiteral("changed after it was sent")), 1)
        << e.errors.toStdString();
    EXPECT_TRUE(e.errors.contains(task)) << e.errors.toStdString();
    const auto current = [&] {
        return rows(QStringLiteral("SELECT sheets, ng, to_char(ended_at, 'HH24:MI'), version,"
                                   " changed FROM k6.run_summary WHERE task_file = $1"),
            { file });
    };
    auto now = current();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0], (std::vector<QByteArray> { "150", "5", "09:40", "2", "t" }));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_versions WHERE task_file = $1"),
                  { file }),
        2);
    // The picture of the run belongs to its newest version only.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index WHERE run_task_file"
                                   " = $1"),
                  { file }),
        1);

    // The tail again, with new counts: the last one is what the run says, never both merged.
    ASSERT_TRUE(writeRaw(task,
        taskBytes(start, at(2026, 1, 10, 9, 40, 0), { { "1", "150", "4" }, { "3", "150", "1" } })
            + tailBytes(at(2026, 1, 10, 9, 50, 0), { { "1", "160", "4" }, { "3", "160", "2" } })));
    e = syncOk();
    EXPECT_EQ(e.errors.count(QStringLiteral("changed after it was sent")), 1)
        << e.errors.toStdString();
    EXPECT_TRUE(e.errors.contains(QStringLiteral("has 2 end sections"))) << e.errors.toStdString();
    now = current();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0], (std::vector<QByteArray> { "160", "6", "09:50", "3", "t" }));
    EXPECT_EQ(rows(QStringLiteral("SELECT station, sheets, ng FROM k6.run_station WHERE"
                                  " task_file = $1 ORDER BY position"),
                  { file }),
        (std::vector<std::vector<QByteArray>> { { "1", "160", "4" }, { "3", "160", "2" } }));
    // Every version kept in the store, none doubled; nothing new on the next pass.
    e = syncOk();
    EXPECT_FALSE(e.errors.contains(QStringLiteral("changed after"))) << e.errors.toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_versions WHERE task_file = $1"),
                  { file }),
        3);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6_store.run_station")), 6);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_station")), 2);
}

// Values outside their ranges: each file left out with one line naming it, the rest sent.
TEST_F(WholeFilesTest, ValuesOutOfRangeAreLeftOutWithOneLineNamingTheFile)
{
    PlantLine& l = l01();
    const QDateTime start = at(2026, 1, 12, 8, 0, 0);
    const QDateTime end = at(2026, 1, 12, 9, 0, 0);
    std::vector<RawStation> many;
    for (int i = 0; i < 200000; ++i)
        many.push_back({ QString::number(i % 96 + 1), QStringLiteral("10"), QStringLiteral("0") });
    const QDateTime future = QDateTime::currentDateTime().addDays(3);
    const QString stamp = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const struct {
        const char* order;
        QByteArray bytes;
        QString says;
    } runs[] = {
        { "overflow", taskBytes(start, end, { { "1", "99999999999", "0" } }),
            "holds a number larger than any count" },
        { "negative", taskBytes(start, end, { { "1", "100", "-3" } }),
            "holds a negative count at station 1" },
        { "backwards", taskBytes(start, start.addSecs(-360), { { "1", "100", "0" } }),
            "ends (2026-01-12 07:54:00) before it starts" },
        { "station0", taskBytes(start, end, { { "0", "100", "0" } }), "names station 0" },
        { "station97", taskBytes(start, end, { { "97", "100", "0" } }), "names station 97" },
        { "twice", taskBytes(start, end, { { "5", "100", "0" }, { "5", "90", "0" } }),
            "names station 5 twice" },
        { "copies", taskBytes(start, end, { { "1", "100", "0" } }, QStringLiteral("-5")),
            "holds negative copies" },
        { "copiesoverflow",
            taskBytes(start, end, { { "1", "100", "0" } }, QStringLiteral("99,999,999,999")),
            "holds a number larger than any count" },
        { "old",
            taskBytes(at(1970, 1, 1, 9, 0, 0), at(1970, 1, 1, 10, 0, 0), { { "1", "1", "0" } }),
            "runs from 1970-01-01 09:00:00 to 1970-01-01 10:00:00, too far from the line's clock" },
        { "ahead", taskBytes(future, future.addSecs(60), { { "1", "1", "0" } }),
            "runs from " + future.toString(stamp) },
        { "stations", taskBytes(start, end, many), "is larger than a task file can be" },
    };
    QStringList paths;
    for (const auto& c : runs) {
        paths << QDir(monthTasks(2026, 1))
                     .filePath(taskName(start.addSecs(paths.size()), QString::fromLatin1(c.order)));
        ASSERT_TRUE(writeRaw(paths.back(), c.bytes)) << c.order;
    }
    // In range, and sent: the largest numbers that are counts, and all 96 stations.
    std::vector<RawStation> all;
    for (int s = 1; s <= 96; ++s)
        all.push_back({ QString::number(s), QStringLiteral("2147483647"), QStringLiteral("0") });
    const QString fine = QDir(monthTasks(2026, 1))
                             .filePath(taskName(at(2026, 1, 13, 8, 0, 0), QStringLiteral("ok")));
    ASSERT_TRUE(writeRaw(fine, taskBytes(at(2026, 1, 13, 8, 0, 0), at(2026, 1, 13, 8, 0, 0), all)));

    // Pictures and a log day dated where no line can be.
    struct Dated {
        QString path;
        const char* says;
    };
    std::vector<Dated> dated;
    const QByteArray jpeg = jpegOf(grey(320, 240, 100));
    const auto picture = [&](int station, int y, const QString& name, const char* says) {
        dated.push_back({ QDir(pictureFolder(station, y, 1)).filePath(name), says });
        ASSERT_TRUE(writeRaw(dated.back().path, jpeg));
    };
    picture(1, 9999, QStringLiteral("error_01_1_9999_0101_000000_000.jpg"), "is dated 9999-01-01");
    picture(1, 1970, QStringLiteral("touroku_01_-8_1970_0101_000000.jpg"), "is dated 1970-01-01");
    picture(97, 2026, QStringLiteral("error_97_1_2026_0110_090000_000.jpg"), "names station 97");
    const QString goodPicture = QStringLiteral("error_01_1_2026_0112_083000_000.jpg");
    picture(1, 2026, goodPicture, nullptr);
    dated.pop_back();
    const QString oldLogFolder = QDir(l.master()).filePath(QStringLiteral("1970/01"));
    ASSERT_TRUE(QDir().mkpath(oldLogFolder));
    dated.push_back({ QDir(oldLogFolder).filePath(QStringLiteral("master_log_19700101_1.txt")),
        "is dated 1970-01-01" });
    ASSERT_TRUE(writeRaw(dated.back().path,
        "\xEF\xBB\xBF"
        "09:00:00\t00\t1970\r\n"));
    l.log(at(2026, 1, 12, 8, 0, 0), 0, QStringLiteral("検査開始"));
    l.log(at(2026, 1, 12, 8, 1, 0), 99, QStringLiteral("駒99"));
    l.log(at(2026, 1, 12, 8, 2, 0), 96, QStringLiteral("駒96"));

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const SyncExit e = syncOk();
        for (int i = 0; i < int(paths.size()); ++i) {
            EXPECT_EQ(e.errors.count(paths[i]), 1) << runs[i].order << e.errors.toStdString();
            EXPECT_TRUE(e.errors.contains(paths[i] + u' ' + runs[i].says))
                << runs[i].order << ": " << e.errors.toStdString();
        }
        for (const Dated& d : dated) {
            EXPECT_EQ(e.errors.count(d.path), 1) << e.errors.toStdString();
            EXPECT_TRUE(e.errors.contains(d.path + u' ' + QString::fromUtf8(d.says)))
                << e.errors.toStdString();
        }
        // The entry lies before the newest one sent: a later process has no more to say of it.
        EXPECT_EQ(e.errors.count(QStringLiteral("line 2 names station 99")), pass == 0 ? 1 : 0)
            << e.errors.toStdString();
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_summary")), 1);
        EXPECT_EQ(rows(QStringLiteral("SELECT order_no, sheets, ng, running_seconds FROM"
                                      " k6.run_summary")),
            (std::vector<std::vector<QByteArray>> { { "A-1", "2147483647", "0", "0" } }));
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_station")), 96);
        EXPECT_EQ(rows(QStringLiteral("SELECT file_name FROM k6.picture_index")),
            (std::vector<std::vector<QByteArray>> { { goodPicture.toUtf8() } }));
        EXPECT_EQ(rows(QStringLiteral("SELECT station FROM k6.oplog ORDER BY at")),
            (std::vector<std::vector<QByteArray>> { { "0" }, { "96" } }));
        // No partition beyond the months of real pictures.
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM pg_inherits WHERE inhparent ="
                                       " 'k6_store.picture'::regclass")),
            1);
        EXPECT_EQ(scalar(QStringLiteral("SELECT to_char(newest_row_at, 'YYYY') FROM k6.lines")),
            QByteArray("2026"));
    }
}

// Rows stored before sizes and hashes were kept (the upgrade fills in the pictures' hashes and
// nothing else): an unchanged file is taken as sent, a changed one is sent again.
TEST_F(WholeFilesTest, RowsSentBeforeHashesWereKeptAreComparedByWhatTheyHold)
{
    PlantLine& l = l01();
    RunSpec run = morningRun(1);
    const QString task = l.writeRun(run);
    const QString picture = firstNgPicture(l, run);
    ASSERT_FALSE(picture.isEmpty());
    syncOk();
    ASSERT_TRUE(exec(QStringLiteral("UPDATE k6_store.run SET file_bytes = NULL, sha256 = NULL,"
                                    " file_changed_ns = NULL")));
    ASSERT_TRUE(exec(QStringLiteral("UPDATE k6_store.picture SET file_changed_ns = NULL")));
    // Touched only: nothing is new.
    for (const QString& path : { task, picture })
        ASSERT_TRUE(writeRaw(path, readAll(path)));
    SyncExit e = syncOk();
    EXPECT_FALSE(e.errors.contains(QStringLiteral("changed after"))) << e.errors.toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_versions")), 1);

    // Changed: each is sent again, once.
    run.stations = { { 1, 12, 3 } };
    l.writeRun(run);
    const QByteArray other = jpegOf(grey(320, 240, 5));
    ASSERT_TRUE(writeRaw(picture, other));
    e = syncOk();
    EXPECT_EQ(e.errors.count(QStringLiteral("changed after it was sent")), 2)
        << e.errors.toStdString();
    EXPECT_EQ(rows(QStringLiteral("SELECT sheets, ng, version FROM k6.run_summary")),
        (std::vector<std::vector<QByteArray>> { { "12", "3", "2" } }));
    EXPECT_EQ(storedPicture(QFileInfo(picture).fileName()), other);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index")), 1);
}

// A picture's replacement goes only to the login's own line: another line's role replaces
// nothing of it, whatever it names.
TEST_F(WholeFilesTest, APictureIsReplacedOnlyForTheLoginsOwnLine)
{
    const QString picture = l01().writePicture(
        1, PictureKind::Ng, 1, at(2026, 1, 10, 9, 1, 0, 1), at(2026, 1, 10, 9, 0, 0));
    ASSERT_FALSE(picture.isEmpty());
    syncOk();
    line(QStringLiteral("L02"));
    const QByteArray sent = storedPicture(QFileInfo(picture).fileName());
    const QByteArray other = jpegOf(grey(320, 240, 3));
    PgConnection l02;
    ASSERT_TRUE(l02.open(lineConninfo(QStringLiteral("k6_line_l02")))) << l02.error().toStdString();
    const PgResult r = l02.exec("SELECT k6_store.replace_picture($1, '2026-01-10 09:01:00.001',"
                                " sha256($2::bytea), 'ng', 1, 1, 1, $3, sha256($3::bytea), 0)",
        { PgParam::text(QFileInfo(picture).fileName()), PgParam::binary(sent),
            PgParam::binary(other) });
    ASSERT_TRUE(r.ok()) << l02.error().toStdString();
    EXPECT_EQ(r.value(0, 0), QByteArray("f"));
    EXPECT_EQ(storedPicture(QFileInfo(picture).fileName()), sent);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6_store.picture")), 1);
    // Nor may it change its own rows but through the function.
    EXPECT_FALSE(l02.exec("DELETE FROM k6_store.picture").ok());
}

} // namespace
} // namespace k6::test
