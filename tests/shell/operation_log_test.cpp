/*
 * Drives OperationLog against a temporary folder and compares the files it leaves byte for byte,
 * so the encoding, the line ends and the choice of file are all pinned down. The fixture supplies
 * the master folder, a month folder and a clock that stands still until a test moves it, which
 * makes the time stamps predictable. A test prepares the folder state, opens a log on the master
 * folder, records entries and reads the files back. The last test needs no folder: it checks how
 * file names are built and parsed.
 */
#include "server/shell/operation_log.h"

#include "fake_clock.h"
#include "file_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace k6;
using namespace k6::test;

namespace {

// The log takes its time from the shared clock, so a test that changes the date must also look in
// that date's month folder.
class OperationLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        master = QDir(dir.path()).filePath("Log/Master");
        // july() is tied to this date; moving the clock to another month leaves its paths pointing
        // at files the log no longer writes.
        clock.setLocal(QDateTime(QDate(2016, 7, 25), QTime(10, 30, 15)));
        ASSERT_TRUE(QDir().mkpath(oplog::monthFolder(master, 2016, 7)));
    }
    // Only builds the path and creates nothing, so a test can ask for a month folder that the log
    // itself has to make.
    QString inMonth(int y, int m, const char* name) const
    {
        return QDir(oplog::monthFolder(master, y, m)).filePath(QString::fromLatin1(name));
    }
    QString july(const char* name) const { return inMonth(2016, 7, name); }

    QTemporaryDir dir;
    QString master;
    FakeClock clock;
};

TEST_F(OperationLogTest, EntriesAreUtf16LinesWithOneBomAndCrLf)
{
    OperationLog log(clock);
    log.open(master, true);
    log.record(kWholeMachine, t("起動"));
    // 61000 ms turns 10:30:15 into 10:31:16, and the hour added later gives 11:31:16: an entry is
    // stamped when it is recorded, not when the log is opened.
    clock.advance(61000);
    log.record(3, t("接続"));
    clock.advance(3600000);
    log.record(12, t("設定 判定レベル 5"));

    const QByteArray expected = kBom + le(u"10:30:15\t00\t起動\r\n") + le(u"10:31:16\t03\t接続\r\n")
        + le(u"11:31:16\t12\t設定 判定レベル 5\r\n");
    EXPECT_EQ(readAll(july("master_log_20160725_01.txt")), expected);
    EXPECT_EQ(log.currentFile(), july("master_log_20160725_01.txt"));
}

TEST_F(OperationLogTest, TabsAndLineBreaksFromInputBecomeSpaces)
{
    OperationLog log(clock);
    log.open(master, true);
    // Replacement goes character by character, so the CR LF between B and C leaves two spaces. A
    // tab or line break left in the text would add a field or end the entry early.
    log.record(kWholeMachine, u(u"作業登録 顧客名 A\tB\r\nC\rD\nE 受注番号 1"));
    EXPECT_EQ(readAll(july("master_log_20160725_01.txt")),
        kBom + le(u"10:30:15\t00\t作業登録 顧客名 A B  C D E 受注番号 1\r\n"));
}

TEST_F(OperationLogTest, AFileThatReachedTheLimitGetsTheNextNumber)
{
    // The limit is tested before the write, not against the result. At 4 bytes below it the file
    // still takes the 36-byte entry and ends 32 bytes over; at exactly the limit the entry goes to
    // _02.
    struct Case {
        qint64 size; // bytes of the existing file _01, ending in CR LF
        const char* expectedFile;
    } cases[] = {
        { oplog::kFileLimit - 4, "master_log_20160725_01.txt" },
        { oplog::kFileLimit, "master_log_20160725_02.txt" },
        { oplog::kFileLimit + 40, "master_log_20160725_02.txt" },
    };
    for (const Case& c : cases) {
        // Clears the _02 file of the previous case, which would otherwise count as the day's last
        // file.
        QDir(oplog::monthFolder(master, 2016, 7)).removeRecursively();
        QDir().mkpath(oplog::monthFolder(master, 2016, 7));
        // 2 bytes of BOM and 4 of CR LF surround the filler, hence size - 6. The closing CR LF
        // matters: without it the file would count as torn and be passed over whatever its size.
        QByteArray existing = kBom + QByteArray(c.size - 6, 'x') + le(u"\r\n");
        ASSERT_TRUE(writeRaw(july("master_log_20160725_01.txt"), existing));

        OperationLog log(clock);
        log.open(master, true);
        log.record(5, t("検査ON"));
        const QByteArray entry = le(u"10:30:15\t05\t検査ON\r\n");
        const QString target = july(c.expectedFile);
        SCOPED_TRACE(c.expectedFile);
        if (target.endsWith("_01.txt")) {
            EXPECT_EQ(readAll(target), existing + entry);
        } else {
            EXPECT_EQ(readAll(july("master_log_20160725_01.txt")), existing);
            EXPECT_EQ(readAll(target), kBom + entry);
        }
    }
}

