// The history page's 作業記録をコピー, 印刷 and ヘルプ: which request each branch writes, the
// record files K6_Server writes itself, and the work-record folder made ready.
#include "common/core/utf16_fields.h"
#include "common/platform/platform.h"
#include "common/platform/process_lock.h"
#include "server/history/export_requests.h"
#include "common/core/work_record_files.h"
#include "support/file_helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace k6 {
namespace {

using test::le;
using test::readAll;
using test::writeRaw;

// Builds a finished run that crosses midnight: started 2014-03-01 23:50:00, ended 2014-03-02
// 00:10:30, with two stations. The tests' expected texts, dates and counts are worked out from
// these values, so a change here has to be carried into them.
QByteArray taskFile()
{
    Utf16FieldWriter w;
    for (const char* f : { "顧客", "A-1", "品名", "担当", "1,000", "2014", "3", "1" })
        w.field(QString::fromUtf8(f));
    // This time stands before the start section and is one minute earlier than the start. The
    // tests expect 23:50:00, so a reader that took the start from here would show 23:49:00 and
    // fail.
    for (int v : { 2014, 3, 1, 23, 49, 0 })
        w.field(v);
    w.mark(kStartSection).mark(kFieldEnd);
    for (int v : { 2014, 3, 1, 23, 50, 0 })
        w.field(v);
    w.mark(kEndSection).mark(kFieldEnd);
    for (int v : { 2014, 3, 2, 0, 10, 30 })
        w.field(v);
    // The counts differ widely in length so that column padding and thousands separators show:
    // 1234567 becomes 1,234,567, while 12 has to be padded to the same width.
    w.mark(kStationRecordStart).mark(kFieldEnd).field(1).field(1234567).field(5);
    w.mark(kStationRecordStart).mark(kFieldEnd).field(2).field(12).field(0);
    return w.bytes();
}

class ExportButtons : public ::testing::Test {
protected:
    // Points HOME and XDG_DATA_HOME into the temporary folder before anything can be trashed, then
    // lays out the data folders with one real task file. The documents folder is left unmade, so a
    // test can tell whether an export created it.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The trash of the sub-folders moved away is a private one.
        m_oldHome = qgetenv("HOME");
        m_oldXdg = qgetenv("XDG_DATA_HOME");
        xdg = m_dir.filePath(QStringLiteral("xdg"));
        QDir().mkpath(xdg);
        qputenv("HOME", m_dir.filePath(QStringLiteral("home")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", xdg.toLocal8Bit());
        base = m_dir.filePath(QStringLiteral("data"));
        documents = m_dir.filePath(QStringLiteral("home/Documents"));
        imageRoot = base + QStringLiteral("/ORVEL/TM35K6/Image");
        ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/ORVEL/TM35K6/Setting")));
        ASSERT_TRUE(QDir().mkpath(imageRoot));
        taskPath = base + QStringLiteral("/ORVEL/TM35K6/Task/2014/03/20140301_235000_顧客_A-1.txt");
        QDir().mkpath(QFileInfo(taskPath).path());
        ASSERT_TRUE(writeRaw(taskPath, taskFile()));
        // Starting a program only records its name, so no K6_cmd_proc runs and a request file
        // stays until a test removes it. Moving to the trash is the real platform call, which is
        // why the environment is redirected first.
        ExportEnvironment env { base, documents, imageRoot,
            [this](const QString& p) { started.append(p); }, platform::moveToTrash,
            [this](const QString& text) { notices.append(text); } };
        requests = std::make_unique<ExportRequests>(env);
        folder = documents + QStringLiteral("/作業記録");
    }
    // The variables belong to the whole test process, so they are put back for the tests that
    // follow. This runs before the fixture's members, and with them the temporary folder, are
    // destroyed.
    void TearDown() override
    {
        qputenv("HOME", m_oldHome);
        qputenv("XDG_DATA_HOME", m_oldXdg);
    }
    // A whole-month period with runs present and no row selected, the starting point that each
    // test alters. runCount and exportLines are set independently: three runs go with one line
    // here, so a test can empty either one alone.
    HistoryExportState state() const
    {
        HistoryExportState s;
        s.fromDate = 20140301;
        s.toDate = 20140331;
        s.runCount = 3;
        s.exportLines = { QStringLiteral("001 2014.03.01 23:50:00 顧客 [A-1] 検査数 1 NG 0") };
        return s;
    }
    QByteArray request() const { return readAll(requestFilePath(base)); }
    // Puts the UTF-8 mark before the request. The first part already ends in its \x03 separator;
    // the caller supplies the number, the text and the separator after each.
    static QByteArray expected(const char* kindAndDates, const QString& numberAndText)
    {
        return QByteArray("\xEF\xBB\xBF") + kindAndDates + numberAndText.toUtf8();
    }

    // Declared first and therefore destroyed last, after the ExportRequests object that works on
    // paths inside it.
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldXdg;
    QString xdg, base, documents, imageRoot, taskPath, folder;
    QStringList started;
    QStringList notices;
    std::unique_ptr<ExportRequests> requests;
};

// Each field is a literal of its own because a hex escape takes in every hex digit that follows:
// "\x0320140301" would be read as one oversized escape. The period runs from 000000 on the first
// day to 235959 on the last.
constexpr char kPeriod2[] = "CMD2\x03"
                            "20140301\x03"
                            "000000\x03"
                            "20140331\x03"
                            "235959\x03";

// A selected row with an existing task file and a line to export are both supplied, so it is
// runCount 0 alone that stops the two buttons, on either history page. The work-record folder must
// not even be created.
TEST_F(ExportButtons, NothingWithoutRuns)
{
    for (bool inspection : { true, false }) {
        HistoryExportState s = state();
        s.runCount = 0;
        s.inspectionHistory = inspection;
        s.rowSelected = true;
        s.selectedRowTaskPath = taskPath;
        QString selected;
        requests->copyWorkRecords(s, selected);
        requests->print(s, selected);
    }
    EXPECT_TRUE(started.isEmpty());
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));
    EXPECT_FALSE(QFile::exists(folder));
}

