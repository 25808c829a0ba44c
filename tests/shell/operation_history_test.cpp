#include "common/core/display_width.h"
#include "server/shell/operation_history.h"
#include "server/shell/operation_log.h"

#include "fake_clock.h"
#include "fifo_watchdog.h"
#include "file_helpers.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace k6;
using namespace k6::test;

namespace {

class OperationHistoryTest : public ::testing::Test {
protected:
    void SetUp() override { master = QDir(dir.path()).filePath("Master"); }
    QString file(int y, int m, const QString& name) const
    {
        const QString folder = oplog::monthFolder(master, y, m);
        QDir().mkpath(folder);
        return QDir(folder).filePath(name);
    }
    // Writes entries through the writer at the given local moment.
    void write(const QDateTime& at, int station, const QString& text)
    {
        clock.setLocal(at);
        QDir().mkpath(oplog::monthFolder(master, at.date().year(), at.date().month()));
        OperationLog log(clock);
        log.open(master, true);
        log.record(station, text);
    }
    OperationHistory build(int from, int to, int station = 0, int columns = 0) const
    {
        return oplog::buildHistory(master, { from, to, station, columns });
    }

    QTemporaryDir dir;
    QString master;
    FakeClock clock;
};

TEST_F(OperationHistoryTest, EntriesOfThePeriodOldestFirstWithTheirStations)
{
    write(QDateTime(QDate(2026, 1, 31), QTime(23, 59, 58)), 0, t("起動"));
    write(QDateTime(QDate(2026, 2, 1), QTime(0, 0, 1)), 7, t("接続"));
    write(QDateTime(QDate(2026, 2, 1), QTime(8, 15, 0)), 0, t("検査開始 x.txt"));
    write(QDateTime(QDate(2026, 2, 1), QTime(9, 0, 0)), 3, t("停止アラーム"));
    // Outside the period on both sides.
    write(QDateTime(QDate(2026, 1, 30), QTime(12, 0, 0)), 9, t("接続"));
    write(QDateTime(QDate(2026, 2, 2), QTime(12, 0, 0)), 11, t("接続"));

    const OperationHistory all = build(20260131, 20260201);
    EXPECT_EQ(all.lines,
        QStringList({ t("001 2026.01.31 23:59:58 起動"), t("002 2026.02.01 00:00:01 駒07 接続"),
            t("003 2026.02.01 08:15:00 検査開始 x.txt"),
            t("004 2026.02.01 09:00:00 駒03 停止アラーム") }));
    EXPECT_EQ(all.stations, QList<int>({ 3, 7 }));
    EXPECT_EQ(all.entries, 4);
    EXPECT_FALSE(all.overLimit);

    const OperationHistory seven = build(20260131, 20260201, 7);
    EXPECT_EQ(seven.lines, QStringList({ t("001 2026.02.01 00:00:01 駒07 接続") }));
    EXPECT_EQ(seven.stations, QList<int>({ 3, 7 })); // the filter list stays whole

    EXPECT_TRUE(build(20260203, 20260210).lines.isEmpty());
    EXPECT_TRUE(build(20260201, 20260131).lines.isEmpty()); // inverted
    EXPECT_EQ(
        oplog::filterLines(all.stations), QStringList({ t("全ての駒"), t("駒03"), t("駒07") }));
}

TEST_F(OperationHistoryTest, FilesOfADayInOrderAndTheMasterFolderWhenTheMonthFolderIsMissing)
{
    const QByteArray bom = kBom;
    ASSERT_TRUE(writeRaw(
        file(2026, 3, "master_log_20260302_10.txt"), bom + le(u"09:00:00\t00\t10番目\r\n")));
    ASSERT_TRUE(writeRaw(
        file(2026, 3, "master_log_20260302_02.txt"), bom + le(u"08:00:00\t00\t2番目\r\n")));
    // No month folder for April: the day files lie in the master folder.
    ASSERT_TRUE(writeRaw(
        QDir(master).filePath("master_log_20260401_01.txt"), bom + le(u"07:00:00\t05\t接続\r\n")));
    // A file filed under the wrong month is no file of that folder.
    ASSERT_TRUE(
        writeRaw(file(2026, 3, "master_log_20260401_05.txt"), bom + le(u"07:30:00\t00\t迷子\r\n")));

    EXPECT_EQ(build(20260301, 20260430).lines,
        QStringList({ t("001 2026.03.02 08:00:00 2番目"), t("002 2026.03.02 09:00:00 10番目"),
            t("003 2026.04.01 07:00:00 駒05 接続") }));
}

TEST_F(OperationHistoryTest, WideEntriesContinueOnIndentedLines)
{
    OperationEntry e { 20261215, 93005, 0,
        t("作業登録 顧客名 山田印刷株式会社 受注番号 A-12345 品名 会社案内パンフレット "
          "担当者 鈴木 部数 1,500") };
    const int columns = 40;
    const QStringList lines = oplog::entryLines(12, e, columns);
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(t("012 2026.12.15 09:30:05 作業登録")));
    QString joined = lines[0];
    for (int i = 0; i < lines.size(); ++i) {
        EXPECT_LE(displayWidth(lines[i]), columns) << i;
        if (i > 0) {
            EXPECT_TRUE(lines[i].startsWith("   ")) << i;
            EXPECT_NE(lines[i][3], u' ') << i;
            EXPECT_EQ(oplog::entryNumber(lines[i]), 0);
            joined += lines[i].mid(3);
        }
    }
    // Nothing lost but the spaces at the breaks.
    EXPECT_EQ(joined.remove(u' '), QString(t("012 2026.12.15 09:30:05 ") + e.text).remove(u' '));