TEST_F(OperationLogTest, WritingRollsOverWhileRunning)
{
    OperationLog log(clock);
    log.open(master, true);
    const QString text(2000, u'あ'); // about 4 KB a line
    int entries = 0;
    // The cap of 1000 ends the loop if no second file ever appears. It allows about 4 MB of
    // entries, so a file limit above that would need a higher cap.
    while (!QFile::exists(july("master_log_20160725_02.txt")) && entries < 1000) {
        log.record(1, text);
        ++entries;
    }
    const qint64 first = QFileInfo(july("master_log_20160725_01.txt")).size();
    EXPECT_GE(first, oplog::kFileLimit);
    // A line is 2014 UTF-16 units, or 4028 bytes. The last one starts below the limit, so the
    // overshoot stays under 4100.
    EXPECT_LT(first, oplog::kFileLimit + 4100);
    EXPECT_TRUE(readAll(july("master_log_20160725_02.txt")).startsWith(kBom));
}

TEST_F(OperationLogTest, ANewDayStartsItsOwnFileInItsOwnMonth)
{
    clock.setLocal(QDateTime(QDate(2016, 12, 31), QTime(23, 59, 59)));
    // Only December's folder is made here; January's has to come from the log when the date
    // changes, without a second open().
    QDir().mkpath(oplog::monthFolder(master, 2016, 12));
    OperationLog log(clock);
    log.open(master, true);
    log.record(kWholeMachine, t("検査開始 a.txt"));
    clock.advance(1000);
    log.record(kWholeMachine, t("検査終了 検査数 10 NG 0"));

    EXPECT_EQ(readAll(inMonth(2016, 12, "master_log_20161231_01.txt")),
        kBom + le(u"23:59:59\t00\t検査開始 a.txt\r\n"));
    EXPECT_EQ(readAll(inMonth(2017, 1, "master_log_20170101_01.txt")),
        kBom + le(u"00:00:00\t00\t検査終了 検査数 10 NG 0\r\n"));
}

TEST_F(OperationLogTest, ARestartContinuesTheLastFileOfTheDay)
{
    ASSERT_TRUE(writeRaw(july("master_log_20160725_01.txt"), kBom + le(u"08:00:00\t00\t起動\r\n")));
    ASSERT_TRUE(writeRaw(july("master_log_20160725_09.txt"), kBom + le(u"09:00:00\t00\t起動\r\n")));
    const QByteArray tenth = kBom + le(u"09:30:00\t00\t終了\r\n");
    ASSERT_TRUE(writeRaw(july("master_log_20160725_10.txt"), tenth));
    // Other days and other names do not count.
    ASSERT_TRUE(writeRaw(july("master_log_20160726_11.txt"), kBom));
    ASSERT_TRUE(writeRaw(july("master_log_20160725_x.txt"), kBom));
    // It carries the highest number of the day, so counting it would draw the entry away from _10.
    QDir().mkpath(july("master_log_20160725_12.txt")); // a folder, not a file

    OperationLog log(clock);
    log.open(master, true);
    log.record(kWholeMachine, t("起動"));
    EXPECT_EQ(readAll(july("master_log_20160725_10.txt")), tenth + le(u"10:30:15\t00\t起動\r\n"));
}

TEST_F(OperationLogTest, ATornLastLineIsLeftAloneAndTheNextFileTakesTheEntry)
{
    // Three kinds of damage: a line without CR LF, an odd byte count, and text with neither BOM
    // nor line end. Appending would join the entry to the fragment or, after an odd byte, shift
    // all its UTF-16 units.
    for (const QByteArray& torn :
        { kBom + le(u"10:00:00\t00\t検査"), QByteArray("\xFF\xFE\x31", 3), le(u"X") }) {
        QDir(oplog::monthFolder(master, 2016, 7)).removeRecursively();
        QDir().mkpath(oplog::monthFolder(master, 2016, 7));
        ASSERT_TRUE(writeRaw(july("master_log_20160725_01.txt"), torn));
        OperationLog log(clock);
        log.open(master, true);
        log.record(2, t("切断"));
        EXPECT_EQ(readAll(july("master_log_20160725_01.txt")), torn);
        EXPECT_EQ(
            readAll(july("master_log_20160725_02.txt")), kBom + le(u"10:30:15\t02\t切断\r\n"));
    }
}