TEST_F(ExportButtons, CopyWithoutSelectionExportsTheList)
{
    QString selected;
    HistoryExportState s = state();
    requests->copyWorkRecords(s, selected);
    EXPECT_EQ(request(), expected(kPeriod2, QStringLiteral("-1\x03\x03")));
    EXPECT_EQ(started, QStringList { QStringLiteral("K6_cmd_proc") });
    // The text record is UTF-16 little-endian with its mark, unlike the UTF-8 request: a heading,
    // an empty line, then the export lines, each ended by CR LF.
    EXPECT_EQ(readAll(folder + QStringLiteral("/作業記録.txt")),
        test::kBom
            + le(u"      検査日   開始時刻 顧客名       受注番号\r\n\r\n"
                 u"001 2014.03.01 23:50:00 顧客 [A-1] 検査数 1 NG 0\r\n"));

    // The filter shows up in two places: its number and text replace -1 and the empty text in the
    // request, and the heading loses its 顧客名 column.
    s.filterIndex = 2;
    s.filterText = QStringLiteral("顧客B");
    QFile::remove(requestFilePath(base)); // K6_cmd_proc has finished the last request
    requests->copyWorkRecords(s, selected);
    EXPECT_EQ(request(), expected(kPeriod2, QStringLiteral("2\x03顧客B\x03")));
    EXPECT_TRUE(readAll(folder + QStringLiteral("/作業記録.txt"))
                    .startsWith(test::kBom + le(u"      検査日   開始時刻    受注番号\r\n\r\n")));
    EXPECT_TRUE(selected.isEmpty());
}

