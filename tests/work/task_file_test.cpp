/*
 * Checks the task files of a run from their names to their contents and back through the readers.
 * A head is written at the start and a tail is appended at the end; fields end with U+0003, and
 * U+0004, U+0005 and U+0002 open the start section, the end section and each station record. The
 * expected bytes are spelled out by hand, while the last test writes files for awkward customer
 * names and finds and parses them with the reading side. Names must therefore be made fit for a
 * path without losing the link to their customer file.
 */
#include "server/work/task_file.h"

#include "common/core/task_record.h"
#include "common/core/task_search.h"
#include "common/core/utf16_fields.h"
#include "server/shell/station_table.h"
#include "server/work/customer_file.h"
#include "server/work/station_selection.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "support/file_helpers.h"
#include <gtest/gtest.h>

namespace k6 {
namespace {

using namespace k6::test;

QDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

TEST(RunStamp, IsTheSecondBeforeTheStartWithinTheMonth)
{
    // One second is taken off the start, which may cross midnight but not the start of the month:
    // August 5 at 00:00:00 becomes August 4 at 23:59:59, while August 1 at 00:00:00 stays as it
    // is, since it would otherwise fall in July.
    const std::pair<QDateTime, const char*> cases[] = {
        { at(2016, 8, 1, 0, 0, 0), "2016_0801_000000" },
        { at(2016, 8, 1, 10, 0, 0), "2016_0801_095959" },
        { at(2016, 8, 5, 0, 0, 0), "2016_0804_235959" },
        { at(2016, 8, 5, 12, 30, 0), "2016_0805_122959" },
        { at(2016, 8, 5, 12, 30, 7), "2016_0805_123006" },
    };
    for (const auto& [t, stamp] : cases)
        EXPECT_EQ(makeRunStamp(t), QString::fromLatin1(stamp)) << stamp;
}

TEST(TaskFileName, UsesNonameAndSafeNames)
{
    // The file name uses the start time itself, not the second before it as the run stamp does.
    const QDateTime start = at(2016, 7, 5, 9, 8, 7);
    EXPECT_EQ(
        taskFileName(start, u(u"山田印刷"), u(u"A-1")), u(u"20160705_090807_山田印刷_A-1.txt"));
    EXPECT_EQ(taskFileName(start, QString(), u(u"A-1")), u(u"20160705_090807_noname_A-1.txt"));
    // Slash and dots are replaced by their full-width forms, so the text stays readable but can no
    // longer act as a path separator or a parent folder.
    EXPECT_EQ(taskFileName(start, u(u"a/b"), u(u"..")), u(u"20160705_090807_a／b_．．.txt"));
    // The last argument decides whether the year and month folders are put between the base folder
    // and the file name.
    EXPECT_EQ(taskFilePath(QStringLiteral("/d/Task"), start, u(u"C"), u(u"O"), true),
        QStringLiteral("/d/Task/2016/07/20160705_090807_C_O.txt"));
    EXPECT_EQ(taskFilePath(QStringLiteral("/d/Task"), start, u(u"C"), u(u"O"), false),
        QStringLiteral("/d/Task/20160705_090807_C_O.txt"));
}

WorkInfo sampleWork()
{
    WorkInfo w;
    w.customer = u(u"山田");
    w.order = u(u"A1");
    w.product = u(u"会報");
    w.operatorName = u(u"佐藤");
    // The separator is kept here so that the number 12345 and the typed text 12,345 can be told
    // apart in the head.
    w.copies = u(u"12,345");
    w.workYear = 2016;
    w.workMonth = 7;
    w.workDay = 25;
    // One day before the start used below, so that registration and start time cannot be confused
    // in the bytes.
    w.RegistrationTime = { 2016, 7, 24, 9, 5, 1 };
    return w;
}

TEST(TaskHead, FirstRunWritesTheNumberAndTheRegistrationLaterRunsTheTextAndTheStart)
{
    const QDateTime start = at(2016, 7, 25, 10, 30, 15);
    const QByteArray common = le(u"山田\u0003A1\u0003会報\u0003佐藤\u0003");
    const QByteArray date = le(u"2016\u00037\u000325\u0003");
    const QByteArray startTime = le(u"2016\u00037\u000325\u000310\u000330\u000315\u0003");
    const QByteArray startSection = le(u"\u0004\u0003") + startTime;

    // A first run differs in two places: the copies are written as a plain number and the next
    // time is the registration. A later run has the typed copies and the start time there, so the
    // start time appears twice.
    EXPECT_EQ(encodeTaskHead(sampleWork(), start, true),
        kBom + common + le(u"12345\u0003") + date
            + le(u"2016\u00037\u000324\u00039\u00035\u00031\u0003") + startSection);
    EXPECT_EQ(encodeTaskHead(sampleWork(), start, false),
        kBom + common + le(u"12,345\u0003") + date + startTime + startSection);

    // A first run without a registration since the program started writes the start time; so
    // does one registered at a moment with a zero part (the six must all be above 0).
    for (const TimeParts& registered : { TimeParts {}, TimeParts { 2016, 7, 24, 0, 5, 1 },
             TimeParts { 2016, 7, 24, 9, 0, 1 }, TimeParts { 2016, 7, 24, 9, 5, 0 } }) {
        WorkInfo restored = sampleWork();
        restored.RegistrationTime = registered;
        EXPECT_EQ(encodeTaskHead(restored, start, true),
            kBom + common + le(u"12345\u0003") + date + startTime + startSection)
            << registered[3] << ":" << registered[4] << ":" << registered[5];
    }
}

TEST(TaskTail, HasOneRecordPerUsedStationInAscendingOrder)
{
    StationTable table;
    StationSelection selection;
    // The order of picking does not matter; the records come out as 12, 20, 30.
    for (int s : { 30, 12, 20 })
        selection.used[s] = 1;
    table[12].inspectedCount = 100;
    table[12].ngCount = 2;
    table[30].inspectedCount = 98;
    table[40].inspectedCount = 7; // counted but not in the job
    // Station 20 is used but has no counts and still gets a record with two zeros. Station 40 has
    // counts but is not used and gets none.
    EXPECT_EQ(encodeTaskTail(at(2016, 7, 25, 11, 0, 9), table, selection),
        le(u"\u0005\u00032016\u00037\u000325\u000311\u00030\u00039\u0003"
           u"\u0002\u000312\u0003100\u00032\u0003"
           u"\u0002\u000320\u00030\u00030\u0003"
           u"\u0002\u000330\u000398\u00030\u0003"));
}

TEST(TaskFileWrite, AppendsTheTailOnlyToAnExistingHead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.txt"));
    // Appending must not create the file: a tail without its head would be a file that starts with
    // the end section.
    EXPECT_FALSE(appendTaskTail(path, le(u"x")));
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(writeTaskHead(path, kBom + le(u"h\u0003")));
    ASSERT_TRUE(appendTaskTail(path, le(u"t\u0003")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), kBom + le(u"h\u0003t\u0003"));
}

// Hostile customer names and order numbers never put a task file outside its month folder.
TEST(TaskFileWrite, HostileNamesStayInTheMonthFolder)
{
    QTemporaryDir dir;
    const QString task = dir.filePath(QStringLiteral("Task"));
    const QString month = taskMonthFolder(task, 2016, 7);
    ASSERT_TRUE(QDir().mkpath(month));
    const std::pair<const char16_t*, const char16_t*> names[]
        = { { u"../..", u"../x" }, { u"a\\..\\..\\b", u"c:d" }, { u"..", u"/" },
              { u"\u0001\u0002", u"\u0000" }, { u"x/../../../y", u"1" } };
    int i = 0;
    for (const auto& [customer, order] : names) {
        // i++ gives each file its own second, so two names that become equal after replacement
        // still do not overwrite each other.
        const QString path
            = taskFilePath(task, at(2016, 7, 25, 10, 0, i++), u(customer), u(order), true);
        ASSERT_TRUE(writeTaskHead(path, kBom)) << path.toStdString();
    }
    // The search starts at the temporary folder, above Task, so a file that climbed out of the
    // month folder is still found. The count at the end catches one that left the temporary folder
    // altogether.
    QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        EXPECT_EQ(QFileInfo(it.next()).absolutePath(), QDir(month).absolutePath());
        ++files;
    }
    EXPECT_EQ(files, int(std::size(names)));
}

// The readers list customers by the names of the customer files ("<name>.txt" without its
// suffix) and find their runs with the pattern "*_<name>_*.txt"; every name a customer can
// type must lead back to exactly its own run, whose sections hold the fields at the places
// the readers count them.
TEST(TaskFileReaders, FindEachRunByItsCustomerFileAndReadItsSections)
{
    QTemporaryDir dir;
    const QString task = dir.filePath(QStringLiteral("Task"));
    const QString corporation = QDir(task).filePath(QStringLiteral("Corporation"));
    const QString month = taskMonthFolder(task, 2016, 7);
    ASSERT_TRUE(QDir().mkpath(month) && QDir().mkpath(corporation));

    // The names hold what could upset a pattern search: wildcards and brackets, the underscore
    // that separates the parts of a file name, and a .txt of their own. Unescaped, A[1] would
    // match A1 and not itself.
    const char16_t* customers[] = { u"A[1]", u"山田_印刷", u"a*b?", u"x.txt", u"C:\\..", u"[" };
    StationTable table;
    StationSelection selection;
    selection.used[4] = selection.used[9] = 1;
    table[4].inspectedCount = 1234567;
    table[4].ngCount = 3;
    QStringList expectedFiles;
    int second = 0;
    for (const char16_t* customer : customers) {
        WorkInfo work;
        work.customer = u(customer);
        work.order = u(u"O-1");
        work.copies = u(u"1,000");
        // Each run starts one second later than the one before, so the expected file names differ
        // in time as well as in customer.
        const QDateTime start = at(2016, 7, 25, 10, 0, second++);
        ASSERT_TRUE(writeCustomerFile(corporation, work.customer));
        const QString path = taskFilePath(task, start, work.customer, work.order, true);
        ASSERT_TRUE(writeTaskHead(path, encodeTaskHead(work, start, true)));
        ASSERT_TRUE(
            appendTaskTail(path, encodeTaskTail(at(2016, 7, 25, 11, 0, 0), table, selection)));
        expectedFiles << QFileInfo(path).fileName();
    }

    const QStringList names = listCustomerParts(corporation);
    ASSERT_EQ(names.size(), int(std::size(customers)));
    QStringList found;
    TaskFolderIndex index(task);
    for (const QString& name : names) {
        // Dates are passed as year * 10000 + month * 100 + day, here the whole of July 2016.
        // Exactly one hit is required, so a name may not pick up the run of another customer.
        const QStringList runs = index.customerFiles(name, 20160701, 20160731);
        ASSERT_EQ(runs.size(), 1) << name.toStdString();
        found << QFileInfo(runs.first()).fileName();

        // Byte-exact files of the writer, read back by the readers' own reader.
        const TaskRecord run = readTaskFile(runs.first());
        ASSERT_TRUE(run.readable);
        EXPECT_TRUE(taskBelongsTo(run, name));
        EXPECT_EQ(customerNamePart(run.customer()), name);
        EXPECT_EQ(run.order(), QStringLiteral("O-1"));
        // The head was written as a first run, so the typed 1,000 comes back without its
        // separator.
        EXPECT_EQ(run.head[TaskRecord::Copies], QStringLiteral("1000"));
        EXPECT_EQ(run.start.date(), 20160725);
        EXPECT_TRUE(run.hasEndSection);
        EXPECT_EQ(run.end.date(), 20160725);
        EXPECT_EQ(run.end.time(), 110000);
        // This has to stop the test on failure, because the next lines index both records.
        ASSERT_EQ(run.stations.size(), 2u);
        EXPECT_EQ(run.stations[0].station, 4);
        EXPECT_EQ(run.stations[0].inspected, 1234567);
        EXPECT_EQ(run.stations[0].ng, 3);
        EXPECT_EQ(run.stations[1].station, 9);
        EXPECT_EQ(run.stations[1].inspected, 0);
        EXPECT_EQ(run.inspectedTotal(), 1234567);
    }
    // Customers are listed in an order of their own, so both lists are sorted first. Equal lists
    // then mean that each run was found once and under one name.
    found.sort();
    expectedFiles.sort();
    EXPECT_EQ(found, expectedFiles);
}

} // namespace
} // namespace k6