TEST_F(OperationLogTest, WithoutTheMonthFolderTheDayGoesIntoTheMasterFolder)
{
    // A plain file where the month folder should be: it cannot be made.
    QDir(QDir(master).filePath("2016")).removeRecursively();
    // SetUp already made the month folder, so the year is removed and made anew to free that path
    // for the plain file.
    ASSERT_TRUE(QDir().mkpath(QDir(master).filePath("2016")));
    ASSERT_TRUE(writeRaw(oplog::monthFolder(master, 2016, 7), "x"));
    OperationLog log(clock);
    log.open(master, true);
    log.record(kWholeMachine, t("起動"));
    EXPECT_EQ(readAll(QDir(master).filePath("master_log_20160725_01.txt")),
        kBom + le(u"10:30:15\t00\t起動\r\n"));
}

TEST_F(OperationLogTest, FailuresAreSilentAndLeaveNoBrokenLine)
{
    {
        // Master folder not ready: nothing is written anywhere.
        OperationLog log(clock);
        // The month folder exists from SetUp, so the false flag alone must keep the log from
        // writing. The second block relies on this, as it expects to start _01 itself.
        log.open(master, false);
        log.record(kWholeMachine, t("起動"));
        EXPECT_FALSE(QFile::exists(july("master_log_20160725_01.txt")));
        EXPECT_TRUE(log.currentFile().isEmpty());
    }
    {
        // A write cut short (disk full) leaves a torn line; the next entry starts a new file,
        // and the entry that did not fit goes there first, with its own time.
        OperationLog log(clock);
        log.open(master, true);
        log.record(kWholeMachine, t("起動"));
        const qint64 before = QFileInfo(july("master_log_20160725_01.txt")).size();
        if (!FileSizeLimit::kWorks)
            GTEST_SKIP() << FileSizeLimit::kMissing;
        {
            // The file holds 34 bytes by now, so the limit of 40 leaves room for just three UTF-16
            // units of the new entry. It must be lifted before the next record, whose file grows
            // larger than that.
            FileSizeLimit limit(before + 6);
            log.record(4, t("停止アラーム"));
        }
        // The failed entry is kept in memory, and the next record writes it out before its own.
        EXPECT_EQ(log.waitingEntries(), 1);
        clock.advance(2000);
        log.record(4, t("アラームリセット"));
        EXPECT_EQ(log.waitingEntries(), 0);
        // Compares the start only, leaving open whether bytes of the cut entry remain behind it.
        EXPECT_TRUE(readAll(july("master_log_20160725_01.txt"))
                        .startsWith(kBom + le(u"10:30:15\t00\t起動\r\n")));
        // The kept entry still shows 10:30:15, although it reached the disk two seconds later.
        EXPECT_EQ(readAll(july("master_log_20160725_02.txt")),
            kBom + le(u"10:30:15\t04\t停止アラーム\r\n10:30:17\t04\tアラームリセット\r\n"));
    }
}

TEST(OperationLogNames, FileNamesParseOnlyInTheirOwnForm)
{
    EXPECT_EQ(oplog::fileName(QDate(2026, 1, 5), 1), "master_log_20260105_01.txt");
    EXPECT_EQ(oplog::fileName(QDate(2026, 1, 5), 123), "master_log_20260105_123.txt");
    // Refused are number 00, a date that does not exist such as 30 February, a seven-digit date,
    // and anything after .txt. 1234567890 would fit a 32-bit int, so it fails for its length and
    // not for overflow.
    struct Case {
        const char* name;
        bool ok;
        int number;
    } cases[] = {
        { "master_log_20260105_01.txt", true, 1 },
        { "master_log_20260105_123.txt", true, 123 },
        { "master_log_20260105_00.txt", false, 0 },
        { "master_log_20260230_01.txt", false, 0 },
        { "master_log_2026010_01.txt", false, 0 },
        { "master_log_20260105_.txt", false, 0 },
        { "master_log_20260105_0a.txt", false, 0 },
        { "master_log_20260105_01.txt.bak", false, 0 },
        { "master_log_20260105_1234567890.txt", false, 0 },
        { "Master_log_20260105_01.txt", false, 0 },
    };
    for (const Case& c : cases) {
        QDate d;
        int n = 0;
        EXPECT_EQ(oplog::parseFileName(QString::fromLatin1(c.name), &d, &n), c.ok) << c.name;
        // Date and number are checked after a success only; what a refused name leaves in them is
        // not fixed here.
        if (c.ok) {
            EXPECT_EQ(d, QDate(2026, 1, 5));
            EXPECT_EQ(n, c.number);
        }
    }
}

} // namespace