TEST_F(ExportButtons, CopyOfTheSelectedRunWritesItsRecordAndACmd1)
{
    // The path is passed in and out. Starting from a stale value shows that the press replaces it
    // with the selected row's path.
    QString selected = QStringLiteral("old");
    HistoryExportState s = state();
    s.rowSelected = true;
    s.selectedRowTaskPath = taskPath;
    requests->copyWorkRecords(s, selected);
    EXPECT_EQ(selected, taskPath);
    // CMD1 carries the run's own start and end instead of the page's period. Times are padded to
    // six digits, so 0:10:30 is written 001030.
    EXPECT_EQ(request(),
        QByteArray("\xEF\xBB\xBF"
                   "CMD1\x03"
                   "20140301\x03"
                   "235000\x03"
                   "20140302\x03"
                   "001030\x03"
                   "0\x03")
            + taskPath.toUtf8() + "\x03");
    // 部数 loses its comma (1,000 becomes 1000) while the counts gain theirs. 検査数 is padded to nine
    // characters, the length of 1,234,567, so the NG数 columns line up. The running time is 10:00
    // up to midnight plus 10:30 after it, giving 20分30秒.
    EXPECT_EQ(readAll(folder + QStringLiteral("/作業記録.txt")),
        test::kBom
            + le(u"年月日　 2014年03月01日\r\n\r\n"
                 u"顧客名　 顧客\r\n\r\n"
                 u"受注番号 A-1\r\n\r\n"
                 u"品名　　 品名\r\n\r\n"
                 u"担当者　 担当\r\n\r\n"
                 u"部数　　 1000\r\n\r\n"
                 u"開始時刻 23:50:00\r\n\r\n"
                 u"終了時刻 00:10:30\r\n\r\n"
                 u"稼働時間 20分30秒\r\n\r\n"
                 u"駒01　　 検査数 1,234,567 NG数 5\r\n\r\n"
                 u"駒02　　 検査数 12        NG数 0\r\n\r\n"));

    // With the details open the run shown there counts, whatever row is selected.
    s.detailsOpen = true;
    // No such file exists, so the press can succeed only through the path that the first press
    // left in selected.
    s.selectedRowTaskPath = QStringLiteral("/elsewhere.txt");
    QFile::remove(requestFilePath(base)); // K6_cmd_proc has finished the last request
    requests->copyWorkRecords(s, selected);
    EXPECT_TRUE(request().endsWith(taskPath.toUtf8() + "\x03"));
}

// 作業記録をコピー also leaves 作業記録.csv for spreadsheets: UTF-8 with its mark, CR LF, fields
// quoted only when they must be; a row per run of the list, or per station of one run.
TEST_F(ExportButtons, CopyWritesTheRecordAsCsvBesideIt)
{
    // A second run whose names need quoting.
    Utf16FieldWriter w;
    // The customer holds both a comma and quotes, the order a quote alone. Quoted fields double
    // their inner quotes, so B"2 becomes "B""2", and plain fields stay bare.
    for (const char* f : { "顧客,\"大\"", "B\"2", "品", "担", "7", "2014", "3", "2" })
        w.field(QString::fromUtf8(f));
    for (int v : { 2014, 3, 2, 8, 0, 0 })
        w.field(v);
    w.mark(kStartSection).mark(kFieldEnd);
    for (int v : { 2014, 3, 2, 9, 0, 5 })
        w.field(v);
    w.mark(kEndSection).mark(kFieldEnd);
    for (int v : { 2014, 3, 2, 10, 1, 6 })
        w.field(v);
    w.mark(kStationRecordStart).mark(kFieldEnd).field(3).field(40).field(2);
    // The x and B in the file name differ from the names stored inside, so the expected row proves
    // that the names come from the file's contents.
    const QString second = QFileInfo(taskPath).path() + QStringLiteral("/20140302_090005_x_B.txt");
    ASSERT_TRUE(writeRaw(second, w.bytes()));

    QString selected;
    HistoryExportState s = state();
    // These paths supply the CSV rows, in this order, whereas the text record is made from
    // exportLines.
    s.rowTaskPaths = { taskPath, second };
    requests->copyWorkRecords(s, selected);
    const QString csv = folder + QStringLiteral("/作業記録.csv");
    // The first run's 検査数 is 1234567, not 1234579, the sum of its two stations. The running time
    // keeps its seconds: 09:00:05 to 10:01:06 gives 1:01:01.
    EXPECT_EQ(readAll(csv),
        QByteArray("\xEF\xBB\xBF")
            + QStringLiteral("No.,検査日,開始時刻,終了日,終了時刻,稼働時間,顧客名,受注番号,品名,"
                             "担当者,部数,検査数,NG数\r\n"
                             "1,2014/03/01,23:50:00,2014/03/"
                             "02,00:10:30,0:20:30,顧客,A-1,品名,担当,1000,1234567,5\r\n"
                             "2,2014/03/02,09:00:05,2014/03/"
                             "02,10:01:06,1:01:01,\"顧客,\"\"大\"\"\",\"B\"\"2\",品,担,7,40,2\r\n")
                  .toUtf8());

    QFile::remove(requestFilePath(base)); // K6_cmd_proc has finished the last request
    s.rowSelected = true;
    s.selectedRowTaskPath = taskPath;
    requests->copyWorkRecords(s, selected);
    // For one run the No. column goes and a 駒 column comes in. The run's fields are repeated on
    // each station's row, and each row has that station's own counts.
    EXPECT_EQ(readAll(csv),
        QByteArray("\xEF\xBB\xBF")
            + QStringLiteral("検査日,開始時刻,終了日,終了時刻,稼働時間,顧客名,受注番号,品名,担当者,"
                             "部数,駒,検査数,NG数\r\n"
                             "2014/03/01,23:50:00,2014/03/"
                             "02,00:10:30,0:20:30,顧客,A-1,品名,担当,1000,1,1234567,5\r\n"
                             "2014/03/01,23:50:00,2014/03/"
                             "02,00:10:30,0:20:30,顧客,A-1,品名,担当,1000,2,12,0\r\n")
                  .toUtf8());
}

