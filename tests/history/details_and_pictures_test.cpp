/*
 * Checks what the history shows and deletes of a finished run. A task file's bytes are parsed and
 * turned into detail lines; the run's dates and times then select picture files by station folder,
 * month folder and the time in the file name. The pictures found feed the strip view, which
 * decodes by scroll position. Deletion takes the same kind of range from the task file itself, so
 * those tests write the task file and the pictures first and then look at which files are left.
 */
#include "server/history/ng_pictures.h"
#include "server/history/ng_strip_view.h"
#include "server/history/run_deletion.h"
#include "server/history/run_details.h"

#include "history_fixture.h"

#include <QFile>

namespace k6 {
namespace {

using namespace k6::test;

TEST(RunDetails, EveryLineOfASampleRun)
{
    // Product and operator are not set here; the P and Op expected below come from the fixture.
    RunSpec r;
    r.customer = QStringLiteral("山田印刷");
    r.order = QStringLiteral("A-7");
    r.copies = QStringLiteral("1,500");
    r.start = at(2016, 7, 25, 9, 5, 7);
    r.end = at(2016, 7, 25, 11, 20, 0);
    r.stations = { { 3, 1234, 5 }, { 12, 1000, 0 } };
    const std::vector<DetailsLine> lines = detailsLines(parseTaskBytes(HistoryData::taskBytes(r)));
    // The first number is the row on the page, not the index: text lines take every second row,
    // station lines follow each other. The working time from 09:05:07 to 11:20:00 is 2:14:53, and
    // from one hour up the seconds are dropped, not rounded.
    const std::pair<int, const char*> expected[] = {
        { 0, "年月日　 2016年07月25日" },
        { 2, "顧客名　 山田印刷" },
        { 4, "受注番号 A-7" },
        { 6, "品名　　 P" },
        { 8, "担当者　 Op" },
        { 10, "部数　　 1,500" },
        { 12, "開始時刻 09:05:07" },
        { 14, "終了時刻 11:20:00" },
        { 16, "稼働時間 2時間14分" },
        { 18, "駒03" },
        { 19, "駒12" },
    };
    // Must stop the test on a mismatch, because the loop uses the same index for both arrays.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].line, expected[i].first) << i;
        EXPECT_EQ(lines[i].text, QString::fromUtf8(expected[i].second)) << i;
    }
    EXPECT_EQ(lines[9].station, 3);
    EXPECT_EQ(lines[9].inspected, QStringLiteral("検査数 1,234"));
    EXPECT_EQ(lines[9].ng, QStringLiteral("NG 5"));
    EXPECT_EQ(lines[9].listText, QStringLiteral("駒03　　 検査数 1,234 NG 5"));
    EXPECT_EQ(lines[10].listText, QStringLiteral("駒12　　 検査数 1,000 NG 0"));
    EXPECT_EQ(lines[0].station, 0);
    // The count is in rows, not entries: the last of the 11 lines stands on row 19, so 20 rows are
    // needed.
    EXPECT_EQ(detailsLineCount(lines), 20);
}

TEST(RunDetails, WorkingTimeInBothForms)
{
    // Below one hour the text has minutes and seconds, from exactly one hour on hours and minutes.
    // The last range crosses 29 February 2016: one hour on the 28th, 24 on the 29th and one on 1
    // March make 26.
    const std::pair<std::pair<QDateTime, QDateTime>, const char*> cases[] = {
        { { at(2016, 7, 25, 9, 0, 0), at(2016, 7, 25, 9, 59, 59) }, "稼働時間 59分59秒" },
        { { at(2016, 7, 25, 9, 0, 0), at(2016, 7, 25, 10, 0, 0) }, "稼働時間 1時間00分" },
        { { at(2015, 12, 31, 23, 50, 0), at(2016, 1, 1, 0, 10, 0) }, "稼働時間 20分00秒" },
        { { at(2016, 2, 28, 23, 0, 0), at(2016, 3, 1, 1, 0, 0) }, "稼働時間 26時間00分" },
    };
    for (const auto& [range, text] : cases) {
        RunSpec r;
        r.start = range.first;
        r.end = range.second;
        EXPECT_EQ(
            workingTimeText(parseTaskBytes(HistoryData::taskBytes(r))), QString::fromUtf8(text));
    }
}

TEST(RunDetails, MissingPartsLeaveBlanks)
{
    // U+0003 ends a field and U+0004 opens the start section. That section holds the year 2016, an
    // empty month, an empty day and the hour 9, then stops; there is no end section at all.
    const QString text = QStringLiteral("c\u0003o\u0003\u0004\u00032016\u0003\u0003\u0003"
                                        "9\u0003");
    const std::vector<DetailsLine> lines = detailsLines(parseTaskText(text));
    // A missing part keeps its width as two blanks, so the separators stay in place. The indexes
    // count entries, not page rows.
    EXPECT_EQ(lines[0].text, QStringLiteral("年月日　 2016年  月  日"));
    EXPECT_EQ(lines[6].text, QStringLiteral("開始時刻 09: :  "));
    EXPECT_EQ(lines[7].text, QStringLiteral("終了時刻   :  :  "));
}

class NgPicturesTest : public ::testing::Test {
protected:
    HistoryData data;
    // Dates are numbers of the form yyyymmdd and times hhmmss, so this run lasts from 10:00:00 to
    // 11:00:00.
    RunRange run { 20160725, 100000, 20160725, 110000 };
};

TEST_F(NgPicturesTest, FindsThePicturesOfTheRunsSecondsAndCodes)
{
    data.addPicture(5, 3, at(2016, 7, 25, 10, 0, 0, 0)); // the start second
    data.addPicture(5, -9, at(2016, 7, 25, 10, 30, 0)); // never shown
    data.addPicture(5, -8, at(2016, 7, 25, 10, 31, 0));
    data.addPicture(5, 1, at(2016, 7, 25, 11, 0, 0, 999)); // the end second
    data.addPicture(5, 1, at(2016, 7, 25, 11, 0, 1)); // one second later
    data.addPicture(5, 1, at(2016, 7, 25, 9, 59, 59)); // one second before
    data.addPicture(7, 2, at(2016, 7, 25, 10, 15, 0), 0); // the station's top folder
    // Not pictures: a folder of that name and a name of another shape.
    QDir().mkpath(data.image + QStringLiteral("/05/2016/07/error_05_1_2016_0725_103000_000.jpg"));
    writeRaw(data.image + QStringLiteral("/05/2016/07/error_05_x.jpg"), "x");

    // Station 0 means all stations: pictures of 05 and 07 come back in one list.
    const std::vector<NgPicture> all = findNgPictures(data.image, run, 0);
    QStringList names;
    for (const NgPicture& p : all)
        names << QFileInfo(p.path).fileName();
    // In time order across stations and folders, not in the order of the listings.
    EXPECT_EQ(names,
        QStringList({ "error_05_3_2016_0725_100000_000.jpg", "error_07_2_2016_0725_101500_000.jpg",
            "error_05_-8_2016_0725_103100_000.jpg", "error_05_1_2016_0725_110000_999.jpg" }));
    // A picture in the station's top folder has 0 here; one in a month folder has that folder's
    // year and month.
    EXPECT_EQ(all[1].yearMonth, 0);
    EXPECT_EQ(all[0].yearMonth, 201607);
    // The caption names the NG kind, as the picture sheets do.
    EXPECT_EQ(ngCaption(all[0]), QStringLiteral("駒05 2016.07.25 10:00:00 位置ずれ"));
    EXPECT_EQ(ngCaption(all[1]), QStringLiteral("駒07 2016.07.25 10:15:00 汚れ"));
    EXPECT_EQ(ngCaption(all[2]), QStringLiteral("駒05 2016.07.25 10:31:00 登録"));
    // The strip puts the kind on a line of its own.
    EXPECT_EQ(
        ngCaption(all[1], QLatin1Char('\n')), QStringLiteral("駒07 2016.07.25 10:15:00\n汚れ"));
    EXPECT_EQ(findNgPictures(data.image, run, 7).size(), 1u);
    // A range without a start date finds nothing, although the pictures above would lie before its
    // end.
    EXPECT_TRUE(findNgPictures(data.image, RunRange { 0, 0, 20160725, 0 }, 0).empty());
}

TEST_F(NgPicturesTest, ARunOverTheYearsEndSearchesBothMonths)
{
    // 1000 is 00:10:00, as a number loses its leading zeros.
    const RunRange night { 20151231, 235000, 20160101, 1000 };
    data.addPicture(2, 1, at(2015, 12, 31, 23, 55, 0)); // Image/02/2015/12
    // The month folder and the date in the name differ here. The name decides whether the picture
    // belongs to the run, the folder only where it is looked for.
    data.addPicture(2, 1, at(2016, 1, 1, 0, 5, 0), 201512); // filed under the run's start month
    data.addPicture(2, 1, at(2016, 1, 1, 0, 6, 0)); // Image/02/2016/01
    EXPECT_EQ(findNgPictures(data.image, night, 2).size(), 3u);
    // A damaged range over a million years visits only the folders that exist.
    EXPECT_EQ(findNgPictures(data.image, { 10101, 0, 9999991231LL, 0 }, 2).size(), 3u);
}

TEST_F(NgPicturesTest, TheStripDecodesOnlyThePicturesItShows)
{
    for (int i = 0; i < 20; ++i)
        data.addPicture(3, 1, at(2016, 7, 25, 10, 0, i));
    NgStripView strip(nullptr);
    // Pictures are 240 high, so a visible height of 480 holds exactly two of the twenty.
    strip.resize(320, 480);
    strip.setVisibleHeight(480);
    strip.setPictures(findNgPictures(data.image, run, 3));
    strip.DrawNgStrip();
    EXPECT_EQ(strip.decodedCount(), 2);
    // The scroll range covers all twenty pictures, decoded or not: 20 * 240 = 4800.
    EXPECT_EQ(strip.bar().total(), 20 * 240);
    EXPECT_EQ(strip.bar().step(), 48);
    // Picture 0 is grey with the red caption at its top left.
    EXPECT_EQ(QColor(strip.canvas().pixel(300, 200)).red(), QColor(Qt::gray).red());
    strip.scrollBy(-1); // one notch down: one step forward, a third picture comes in
    EXPECT_EQ(strip.offset(), 48);
    // The count adds up over drawings. At offset 48 the view covers rows 48 to 527, which touch
    // pictures 0, 1 and 2; these three decodes are added to the first two.
    EXPECT_EQ(strip.decodedCount(), 2 + 3);
}

TEST_F(NgPicturesTest, NoPictureGivesTheNoticeInTheBlackField)
{
    NgStripView strip(nullptr);
    strip.resize(320, 240);
    strip.clearBlack(true);
    // Counts bright pixels instead of comparing an image, so the check does not depend on the
    // exact shape of the font.
    int white = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            white += QColor(strip.canvas().pixel(x, y)).lightness() > 200;
    EXPECT_GT(white, 20);
}

TEST(RunDeletion, InsideTheRunRule)
{
    // Date and time must be compared as one moment. Noon on the 26th is inside although 120000 is
    // less than the start time 230000; a separate test of the times would reject it.
    struct Case {
        qint64 date, time;
        bool inside;
    };
    // A run from 23:00:00 on the 25th to 01:00:00 on the 27th.
    const Case cases[] = {
        { 20160725, 225959, false },
        { 20160725, 230000, true },
        { 20160726, 120000, true },
        { 20160727, 10000, true },
        { 20160727, 10001, false },
        { 20160728, 0, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pictureInsideRun(c.date, c.time, 20160725, 230000, 20160727, 10000), c.inside)
            << c.date << " " << c.time;
    // Within a single day both end seconds belong to the run, and the next second does not.
    EXPECT_TRUE(pictureInsideRun(20160725, 100000, 20160725, 100000, 20160725, 110000));
    EXPECT_TRUE(pictureInsideRun(20160725, 110000, 20160725, 100000, 20160725, 110000));
    EXPECT_FALSE(pictureInsideRun(20160725, 110001, 20160725, 100000, 20160725, 110000));
}

TEST(RunDeletion, RemovesTheRunsPicturesOfItsStationsAndItsFile)
{
    HistoryData data;
    RunSpec r;
    r.start = at(2016, 7, 31, 23, 0, 0);
    r.end = at(2016, 8, 1, 1, 0, 0);
    // Station 4 has no NG counted, yet its pictures go too: having a record in the file is what
    // counts.
    r.stations = { { 3, 10, 2 }, { 4, 10, 0 } };
    const QString task = data.addRun(r);
    const QString gone[] = {
        data.addPicture(3, 1, at(2016, 7, 31, 23, 0, 0)),
        data.addPicture(3, -9, at(2016, 7, 31, 23, 30, 0)), // every result code
        data.addPicture(4, 2, at(2016, 8, 1, 0, 59, 59), 201607), // after midnight
        data.addPicture(4, 2, at(2016, 8, 1, 1, 0, 0)), // August folder
    };
    // The last picture lies within the run's time, but deletion leaves the top folder alone,
    // unlike the search for pictures, which reads it.
    const QString kept[] = {
        data.addPicture(5, 1, at(2016, 7, 31, 23, 30, 0)), // no record in the file
        data.addPicture(3, 1, at(2016, 7, 31, 22, 59, 59)),
        data.addPicture(3, 1, at(2016, 8, 1, 1, 0, 1)),
        data.addPicture(3, 1, at(2016, 7, 31, 23, 30, 0), 0), // the station's top folder
    };
    const DeletionResult result = deleteRun(data.image, task);
    EXPECT_EQ(result.pictures, 4);
    EXPECT_TRUE(result.taskFile);
    for (const QString& p : gone)
        EXPECT_FALSE(QFile::exists(p)) << p.toStdString();
    for (const QString& p : kept)
        EXPECT_TRUE(QFile::exists(p)) << p.toStdString();
    EXPECT_FALSE(QFile::exists(task));
}

// A file that names far stations and years builds no path outside the month folders.
TEST(RunDeletion, HostileContentsStayInsideTheImageFolders)
{
    HistoryData data;
    const QString outside = data.root + QStringLiteral("/error_01_1_2016_0725_100000_000.jpg");
    writeRaw(outside, "keep");
    const QString task = data.task + QStringLiteral("/20160725_100000_A_1.txt");
    // The start date is year -5, month -9, the end date 99999/99/99, and the stations are -1, 200
    // and "..". Used unchecked in a path, the last would lead out of the station folder.
    const QString text = QStringLiteral("A\u0003\u0004\u0003-5\u0003-9\u00031\u0003\u0005\u0003"
                                        "99999\u000399\u000399\u0003\u0002\u0003-1\u00031\u0003"
                                        "\u0002\u0003200\u00031\u0003\u0002\u0003..\u00031\u0003");
    QByteArray bytes = kBom;
    // Writes each character as UTF-16 with the low byte first, to match the mark in front.
    for (QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    writeRaw(task, bytes);
    data.addPicture(1, 1, at(2016, 7, 25, 10, 0, 0), 0);
    // Out-of-range contents match no picture, but the task file itself is still removed.
    const DeletionResult result = deleteRun(data.image, task);
    EXPECT_EQ(result.pictures, 0);
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_FALSE(QFile::exists(task));
}

} // namespace
} // namespace k6