    // A text without spaces is cut by columns; a station entry carries its station first.
    OperationEntry s { 20261215, 10203, 4, QString(30, u'あ') };
    EXPECT_EQ(oplog::entryLines(1, s, 40),
        QStringList({ t("001 2026.12.15 01:02:03 駒04"), "   " + QString(18, u'あ'),
            "   " + QString(12, u'あ') }));
    EXPECT_EQ(oplog::entryLines(1, s, 0).size(), 1);
}

// A parameters entry reads as the settings panel shows its lists; codes that no list holds
// and every other text stay as written.
TEST(OperationHistoryText, ParametersEntriesNameTheChoicesOfThePanel)
{
    struct Case {
        std::array<int, 7> values;
        const char* shown;
    } cases[] = {
        { { 80, 3, 2, 10, 0, 1, 0 },
            "設定 判定レベル 80 停止回数 3 サーチ枠サイズ 大 許容回転角 10 汚れ判定サイズ OFF "
            "補助登録枠 自動 トリガー位置 0" },
        { { 70, 0, 0, 15, 3, 9, 99 },
            "設定 判定レベル 70 停止回数 0 サーチ枠サイズ 小 許容回転角 15 汚れ判定サイズ 緩やか "
            "補助登録枠 右上 トリガー位置 99" },
        { { 100, 9, 3, 0, 4, 10, 5 },
            "設定 判定レベル 100 停止回数 9 サーチ枠サイズ 3 許容回転角 0 汚れ判定サイズ 4 "
            "補助登録枠 10 トリガー位置 5" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(oplog::readableText(oplog::parametersSent(c.values)), t(c.shown)) << c.shown;
    for (const char* other : { "接続", "作業登録 顧客名 サーチ枠サイズ 2", "設定 判定レベル 80" })
        EXPECT_EQ(oplog::readableText(t(other)), t(other));
}

// Lines measured by the table's own measure break between words, and only where the next word
// has no room left on the line.
TEST(OperationHistoryText, LinesBreakBetweenWordsWhereTheNextHasNoRoom)
{
    // A measure in which digits are narrow, as in a proportional font.
    const TextWidth width = [](QStringView text) {
        int w = 0;
        for (QChar ch : text)
            w += ch.isDigit() || ch == u'.' || ch == u':' ? 5 : ch == u' ' ? 4 : 12;
        return w;
    };
    OperationEntry e { 20270103, 120000, 5, oplog::parametersSent({ 80, 3, 2, 10, 0, 1, 0 }) };
    const QString whole = oplog::entryLines(1, e, 0).front();
    for (int room = 120; room <= 700; room += 7) {
        const QStringList lines = oplog::entryLines(1, e, room, width);
        ASSERT_FALSE(lines.isEmpty());
        QString joined = lines[0];
        for (int i = 0; i < lines.size(); ++i) {
            EXPECT_LE(width(lines[i]), room) << room << " line " << i;
            if (i == 0)
                continue;
            ASSERT_TRUE(lines[i].startsWith("   ")) << room;
            const QString next = lines[i].mid(3);
            EXPECT_GT(width(lines[i - 1] + u' ' + next.section(u' ', 0, 0)), room)
                << room << ": \"" << next.toStdString() << "\" had room on line " << i - 1;
            joined += u' ' + next;
        }
        EXPECT_EQ(joined, whole) << room;
    }
}

TEST(OperationHistoryGrouping, SelectingALineSelectsItsWholeEntry)
{
    const QStringList lines { "001 a", "   b", "   c", "002 d", "003 e", "   f", "-01 g", "   h" };
    struct Case {
        int s, first, count;
    } cases[] = {
        { 0, 0, 3 },
        { 1, 0, 3 },
        { 2, 0, 3 },
        { 3, 3, 1 },
        { 5, 4, 4 }, // a line that reads as a negative number does not end an entry
        { 6, -1, 0 }, // a negative number selects nothing
        { 7, 4, 4 }, // a continuation after it still belongs to the entry above
        { 8, -1, 0 },
        { -1, -1, 0 },
    };
    for (const Case& c : cases) {
        const oplog::LineRange r = oplog::entryRange(lines, c.s);
        EXPECT_EQ(r.first, c.first) << c.s;
        EXPECT_EQ(r.count, c.count) << c.s;
    }
    // Continuation lines with no entry above stand for themselves.
    const oplog::LineRange orphan = oplog::entryRange({ "   x", "   y", "001 z" }, 1);
    EXPECT_EQ(orphan.first, 1);
    EXPECT_EQ(orphan.count, 1);
}

TEST_F(OperationHistoryTest, TheRowLimitListsOneMoreEntryAndTellsOfIt)
{
    QByteArray bytes = kBom;
    for (int i = 0; i < oplog::kRowLimit + 5; ++i)
        bytes += le(
            QString::asprintf("10:%02d:%02d\t00\tx\r\n", i / 60 % 60, i % 60).toStdU16String());
    bytes += le(u"23:00:00\t42\t接続\r\n"); // past the limit, still in the filter list
    ASSERT_TRUE(writeRaw(file(2026, 5, "master_log_20260505_01.txt"), bytes));
    const OperationHistory h = build(20260505, 20260505);
    EXPECT_EQ(h.entries, oplog::kRowLimit + 1);
    EXPECT_EQ(h.lines.size(), oplog::kRowLimit + 1);
    EXPECT_TRUE(h.overLimit);
    EXPECT_EQ(h.stations, QList<int>({ 42 }));
    EXPECT_TRUE(h.lines.last().startsWith("1001 "));
}

TEST_F(OperationHistoryTest, AnyFileContentIsReadAsFarAsItParses)
{
    const QByteArray good = le(u"10:00:00\t01\tよい\r\n");
    struct Case {
        const char* what;
        QByteArray bytes;
        QStringList expected;
    } cases[] = {
        { "no BOM", good, { t("001 2026.06.01 10:00:00 駒01 よい") } },
        { "torn last line", kBom + good + le(u"10:00:01\t02\t途中"),
            { t("001 2026.06.01 10:00:00 駒01 よい") } },
        { "odd byte count", kBom + good + QByteArray("\x31", 1),
            { t("001 2026.06.01 10:00:00 駒01 よい") } },
        { "bare LF and CR do not end a line",
            kBom + le(u"10:00:00\t01\ta\nb\r\n10:00:02\t03\tc\rd\r\n") + good,
            { t("001 2026.06.01 10:00:00 駒01 よい") } },
        { "fields out of form",
            kBom
                + le(u"24:00:00\t01\tx\r\n10:60:00\t01\tx\r\n10:00:00\t1\tx\r\n"
                     u"10:00:00 01 x\r\n1:00:00\t01\tx\r\n10:00:00\t01\tx\ty\r\n\r\n")
                + good,
            { t("001 2026.06.01 10:00:00 駒01 よい") } },
        { "binary", QByteArray("\x00\x01\xFF\xFE\r\0\n\0\x7F\0\r\0\n\0", 14) + good,
            { t("001 2026.06.01 10:00:00 駒01 よい") } },
        { "UTF-8 text",
            QByteArray("\xEF\xBB\xBF"
                       "10:00:00\t01\tx\r\n"),
            {} },
        { "a line beyond the line limit, then a good one",
            kBom + le(u"10:00:00\t01\t") + QByteArray(oplog::kMaxLineUnits * 2 + 10, 'a')
                + le(u"\r\n") + good,
            { t("001 2026.06.01 10:00:00 駒01 よい") } },
        { "empty text", kBom + le(u"10:00:00\t00\t\r\n"), { t("001 2026.06.01 10:00:00 ") } },
    };
    for (const Case& c : cases) {
        QDir(oplog::monthFolder(master, 2026, 6)).removeRecursively();
        ASSERT_TRUE(writeRaw(file(2026, 6, "master_log_20260601_01.txt"), c.bytes));
        EXPECT_EQ(build(20260601, 20260601).lines, c.expected) << c.what;
    }
}

TEST_F(OperationHistoryTest, AHugeFileWithoutLineEndsIsReadInBoundedPieces)
{
    // 8 MiB of one unbroken line, then a good entry: skipped, then read.
    QByteArray bytes = kBom + QByteArray(8 << 20, 'a') + le(u"\r\n10:00:00\t02\tok\r\n");
    ASSERT_TRUE(writeRaw(file(2026, 7, "master_log_20260701_01.txt"), bytes));
    EXPECT_EQ(
        build(20260701, 20260701).lines, QStringList({ t("001 2026.07.01 10:00:00 駒02 ok") }));
}

TEST_F(OperationHistoryTest, TheViewFollowsThePeriodAndTheFilter)
{
    write(QDateTime(QDate(2026, 8, 1), QTime(9, 0, 0)), 3, t("接続"));
    write(QDateTime(QDate(2026, 8, 1), QTime(9, 0, 5)), 7, t("接続"));
    write(QDateTime(QDate(2026, 8, 2), QTime(9, 0, 0)), 3, QString(40, u'あ'));
    OperationHistoryView view;
    view.setMaster(master);
    view.setColumns(40);
    view.rebuild(20260801, 20260802);
    EXPECT_EQ(view.filterLines(), QStringList({ t("全ての駒"), t("駒03"), t("駒07") }));
    EXPECT_EQ(view.lines().size(), 2 + 4); // the wide entry takes four lines
    EXPECT_EQ(view.filterIndex(), -1);

    EXPECT_TRUE(view.clickFilterLine(2));
    EXPECT_FALSE(view.clickFilterLine(2)); // already chosen
    EXPECT_FALSE(view.clickFilterLine(3)); // no such line
    EXPECT_EQ(view.station(), 7);
    EXPECT_EQ(view.stationText(), t("駒07"));
    EXPECT_EQ(view.filterIndex(), 1);
    EXPECT_EQ(view.lines(), QStringList({ t("001 2026.08.01 09:00:05 駒07 接続") }));

    // A period where station 7 has nothing: back to all stations.
    view.rebuild(20260802, 20260802);
    EXPECT_EQ(view.station(), 0);
    EXPECT_EQ(view.filterLines(), QStringList({ t("全ての駒"), t("駒03") }));
    ASSERT_EQ(view.lines().size(), 4);

    const std::optional<oplog::LineRange> r = view.select(2);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, 0);
    EXPECT_EQ(r->count, 4);
    EXPECT_FALSE(view.select(2)); // the same line again: nothing to redraw
    ASSERT_TRUE(view.select(0));
    EXPECT_EQ(view.selectedLine(), 0);
    EXPECT_FALSE(view.select(5));
    EXPECT_FALSE(view.select(-1));
}

#ifndef _WIN32
// A FIFO named like a log file is skipped without waiting for a writer (FIFOs are POSIX's).
TEST_F(OperationHistoryTest, AFifoNamedLikeALogFileIsSkipped)
{
    write(QDateTime(QDate(2026, 8, 1), QTime(9, 0, 0)), 0, t("起動"));
    const QString fifo = file(2026, 8, "master_log_20260801_02.txt");
    ASSERT_TRUE(makeFifo(fifo));
    FifoWatchdog dog({ fifo }, 5000);
    const OperationHistory h = build(20260801, 20260801);
    EXPECT_FALSE(dog.release()) << "the reader waited on the FIFO";
    EXPECT_EQ(h.lines, QStringList({ t("001 2026.08.01 09:00:00 起動") }));
}
#endif

// Of a file far larger than the writer ever makes, only a bounded end is read.
TEST_F(OperationHistoryTest, OfAnOversizeFileOnlyItsEndIsRead)
{
    // 2 GiB, sparse: an entry at its start, a hole, an entry at its end.
    const QString huge = file(2026, 9, "master_log_20260901_01.txt");
    ASSERT_TRUE(writeRaw(huge, kBom + le(u"08:00:00\t00\tfirst\r\n")));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(qint64(2) << 30));
        ASSERT_TRUE(f.seek(f.size()));
        f.write(le(u"\r\n18:00:00\t00\tlast\r\n"));
    }
    EXPECT_EQ(build(20260901, 20260901).lines, QStringList({ t("001 2026.09.01 18:00:00 last") }));
}

#ifndef _WIN32
// The day's log file replaced by a (POSIX) link: the entry never goes through it.
TEST_F(OperationHistoryTest, TheWriterNeverAppendsThroughALink)
{
    const QDateTime at(QDate(2026, 10, 1), QTime(7, 0, 0));
    // Empty, as a fresh log file would be: nothing marks it as foreign.
    const QString outside = dir.filePath("outside.txt");
    ASSERT_TRUE(writeRaw(outside, QByteArray()));
    ASSERT_TRUE(QFile::link(outside, file(2026, 10, oplog::fileName(at.date(), 1))));
    write(at, 0, t("起動"));
    EXPECT_EQ(readAll(outside), QByteArray());
    EXPECT_EQ(build(20261001, 20261001).lines, QStringList({ t("001 2026.10.01 07:00:00 起動") }));
}

#endif

} // namespace
