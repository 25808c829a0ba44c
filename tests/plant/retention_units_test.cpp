// The maintenance program's pure parts: its configuration and its ranges, the progress it
// prints, and when the plant page warns about the archive.
#include "plant/archive_outlook.h"
#include "plant/progress_report.h"
#include "plant/retention_settings.h"

#include <QByteArrayList>

#include <gtest/gtest.h>

namespace k6::plant {
namespace {

// Checks the configuration parser, the progress report and the archive outlook by feeding them
// text, byte counts and a clock that the test sets itself. The text below is the valid
// configuration: one test parses it as it stands, another breaks it one entry at a time. The
// progress tests share a Recorder, which holds the report's clock and collects what it writes;
// each calls plan first, then moves the clock before advance or stepDone, since rates and times
// left come from that clock. The outlook test is a table of inputs with the expected rate, days
// left and warnings.
const QByteArray kGood = "# daily maintenance\n"
                         "conninfo = host=plantdb dbname=k6_plant user=k6_owner\n"
                         "keep_pictures_months = 24\n"
                         "keep_pictures_gb = 500.25\n"
                         "keep_runs_years = 10\n"
                         "keep_log_years = 5\n";

TEST(RetentionSettings, ReadsEveryKey)
{
    QString problem;
    const auto c = parseMaintenanceConfig(kGood, &problem);
    // Stops the test here on a refusal, because the lines below dereference the optional.
    ASSERT_TRUE(c) << problem.toStdString();
    EXPECT_EQ(c->conninfo, QStringLiteral("host=plantdb dbname=k6_plant user=k6_owner"));
    EXPECT_EQ(c->settings.keepPicturesMonths, 24);
    EXPECT_EQ(c->settings.keepPicturesGb, QStringLiteral("500.25"));
    // Gigabytes are decimal: 500.25 times 1,000,000,000, not a multiple of 1024.
    EXPECT_EQ(c->settings.keepPicturesBytes, 500250000000);
    EXPECT_EQ(c->settings.keepRunsYears, 10);
    EXPECT_EQ(c->settings.keepLogYears, 5);
}

TEST(RetentionSettings, GigabytesAreWholeBytes)
{
    // The accepted range is 0.001 to 1,000,000 GB, both ends included: 1000000.000000001 is one
    // byte too many. Nine decimals reach down to a single byte, so 0.002345678 is exactly
    // 2,345,678. Signs, exponents, decimal commas and empty text are refused.
    const struct {
        const char* text;
        qint64 bytes; // -1: refused
    } cases[] = {
        { "0.001", 1000000 },
        { "0.002345678", 2345678 },
        { "1", 1000000000 },
        { "1000000", 1000000000000000 },
        { "0.000999999", -1 },
        { "0", -1 },
        { "1000000.000000001", -1 },
        { "0.0000000001", -1 },
        { "-1", -1 },
        { "1e3", -1 },
        { "1,5", -1 },
        { "", -1 },
    };
    for (const auto& c : cases) {
        const auto b = gigabytesToBytes(QString::fromLatin1(c.text));
        EXPECT_EQ(b ? *b : -1, c.bytes) << c.text;
    }
}

// Each wrong file is refused with one line that names what is wrong.
TEST(RetentionSettings, RefusesWhatIsOutOfRangeMissingUnknownOrRepeated)
{
    // Rebuilds the good text with one key's value replaced, so that each case has a single fault.
    // The space after the key makes the whole key match, not just a prefix. The text ends in a
    // newline, so split yields an empty last piece, which is skipped to avoid adding a blank line.
    const auto with = [](const char* key, const char* value) {
        QByteArray out;
        for (const QByteArray& line : kGood.split('\n')) {
            if (line.startsWith(QByteArray(key) + ' '))
                out += QByteArray(key) + " = " + value + '\n';
            else if (!line.isEmpty())
                out += line + '\n';
        }
        return out;
    };
    const struct {
        QByteArray text;
        const char* named;
    } cases[] = {
        { with("keep_pictures_months", "1"), "keep_pictures_months = 1" },
        { with("keep_pictures_months", "601"), "keep_pictures_months = 601" },
        { with("keep_pictures_months", "3.5"), "keep_pictures_months = 3.5" },
        { with("keep_pictures_months", "-3"), "keep_pictures_months = -3" },
        { with("keep_pictures_gb", "0"), "keep_pictures_gb = 0" },
        { with("keep_pictures_gb", "2000000"), "keep_pictures_gb = 2000000" },
        { with("keep_runs_years", "0"), "keep_runs_years = 0" },
        { with("keep_runs_years", "101"), "keep_runs_years = 101" },
        { with("keep_log_years", "ten"), "keep_log_years = ten" },
        { kGood + "keep_picture_months = 3\n", "unknown key \"keep_picture_months\"" },
        { kGood + "keep_log_years = 6\n", "keep_log_years" },
        { kGood + "just words\n", "line 7" },
        { QByteArray(kGood).replace("keep_runs_years = 10\n", ""), "lacks keep_runs_years" },
        { QByteArray(kGood).replace(
              "conninfo = host=plantdb dbname=k6_plant user=k6_owner\n", "conninfo =\n"),
            "conninfo is empty" },
    };
    for (const auto& c : cases) {
        QString problem;
        EXPECT_FALSE(parseMaintenanceConfig(c.text, &problem)) << c.text.constData();
        EXPECT_TRUE(problem.contains(QLatin1String(c.named)))
            << problem.toStdString() << " / " << c.named;
        EXPECT_FALSE(problem.contains(u'\n')) << problem.toStdString();
    }
}

// The report's callbacks hold a pointer to this Recorder, so it must outlive the report and stay
// where it is. Each test declares it first, which destroys it last. The clock counts milliseconds.
struct Recorder {
    QList<QByteArray> writes;
    qint64 now = 0;
    ProgressReport report(bool terminal)
    {
        return ProgressReport(
            [this](const QByteArray& b) { writes.append(b); }, terminal, [this] { return now; });
    }
};

TEST(ProgressReport, SaysWhatIsDoneAndWhatRemains)
{
    Recorder r;
    ProgressReport p = r.report(false);
    p.plan(4, 300, 4000000);
    r.now = 2000;
    p.advance(150, 2000000);
    // 2 MB in 2 s is 1.0 MB/s, and the 2 MB still to do take 2 s more. Advancing does not count a
    // step, hence 0 of 4.
    EXPECT_EQ(p.status(),
        QStringLiteral("0 of 4 steps, 150 of 300 rows, 2.0 of 4.0 MB, 1.0 MB/s, about 2 s left"));
    p.stepDone(QStringLiteral("dropped picture month 2026-01"));
    p.stepDone(QStringLiteral("dropped picture month 2026-02"));
    r.now = 3000;
    p.advance(150, 2000000);
    p.stepDone(QStringLiteral("dropped picture month 2026-03"));
    p.stepDone(QStringLiteral("deleted 0 runs"));
    // Not a terminal: one plain line per step, each with what remains, and nothing else.
    ASSERT_EQ(r.writes.size(), 4);
    EXPECT_EQ(r.writes[0],
        "dropped picture month 2026-01 [1 of 4 steps, 150 of 300 rows, 2.0 of 4.0 MB, 1.0 MB/s, "
        "about 2 s left]\n");
    // 4 MB in 3 s gives 1.3 MB/s. With nothing left to do, the time left is omitted.
    EXPECT_EQ(
        r.writes[3], "deleted 0 runs [4 of 4 steps, 300 of 300 rows, 4.0 of 4.0 MB, 1.3 MB/s]\n");
    for (const QByteArray& w : r.writes)
        EXPECT_FALSE(w.contains('\r')) << w.constData();
}

TEST(ProgressReport, OnATerminalTheStatusLineAtMostOnceASecond)
{
    Recorder r;
    ProgressReport p = r.report(true);
    // With no bytes planned, the rate and the time left are worked out from rows instead.
    p.plan(2, 100000, 0);
    // A row every 10 ms for 3.5 s.
    for (int i = 1; i <= 350; ++i) {
        r.now = i * 10;
        p.advance(100, 0);
    }
    int statusLines = 0;
    for (const QByteArray& w : r.writes) {
        EXPECT_TRUE(w.startsWith("\r\x1b[K")) << w.constData();
        // The control prefix is 4 bytes long, so only a longer write carries status text; a bare
        // clear is not counted.
        statusLines += w.size() > 4;
    }
    // Written at 1, 2 and 3 s. The last one therefore shows 30,000 rows, with 70,000 left at
    // 10,000 a second: 7 s.
    EXPECT_EQ(statusLines, 3);
    // Its 82 columns with the rate would wrap: the rate is left out.
    EXPECT_EQ(r.writes.last(),
        "\r\x1b[K0 of 2 steps, 30,000 of 100,000 rows, 0.0 of 0.0 MB, about 7 s left");
    // The whole status still has it (at 3.5 s now).
    EXPECT_EQ(p.status(),
        QStringLiteral("0 of 2 steps, 35,000 of 100,000 rows, 0.0 of 0.0 MB, 10,000 rows/s,"
                       " about 6 s left"));
    p.stepDone(QStringLiteral("deleted 35,000 runs"));
    // The status line is cleared before the step's own line.
    ASSERT_GE(r.writes.size(), 2);
    EXPECT_EQ(r.writes[r.writes.size() - 2], "\r\x1b[K");
    EXPECT_EQ(r.writes.last(), "deleted 35,000 runs\n");
}

// Rewritten in place, a line that wrapped would leave its first part behind on the terminal.
TEST(ProgressReport, TheTerminalLineNeverWraps)
{
    Recorder r;
    ProgressReport p = r.report(true);
    p.plan(15, 98765432, 987654321000);
    // Past the first second, so that the single advance below already writes a status line.
    r.now = 1500;
    p.advance(12345678, 123456789000);
    ASSERT_FALSE(r.writes.isEmpty());
    const QString shown = QString::fromUtf8(r.writes.last().mid(4));
    EXPECT_LE(shown.size(), 79) << shown.toStdString();
    // Proves that the full status was too long, so the line shown really had to be shortened.
    EXPECT_GT(p.status().size(), 79);
    // What remains is what the line is for: it keeps the rows, the MB and the time left.
    EXPECT_TRUE(shown.contains(QStringLiteral("98,765,432 rows"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("987,654.3 MB"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" left"))) << shown.toStdString();
}

TEST(ProgressReport, TimeLeftAndSizes)
{
    EXPECT_EQ(ProgressReport::timeLeftText(0), QStringLiteral("about 1 s"));
    EXPECT_EQ(ProgressReport::timeLeftText(119), QStringLiteral("about 119 s"));
    // Seconds are used up to at least 119; 150 s is 2.5 minutes and rounds up to 3.
    EXPECT_EQ(ProgressReport::timeLeftText(150), QStringLiteral("about 3 min"));
    EXPECT_EQ(ProgressReport::timeLeftText(3 * 3600 + 5 * 60), QStringLiteral("about 3 h 05 min"));
    EXPECT_EQ(ProgressReport::megabytes(1274300000), QStringLiteral("1,274.3 MB"));
    // One decimal, rounded at half: 50,000 bytes is 0.05 MB and becomes 0.1, one byte less becomes
    // 0.0.
    EXPECT_EQ(ProgressReport::megabytes(49999), QStringLiteral("0.0 MB"));
    EXPECT_EQ(ProgressReport::megabytes(50000), QStringLiteral("0.1 MB"));
}

TEST(ArchiveOutlook, WarnsOfTheLimitWithin30DaysAndOfAMaintenanceLate)
{
    constexpr qint64 day = 24 * 3600;
    constexpr qint64 gb = 1000000000;
    // A sample holds the earlier size, its age in seconds and the bytes dropped since. The rate is
    // the size now, minus the earlier size, plus the dropped bytes, per day: (50 - 40 + 20) GB
    // over 30 days is 1 GB a day. A sample younger than a day gives no rate, and shrinking gives
    // no days left. Exactly 30 days left already warns, while maintenance is late only beyond two
    // days, or when there is no last time at all.
    const struct {
        const char* what;
        qint64 pictures;
        std::optional<qint64> limit;
        std::optional<GrowthSample> sample;
        std::optional<qint64> since;
        std::optional<qint64> perDay, daysLeft;
        bool soon, late;
    } cases[] = {
        { "grows 1 GB a day, 40 GB left", 60 * gb, 100 * gb, GrowthSample { 30 * gb, 30 * day, 0 },
            3600, gb, 40, false, false },
        { "grows 1 GB a day, 30 GB left", 70 * gb, 100 * gb, GrowthSample { 40 * gb, 30 * day, 0 },
            3600, gb, 30, true, false },
        // What maintenance dropped meanwhile does not hide the growth.
        { "dropped 20 GB meanwhile", 50 * gb, 100 * gb, GrowthSample { 40 * gb, 30 * day, 20 * gb },
            3600, gb, 50, false, false },
        { "already over the limit", 101 * gb, 100 * gb, std::nullopt, 3600, std::nullopt, 0, true,
            false },
        { "shrinking", 50 * gb, 100 * gb, GrowthSample { 60 * gb, 30 * day, 0 }, 3600, -gb / 3,
            std::nullopt, false, false },
        { "sample under a day old", 50 * gb, 100 * gb, GrowthSample { 10 * gb, day - 1, 0 }, 3600,
            std::nullopt, std::nullopt, false, false },
        { "no settings yet", 50 * gb, std::nullopt, GrowthSample { 10 * gb, 30 * day, 0 },
            std::nullopt, 4 * gb / 3, std::nullopt, false, true },
        { "two days and a second", 1, 100 * gb, std::nullopt, 2 * day + 1, std::nullopt,
            std::nullopt, false, true },
        { "two days", 1, 100 * gb, std::nullopt, 2 * day, std::nullopt, std::nullopt, false,
            false },
    };
    for (const auto& c : cases) {
        const ArchiveOutlook o = archiveOutlook(c.pictures, c.limit, c.sample, c.since);
        EXPECT_EQ(o.growthBytesPerDay, c.perDay) << c.what;
        // Compares optionals: no value differs from 0, which means the limit is already reached.
        EXPECT_EQ(o.daysToLimit, c.daysLeft) << c.what;
        EXPECT_EQ(o.sizeLimitSoon, c.soon) << c.what;
        EXPECT_EQ(o.maintenanceLate, c.late) << c.what;
    }
}

} // namespace
} // namespace k6::plant
