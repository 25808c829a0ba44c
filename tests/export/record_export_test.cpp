// Record export: which runs get a folder, its name, and which pictures go into it.
#include "common/core/name_sanitiser.h"
#include "export/record_export.h"
#include "export_fixture.h"

namespace k6::cmdproc {
namespace {

using test::Moment;

// Lays out customers, task files and station pictures on disk, runs the record export over them
// and compares the folders it leaves. The add helpers and raw task bytes build the source,
// exportPeriod runs the job, and entriesOf and copied read the result back. A run's order number
// names its folder, while its start, end and NG counts decide whether it is exported and which
// pictures go in. Folders already in the work record change the names of new ones, so tests that
// export or count again empty it first.
class RecordExport : public test::ExportFixture {
protected:
    // Both dates are yyyymmdd and belong to the period, so equal dates mean one day. An empty
    // customer means all customers.
    RecordExportResult exportPeriod(qint64 from, qint64 to, const QString& customer)
    {
        SilentJobHost host;
        return exportRecords(
            { taskRoot, corporation, imageRoot, workRecord, from, to, customer }, host);
    }
    QByteArray copied(const QString& runFolder, const QString& name)
    {
        return test::readAll(workRecord + QLatin1Char('/') + runFolder + QLatin1Char('/') + name);
    }
};

TEST_F(RecordExport, RunsInThePeriodWithNgGetNumberedFoldersAndReadableNames)
{
    const QString cust = QStringLiteral("顧客A");
    addCustomer(cust);
    // Three runs of one order, 12:00 to 13:00 on three days, so that their folders need numbers.
    // Station 5 has 2 NG of 100, station 6 has none.
    for (int day : { 1, 2, 3 })
        addRun(cust, QStringLiteral("A123"), { 2014, 3, day, 12, 0, 0 }, { 2014, 3, day, 13, 0, 0 },
            { { 5, 100, 2 }, { 6, 100, 0 } });
    // No NG at any station: no folder.
    addRun(cust, QStringLiteral("B1"), { 2014, 3, 4, 12, 0, 0 }, { 2014, 3, 4, 13, 0, 0 },
        { { 5, 100, 0 } });
    // Started before the period although filed in its month folder; ended after it.
    const QString early = taskRoot + QStringLiteral("/2014/03/20140228_120000_顧客A_C1.txt");
    // The end is passed by address because a run that never ended passes null instead.
    const Moment earlyEnd { 2014, 3, 1, 1, 0, 0 };
    test::writeRaw(early,
        test::taskBytes(
            cust, QStringLiteral("C1"), { 2014, 2, 28, 12, 0, 0 }, &earlyEnd, { { 5, 10, 1 } }));
    addRun(cust, QStringLiteral("C2"), { 2014, 3, 31, 23, 0, 0 }, { 2014, 4, 1, 1, 0, 0 },
        { { 5, 10, 1 } });
    // Started but never ended.
    const QString open = taskRoot + QStringLiteral("/2014/03/20140305_120000_顧客A_C3.txt");
    test::writeRaw(
        open, test::taskBytes(cust, QStringLiteral("C3"), { 2014, 3, 5, 12, 0, 0 }, nullptr, {}));

    // The window is 12:00:00 to 13:00:00 with both ends included and milliseconds ignored:
    // 130000_999 is in, 130001_000 is out. The copy's name drops the number after the station, so
    // error_05_3_2014_0301_123456_007 becomes 駒05_2014_0301_123456_007.
    const QString inRun[] = {
        QStringLiteral("error_05_3_2014_0301_123456_007.jpg"),
        QStringLiteral("error_05_1_2014_0301_120000_000.jpg"), // at the start
        QStringLiteral("error_05_-1_2014_0301_130000_999.jpg"), // at the end
    };
    for (const QString& name : inRun)
        addRaw(5, 2014, 3, name);
    // This picture and the next lie inside the window and are left out for the number after the
    // station: -9 and 0 are not taken, while 3, 1 and -1 are.
    addRaw(5, 2014, 3, QStringLiteral("error_05_-9_2014_0301_123000_001.jpg"));
    addRaw(5, 2014, 3, QStringLiteral("error_05_0_2014_0301_123000_002.jpg"));
    addRaw(5, 2014, 3, QStringLiteral("error_05_1_2014_0301_130001_000.jpg"));
    addRaw(5, 2014, 3, QStringLiteral("error_05_1_2014_0301_115959_000.jpg"));
    // A name without date and time cannot be matched to a run.
    addRaw(5, 2014, 3, QStringLiteral("error_05_7.jpg"));
    // The time fits the first run, but that run counts 0 NG at station 6, so the station's
    // pictures are not taken.
    addRaw(6, 2014, 3, QStringLiteral("error_06_1_2014_0301_123000_000.jpg"));
    // The station's own folder is searched too.
    addRaw(5, 0, 0, QStringLiteral("error_05_2_2014_0302_121500_004.jpg"));

    const RecordExportResult result = exportPeriod(20140301, 20140331, cust);
    EXPECT_EQ(entriesOf(workRecord),
        QStringList(
            { QStringLiteral("A123"), QStringLiteral("A123(1)"), QStringLiteral("A123(2)") }));
    EXPECT_EQ(result.runs, 3);
    EXPECT_EQ(entriesOf(workRecord + QStringLiteral("/A123")),
        QStringList({ QStringLiteral("駒05_2014_0301_120000_000.jpg"),
            QStringLiteral("駒05_2014_0301_123456_007.jpg"),
            QStringLiteral("駒05_2014_0301_130000_999.jpg") }));
    // The picture's content is its original name, which proves the right source was copied under
    // the new name.
    EXPECT_EQ(copied(QStringLiteral("A123"), QStringLiteral("駒05_2014_0301_123456_007.jpg")),
        inRun[0].toUtf8());
    EXPECT_EQ(entriesOf(workRecord + QStringLiteral("/A123(1)")),
        QStringList { QStringLiteral("駒05_2014_0302_121500_004.jpg") });
    // The third run has NG counts but no picture in its window; it still gets a folder and counts
    // in runs.
    EXPECT_TRUE(entriesOf(workRecord + QStringLiteral("/A123(2)")).isEmpty());
    EXPECT_EQ(result.pictures, 4);
}

// The number is how many existing folders count, not the highest number in use. The order itself
// and names that begin with it and carry a bracketed number count: A1234 does not, A123x(1) does.
// With only A123(1) present the count of 1 gives a taken name, so the next one, A123(2), is used.
TEST_F(RecordExport, FolderNamesCountOnlyTheOrderAndItsNumberedFolders)
{
    struct Case {
        QStringList existing;
        const char* name;
    };
    const Case cases[] = {
        { {}, "A123" },
        { { "A123" }, "A123(1)" },
        { { "A123", "A123(1)" }, "A123(2)" },
        { { "A1234" }, "A123" },
        { { "A123x(1)" }, "A123(1)" },
        { { "A1234", "A123x(1)", "A123" }, "A123(2)" },
        // A folder that counted is not overwritten by a name the count gives.
        { { "A123(1)" }, "A123(2)" },
    };
    for (const Case& c : cases) {
        // Folders left from the case before would be counted too.
        QDir(workRecord).removeRecursively();
        QDir().mkpath(workRecord);
        for (const QString& d : c.existing)
            QDir(workRecord).mkdir(d);
        EXPECT_EQ(runFolderName(workRecord, QStringLiteral("A123")), QString::fromUtf8(c.name))
            << c.existing.join(u',').toStdString();
    }
    // Files of such names are no run folders.
    QDir(workRecord).removeRecursively();
    QDir().mkpath(workRecord);
    test::writeRaw(workRecord + QStringLiteral("/A123(5)"), "x");
    EXPECT_EQ(runFolderName(workRecord, QStringLiteral("A123")), QStringLiteral("A123"));
}

// The name of X_A's task file also contains _A_, so a search by name finds it for customer A as
// well. Taken twice, the run would leave a second folder, ordX(1).
TEST_F(RecordExport, AllCustomersExportEachRunOnceUnderItsOwnCustomer)
{
    addCustomer(QStringLiteral("A"));
    addCustomer(QStringLiteral("X_A"));
    addRun(QStringLiteral("A"), QStringLiteral("ordA"), { 2014, 3, 1, 9, 0, 0 },
        { 2014, 3, 1, 10, 0, 0 }, { { 2, 10, 1 } });
    addRun(QStringLiteral("X_A"), QStringLiteral("ordX"), { 2014, 3, 1, 11, 0, 0 },
        { 2014, 3, 1, 12, 0, 0 }, { { 2, 10, 1 } });
    addRaw(2, 2014, 3, QStringLiteral("error_02_1_2014_0301_093000_000.jpg"));
    addRaw(2, 2014, 3, QStringLiteral("error_02_1_2014_0301_113000_000.jpg"));

    exportPeriod(20140301, 20140301, QString());
    EXPECT_EQ(
        entriesOf(workRecord), QStringList({ QStringLiteral("ordA"), QStringLiteral("ordX") }));
    EXPECT_EQ(entriesOf(workRecord + QStringLiteral("/ordX")),
        QStringList { QStringLiteral("駒02_2014_0301_113000_000.jpg") });

    // One customer: only its own runs, although X_A's file names match its pattern.
    QDir(workRecord).removeRecursively();
    // Had ordA stayed from the first export, this one would have named its folder ordA(1).
    QDir().mkpath(workRecord);
    exportPeriod(20140301, 20140301, QStringLiteral("A"));
    EXPECT_EQ(entriesOf(workRecord), QStringList { QStringLiteral("ordA") });
}

TEST_F(RecordExport, RunOverMidnightAtTheMonthsEndTakesItsPicturesFromTheStartMonth)
{
    addCustomer(QStringLiteral("C"));
    addRun(QStringLiteral("C"), QStringLiteral("M1"), { 2014, 3, 31, 23, 50, 0 },
        { 2014, 4, 1, 0, 10, 0 }, { { 9, 10, 2 } });
    addRaw(9, 2014, 3, QStringLiteral("error_09_1_2014_0331_235500_000.jpg"));
    addRaw(9, 2014, 3, QStringLiteral("error_09_1_2014_0401_000500_000.jpg"));
    // At 00:06 this is inside the run's window, which ends at 00:10, but it lies in the April
    // folder and is not taken.
    addRaw(9, 2014, 4, QStringLiteral("error_09_1_2014_0401_000600_000.jpg"));

    // The period reaches into April because a run that ends after the period is left out.
    exportPeriod(20140301, 20140430, QStringLiteral("C"));
    EXPECT_EQ(entriesOf(workRecord + QStringLiteral("/M1")),
        QStringList({ QStringLiteral("駒09_2014_0331_235500_000.jpg"),
            QStringLiteral("駒09_2014_0401_000500_000.jpg") }));
}

TEST_F(RecordExport, HostileOrderNumbersStayInsideTheWorkRecordFolder)
{
    addCustomer(QStringLiteral("H"));
    const QString orders[] = { QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral("CON"),
        QStringLiteral("..") };
    int hour = 1;
    // Each order gets its own hour, so that its half-hour window holds just one picture, at ten
    // past.
    for (const QString& order : orders) {
        // The task file name carries the order as the run writes it, made safe.
        const Moment start { 2014, 3, 1, hour, 0, 0 }, end { 2014, 3, 1, hour, 30, 0 };
        const QString path = taskRoot + QString::asprintf("/2014/03/20140301_%02d0000_H_", hour)
            + sanitiseNamePart(order) + QStringLiteral(".txt");
        QDir().mkpath(taskRoot + QStringLiteral("/2014/03"));
        // The content keeps the order unchanged, so the export itself has to make the folder name
        // from it.
        test::writeRaw(
            path, test::taskBytes(QStringLiteral("H"), order, start, &end, { { 1, 5, 1 } }));
        addRaw(1, 2014, 3, QString::asprintf("error_01_1_2014_0301_%02d1000_000.jpg", hour));
        ++hour;
    }
    exportPeriod(20140301, 20140301, QStringLiteral("H"));
    QStringList expected;
    for (const QString& order : orders)
        expected.append(sanitiseNamePart(order));
    expected.sort();
    EXPECT_EQ(entriesOf(workRecord), expected);
    // Used as it stands, ../x would have made a folder beside the work record.
    EXPECT_EQ(entriesOf(documents), QStringList { QStringLiteral("作業記録") });
    for (const QString& d : expected)
        EXPECT_EQ(entriesOf(workRecord + QLatin1Char('/') + d).size(), 1) << d.toStdString();
}

TEST_F(RecordExport, JunkTaskFilesArePassedOver)
{
    addCustomer(QStringLiteral("J"));
    QDir().mkpath(taskRoot + QStringLiteral("/2014/03"));
    test::writeRaw(
        taskRoot + QStringLiteral("/2014/03/20140301_000000_J_z.txt"), QByteArray(5000, '\x03'));
    test::writeRaw(taskRoot + QStringLiteral("/2014/03/20140301_000001_J_y.txt"), QByteArray());
    // A folder whose name fits a task file is passed over like the unreadable files.
    QDir().mkpath(taskRoot + QStringLiteral("/2014/03/20140301_000002_J_dir.txt"));
    const RecordExportResult result = exportPeriod(20140301, 20140331, QStringLiteral("J"));
    EXPECT_EQ(result.runs, 0);
    EXPECT_TRUE(entriesOf(workRecord).isEmpty());
}

} // namespace
} // namespace k6::cmdproc