TEST_F(ExportButtons, CopyOnOperationHistoryWritesTheOperationRecordAndCopiesFirst)
{
    const QString month = imageRoot + QStringLiteral("/03/2014/03");
    QDir().mkpath(month);
    // Taken on 2014-03-01 at 09:05:07, inside the period. The copy goes into a folder for its
    // station and drops the error_03_0_ prefix from its name.
    writeRaw(month + QStringLiteral("/error_03_0_2014_0301_090507_012.jpg"), "ng");
    QString selected;
    HistoryExportState s = state();
    s.inspectionHistory = false;
    s.exportLines = { QStringLiteral("2014.03.01 09:00:00 検査開始") };
    requests->copyWorkRecords(s, selected);
    EXPECT_EQ(request(),
        expected("CMD3\x03"
                 "20140301\x03"
                 "000000\x03"
                 "20140331\x03"
                 "235959\x03",
            QStringLiteral("0\x03\x03")));
    EXPECT_EQ(readAll(folder + QStringLiteral("/操作記録.txt")),
        test::kBom
            + le(u"      日付       時刻    作業内容\r\n\r\n2014.03.01 09:00:00 検査開始\r\n"));
    // Every kind, kind 0 included, in the server's own copy.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/駒03/2014_0301_090507_012.jpg")));
    EXPECT_EQ(started, QStringList { QStringLiteral("K6_cmd_proc") });

    // The request's number stays 0 even with this filter. The station reaches the request as the
    // text 駒05 and the heading as the two-digit 05.
    s.filterIndex = 4;
    s.filterNumber = 5;
    s.filterText = QStringLiteral("駒05");
    QFile::remove(requestFilePath(base)); // K6_cmd_proc has finished the last request
    requests->copyWorkRecords(s, selected);
    EXPECT_TRUE(request().endsWith("0\x03" + QStringLiteral("駒05").toUtf8() + "\x03"));
    EXPECT_TRUE(readAll(folder + QStringLiteral("/操作記録.txt"))
                    .startsWith(test::kBom + le(u"駒番号05 日付    時刻    作業内容\r\n\r\n")));
}

TEST_F(ExportButtons, PrintBranches)
{
    constexpr char kPeriod4[] = "CMD4\x03"
                                "20140301\x03"
                                "000000\x03"
                                "20140331\x03"
                                "235959\x03";
    constexpr char kPeriod5[] = "CMD5\x03"
                                "20140301\x03"
                                "000000\x03"
                                "20140331\x03"
                                "235959\x03";
    QString selected;
    HistoryExportState s = state();
    s.rowSelected = true;
    s.selectedRowTaskPath = taskPath;
    requests->print(s, selected);
    // Unlike CMD1 for copying, CMD4 gives the page's period and not the run's times; the run is
    // identified by its path.
    EXPECT_EQ(request(), expected(kPeriod4, QStringLiteral("0\x03") + taskPath + u'\x03'));
    EXPECT_EQ(selected, taskPath);

    // Details open with nothing selected before: nothing.
    QFile::remove(requestFilePath(base));
    // A row is still selected here, but with the details open it is the remembered path that
    // counts, and that one is empty.
    QString none;
    s.detailsOpen = true;
    requests->print(s, none);
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));

    // No selection: the list, with the last selected path as text.
    s = state();
    requests->print(s, selected);
    EXPECT_EQ(request(), expected(kPeriod5, QStringLiteral("0\x03") + taskPath + u'\x03'));
    // The list goes into a file of its own because the request has no room for lines. This check
    // relies on the encoder itself; the literal bytes are pinned further down.
    EXPECT_EQ(readAll(historyListFilePath(base)), encodeHistoryList(s.exportLines));

    // Operation history without lines: nothing; with lines: the list.
    QFile::remove(requestFilePath(base));
    // runCount is still 3, so the empty exportLines is what stops printing on this page.
    s.inspectionHistory = false;
    s.exportLines.clear();
    requests->print(s, none);
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));
    s.exportLines = { QStringLiteral("a"), QStringLiteral("b") };
    requests->print(s, none);
    EXPECT_EQ(request(), expected(kPeriod5, QStringLiteral("0\x03\x03")));
    EXPECT_EQ(readAll(historyListFilePath(base)),
        QByteArray("\xEF\xBB\xBF"
                   "a\r\nb\r\n"));
    // One start each for the selected run, the inspection list and the operation list; the two
    // presses that wrote no request started nothing.
    EXPECT_EQ(started.size(), 3);
    EXPECT_FALSE(QFile::exists(folder)); // printing leaves the documents alone

    requests->help();
    EXPECT_EQ(started.last(), QStringLiteral("K6_help_open"));
}

TEST_F(ExportButtons, WorkRecordFolderIsEmptiedSubFoldersToTheTrash)
{
    QDir().mkpath(folder + QStringLiteral("/A123(1)/inner"));
    writeRaw(folder + QStringLiteral("/A123(1)/inner/x.jpg"), "x");
    writeRaw(folder + QStringLiteral("/NG画像.jpg"), "old");
    writeRaw(folder + QStringLiteral("/.hidden"), "old");
    EXPECT_TRUE(requests->prepareWorkRecordFolder());
    // Hidden entries must be asked for by flag, otherwise a leftover .hidden would go unnoticed.
    EXPECT_TRUE(
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QFile::exists(xdg + QStringLiteral("/Trash/files/A123(1)/inner/x.jpg")));

    // A folder that cannot be made ends the export without a request.
    QDir(documents).removeRecursively();
    QDir().mkpath(m_dir.filePath(QStringLiteral("home")));
    // A plain file in place of the documents folder makes creating anything beneath it fail,
    // whatever rights the test runs with.
    writeRaw(documents, "a file where the folder should be");
    QString selected;
    requests->copyWorkRecords(state(), selected);
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));
    EXPECT_TRUE(started.isEmpty());
}

#ifndef _WIN32
// A link in the work-record folder's place leads to someone else's folder: the link goes and
// a folder of our own takes its place; the other folder keeps every file and sub-folder.
// (A symbolic link made the POSIX way; on Windows QFile::link makes a shortcut, a plain file.)
TEST_F(ExportButtons, ALinkedWorkRecordFolderIsReplacedAndItsTargetKept)
{
    const QString other = m_dir.filePath(QStringLiteral("other"));
    QDir().mkpath(other + QStringLiteral("/sub"));
    writeRaw(other + QStringLiteral("/keep.txt"), "mine");
    writeRaw(other + QStringLiteral("/sub/inner.txt"), "mine too");
    QDir().mkpath(documents);
    ASSERT_TRUE(QFile::link(other, folder));

    QString selected;
    requests->copyWorkRecords(state(), selected);
    EXPECT_EQ(readAll(other + QStringLiteral("/keep.txt")), QByteArray("mine"));
    EXPECT_EQ(readAll(other + QStringLiteral("/sub/inner.txt")), QByteArray("mine too"));
    EXPECT_FALSE(QFile::exists(other + QStringLiteral("/作業記録.txt")));
    // Both checks are needed: isDir follows links, so it would also be true of the old link.
    const QFileInfo replaced(folder);
    EXPECT_FALSE(replaced.isSymLink());
    EXPECT_TRUE(replaced.isDir());
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/作業記録.txt")));
    EXPECT_FALSE(QFileInfo::exists(xdg + QStringLiteral("/Trash/files/sub")));
}
#endif

// While K6_cmd_proc still has the last request (its request file is there and it holds its
// lock), both buttons refuse: nothing is written, emptied or started, and the operator is told
// why. A request file that no K6_cmd_proc holds any more (it was killed) is an orphan: it is
// removed, and the press goes ahead.
TEST_F(ExportButtons, ARequestWhileTheLastIsInHandIsRefusedAndSaidAnOrphanIsNot)
{
    QString selected;
    HistoryExportState s = state();
    requests->copyWorkRecords(s, selected);
    ASSERT_EQ(started.size(), 1);
    const QByteArray first = request();
    // Removed so that its absence after the refused presses, and its return after the accepted
    // one, show whether the export ran.
    QFile::remove(folder + QStringLiteral("/作業記録.txt"));

    // A different filter makes a new request differ from the first, so an overwritten request file
    // would be noticed.
    s.filterIndex = 2;
    s.filterText = QStringLiteral("顧客B");
    {
        platform::ProcessLock cmdProc; // the K6_cmd_proc at work on the first request
        ASSERT_TRUE(cmdProc.tryLock(platform::cmdProcLockPath(base)));
        requests->copyWorkRecords(s, selected);
        requests->print(s, selected);
        EXPECT_EQ(started.size(), 1);
        EXPECT_EQ(request(), first);
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/作業記録.txt")));
        EXPECT_EQ(notices, QStringList(2, QStringLiteral("前の処理が終わっていません。")));
    }

    notices.clear();
    // The first request file is deliberately left in place. With the lock gone at the end of the
    // block above, it counts as an orphan and is replaced by the new request.
    requests->copyWorkRecords(s, selected);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(started.size(), 2);
    EXPECT_EQ(request(), expected(kPeriod2, QStringLiteral("2\x03顧客B\x03")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/作業記録.txt")));
}

TEST(WorkRecordLines, CountColumnAndRunningTime)
{
    EXPECT_EQ(stationRecordLine(1, 1234567, 5), QStringLiteral("駒01　　 検査数 1,234,567 NG数 5"));
    EXPECT_EQ(
        stationRecordLine(12, 12, 1234), QStringLiteral("駒12　　 検査数 12        NG数 1,234"));
    // A count longer than the nine-character column is written in full and pushes NG数 to the
    // right.
    EXPECT_EQ(stationRecordLine(3, 1234567890, 0),
        QStringLiteral("駒03　　 検査数 1,234,567,890 NG数 0"));
    // Dates are numbers of the form yyyymmdd and times hhmmss, so leading zeros vanish: 1030 means
    // 00:10:30.
    struct Case {
        qint64 sd, st, ed, et;
        const char* text;
    };
    // Below an hour the line shows minutes and seconds; the longer cases show hours and minutes
    // and drop the seconds, so 2:05:59 gives 2時間05分. The same clock times across the end of
    // February give 26 hours in leap year 2016 and 2 hours in 2015.
    const Case cases[] = {
        { 20140301, 235000, 20140302, 1030, "稼働時間 20分30秒" },
        { 20140301, 100000, 20140301, 120559, "稼働時間 2時間05分" },
        { 20160228, 230000, 20160301, 10000, "稼働時間 26時間00分" },
        { 20150228, 230000, 20150301, 10000, "稼働時間 2時間00分" },
        { 20140301, 100000, 20140301, 100000, "稼働時間 00分00秒" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(runningTimeLine(c.sd, c.st, c.ed, c.et), QString::fromUtf8(c.text)) << c.text;
}

TEST(WorkRecordLines, MissingAndNegativeParts)
{
    Utf16FieldWriter w;
    for (const char* f : { "c", "o", "p", "w", "12,345", "0", "0", "0" })
        w.field(QString::fromUtf8(f));
    w.mark(kStartSection).mark(kFieldEnd);
    // A year or month of 0 and a time part of -1 leave blanks of the same width, while the day 5
    // is still printed as 05. Separators stay, so the layout does not shift.
    for (int v : { 0, 0, 5, -1, -1, -1 })
        w.field(v);
    w.mark(kEndSection).mark(kFieldEnd);
    for (int v : { 2014, 1, 1, -1, -1, 7 })
        w.field(v);
    // The text itself uses plain line feeds; the CR LF pairs appear in the written file.
    const QString text = runRecordText(parseTaskBytes(w.bytes()));
    EXPECT_TRUE(text.startsWith(QStringLiteral("年月日　     年  月05日\n\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("部数　　 12345\n\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("開始時刻   : :  \n\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("終了時刻   :  :07\n\n")));
    // A head alone (a run never ended): no lines at all.
    Utf16FieldWriter head;
    head.field(QStringLiteral("c"));
    EXPECT_TRUE(runRecordText(parseTaskBytes(head.bytes())).isEmpty());
}

} // namespace
} // namespace k6
