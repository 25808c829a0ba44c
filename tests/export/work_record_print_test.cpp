// The printed work record: where each line, caption and picture lands, page by page.
#include "common/core/utf16_fields.h"
#include "export/print_job.h"
#include "export/work_record_print.h"
#include "recording_canvas.h"
#include "support/file_helpers.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using k6::test::DrawnItem;
using k6::test::RecordingCanvas;
using k6::test::t;

struct Station {
    int number, inspected, ng;
};

// A finished task file as the server writes it: head, start, end, station records.
QByteArray taskFile(const std::vector<Station>& stations, const char* copies = "5000")
{
    k6::Utf16FieldWriter w;
    for (const char* f : { "オルベル印刷", "A-1234", "総合カタログ", "佐藤" })
        w.field(t(f));
    w.field(t(copies));
    for (int v : { 2014, 3, 1, 2014, 2, 28, 8, 0, 0 })
        w.field(v);
    w.mark(k6::kStartSection).mark(k6::kFieldEnd);
    for (int v : { 2014, 3, 1, 9, 5, 7 })
        w.field(v);
    w.mark(k6::kEndSection).mark(k6::kFieldEnd);
    for (int v : { 2014, 3, 1, 11, 10, 0 })
        w.field(v);
    for (const Station& s : stations) {
        w.mark(k6::kStationRecordStart).mark(k6::kFieldEnd);
        w.field(s.number).field(s.inspected).field(s.ng);
    }
    return w.bytes();
}

const k6::WorkRecordMetrics k600 = k6::workRecordMetrics(600, 600);

struct Expected {
    int page, x, y;
    const char* text;
};

void expectTexts(const RecordingCanvas& c, const std::vector<Expected>& expected)
{
    const auto texts = c.texts();
    ASSERT_EQ(texts.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(texts[i].text, t(expected[i].text)) << i;
        EXPECT_EQ(texts[i].page, expected[i].page) << i;
        EXPECT_EQ(texts[i].x, expected[i].x) << expected[i].text;
        EXPECT_EQ(texts[i].y, expected[i].y) << expected[i].text;
    }
}

TEST(WorkRecordText, HeadTimesAndStationLinesInBothForms)
{
    RecordingCanvas c;
    const k6::PrintedRun run = k6::printWorkRecordText(
        c, k600, k6::parseTaskBytes(taskFile({ { 1, 1234567, 12 }, { 2, 999999, 3 } })));
    EXPECT_EQ(c.fontHeight, 112);
    // a = 1.5U = 187; the NG count of the two-part line at L + U/2 + 12U = 1798.
    expectTexts(c,
        {
            { 0, 236, 236, "検査日　 2014年03月01日" },
            { 0, 236, 423, "顧客名　 オルベル印刷" },
            { 0, 236, 610, "受注番号 A-1234" },
            { 0, 236, 797, "品名　　 総合カタログ" },
            { 0, 236, 984, "担当者　 佐藤" },
            { 0, 236, 1171, "部数　　 5,000" },
            { 0, 236, 1358, "開始時刻 09:05:07" },
            { 0, 236, 1545, "終了時刻 11:10:00" },
            { 0, 236, 1732, "稼働時間 2時間04分" },
            { 0, 236, 2107, "駒01　　 検査数 1,234,567 NG数 12" },
            { 0, 236, 2357, "駒02     検査数 999,999" },
            { 0, 1798, 2357, "NG数 3" },
        });
    EXPECT_EQ(run.window.startDate, 20140301);
    EXPECT_EQ(run.window.startTime, 90507);
    EXPECT_EQ(run.window.endDate, 20140301);
    EXPECT_EQ(run.window.endTime, 111000);
    EXPECT_EQ(run.table.used[1], 1);
    EXPECT_EQ(run.table.inspected[1], 1234567);
    EXPECT_EQ(run.table.ng[2], 3);
    EXPECT_EQ(run.y, 2607);
}

TEST(WorkRecordText, CopiesUpTo999AsWrittenAndStationsOutsideTheTableStillPrinted)
{
    RecordingCanvas c;
    const k6::PrintedRun run
        = k6::printWorkRecordText(c, k600, k6::parseTaskBytes(taskFile({ { 120, 5, 1 } }, "999")));
    ASSERT_NE(c.find(t("部数　　 999")), nullptr);
    ASSERT_NE(c.find(t("駒120     検査数 5")), nullptr);
    for (int s = 0; s < 128; ++s)
        EXPECT_EQ(run.table.used[s], 0) << s;
}

TEST(WorkRecordText, AStationLineBelowTheLimitStartsANewPage)
{
    std::vector<Station> stations;
    for (int s = 1; s <= 30; ++s)
        stations.push_back({ s, 100, 1 });
    RecordingCanvas c;
    const k6::PrintedRun run
        = k6::printWorkRecordText(c, k600, k6::parseTaskBytes(taskFile(stations)));
    // 2U apart from y 2107; after station 19 y = 6857 > B = 6654.
    const DrawnItem* s19 = c.find(t("駒19     検査数 100"));
    const DrawnItem* s20 = c.find(t("駒20     検査数 100"));
    ASSERT_TRUE(s19 && s20);
    EXPECT_EQ(s19->page, 0);
    EXPECT_EQ(s19->y, 2107 + 18 * 250);
    EXPECT_EQ(s20->page, 1);
    EXPECT_EQ(s20->y, 236);
    EXPECT_EQ(run.y, 236 + 11 * 250);
}

TEST(WorkRecordText, AnyBytesPrintWhatTheyHoldWithoutFailing)
{
    const QByteArray cases[] = {
        {},
        QByteArray("\xFF\xFE", 2),
        QByteArray("\xFF\xFE\x04\x00\x03\x00", 6), // a start section of one empty field
        QByteArray(5000, '\x03'),
        QByteArray(4097, '\xFF'),
        k6::test::le(u"\x0002\x0003"
                     u"7\x0003"
                     u"99999999999\x0003"
                     u"-5\x0003"),
    };
    for (const QByteArray& bytes : cases) {
        RecordingCanvas c;
        const k6::PrintedRun run = k6::printWorkRecordText(c, k600, k6::parseTaskBytes(bytes));
        EXPECT_LE(c.page, 1);
        EXPECT_EQ(run.window.startDate, 0);
    }
    RecordingCanvas c;
    k6::printWorkRecordText(c, k600,
        k6::parseTaskBytes(k6::test::kBom
            + k6::test::le(u"\x0002\x0003"
                           u"7\x0003"
                           u"99999999999\x0003"
                           u"-5\x0003")));
    // The count beyond the int range is held at its end, as the C library reads it.
    EXPECT_NE(c.find(t("駒07　　 検査数 2,147,483,647 NG数 -5")), nullptr);
}

TEST(WorkRecordText, TimeAndRunningTimeForms)
{
    EXPECT_EQ(k6::clockText(9, 5, 7, false), QStringLiteral("09:05:07"));
    EXPECT_EQ(k6::clockText(-1, -1, -1, false), QStringLiteral("  : :  "));
    EXPECT_EQ(k6::clockText(-1, -1, -1, true), QStringLiteral("  :  :  "));
    EXPECT_EQ(k6::runningTimeText(20 * 60 + 30), t("稼働時間 20分30秒"));
    EXPECT_EQ(k6::runningTimeText(2 * 3600 + 5 * 60 + 59), t("稼働時間 2時間05分"));
    // An end before the start wraps as the unsigned arithmetic did.
    EXPECT_EQ(k6::runningTimeText(quint32(-10)), t("稼働時間 1193046時間28分"));
}

// Picture files of a station in a folder: loadable JPEGs and one that is not a picture.
class WorkRecordPictures : public ::testing::Test {
protected:
    QString picture(const QString& name, bool loadable = true)
    {
        const QString path = dir.filePath(name);
        if (loadable) {
            QImage img(320, 240, QImage::Format_Grayscale8);
            img.fill(128);
            EXPECT_TRUE(img.save(path, "JPG"));
        } else {
            EXPECT_TRUE(k6::test::writeRaw(path, "not a picture"));
        }
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(WorkRecordPictures, ThreeColumnsRegistrationFirstPagesBrokenBeforeARowThatDoesNotFit)
{
    k6::PrintedRun run;
    run.table.inspected[1] = 50;
    run.table.inspected[3] = 7; // no reference, no pictures
    run.y = 2607;
    const QString ref = picture(QStringLiteral("touroku.jpg"));
    std::map<int, k6::PrintStation> byStation;
    byStation[1].reference = QImage(ref);
    for (int i = 0; i < 4; ++i)
        byStation[1].pictures.push_back(
            { 10, 20, i, t("汚れ"), picture(QStringLiteral("e%1.jpg").arg(i), i != 2) });
    // Not in the run's counts, but with a picture in its window.
    byStation[2].pictures.push_back({ 11, 0, 0, t("位置ずれ"), picture(QStringLiteral("f.jpg")) });
    int asked = 0;
    RecordingCanvas c;
    k6::printWorkRecordPictures(c, k600, run, [&](int s, const k6::PrintedRun& r) {
        ++asked;
        EXPECT_EQ(&r, &run);
        return byStation.count(s) ? byStation[s] : k6::PrintStation {};
    });
    EXPECT_EQ(asked, 99);

    // k = 4: pictures 1280 x 960; columns at L, L + 1496, L + 2992; 1.5U 187, 2.5U 312,
    // a row 960 + 437.
    const QSize size(1280, 960);
    struct Item {
        int page, x, y;
        const char* text; // null: a picture
    };
    const std::vector<Item> expected = {
        { 0, 236, 2732, "駒01" },
        { 0, 236, 2919, "登録" },
        { 0, 236, 3044, nullptr },
        { 0, 1732, 2919, "10:20:00 汚れ" },
        { 0, 1732, 3044, nullptr },
        { 0, 3228, 2919, "10:20:01 汚れ" },
        { 0, 3228, 3044, nullptr },
        // e2 does not load: its place is taken by e3 in the next row.
        { 0, 236, 4316, "10:20:03 汚れ" },
        { 0, 236, 4441, nullptr },
        // Station 2: y 5526 + U; 5651 + 2.5U + 960 > B, so a new page.
        { 1, 236, 236, "駒02" },
        { 1, 236, 423, "11:00:00 位置ずれ" },
        { 1, 236, 548, nullptr },
        { 1, 236, 236 + 1397 + 125, "駒03" },
        { 1, 236, 236 + 1397 + 125 + 187, "登録画像 不明" },
    };
    ASSERT_EQ(c.items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const DrawnItem& d = c.items[i];
        EXPECT_EQ(d.page, expected[i].page) << i;
        EXPECT_EQ(d.x, expected[i].x) << i;
        EXPECT_EQ(d.y, expected[i].y) << i;
        if (expected[i].text) {
            EXPECT_EQ(d.text, t(expected[i].text)) << i;
        } else {
            EXPECT_TRUE(d.isPicture()) << i;
            EXPECT_EQ(d.picture.size(), size) << i;
        }
    }
}

TEST(PictureField, APictureStandsAtItsOwnSizeInA320By240Field)
{
    QImage big(400, 300, QImage::Format_RGB32);
    big.fill(Qt::black);
    QImage small(100, 50, QImage::Format_RGB32);
    small.fill(Qt::black);
    const QImage a = k6::pictureField(big);
    const QImage b = k6::pictureField(small);
    EXPECT_EQ(a.size(), QSize(320, 240));
    EXPECT_EQ(a.pixelColor(319, 239), QColor(Qt::black)); // cut, not scaled
    EXPECT_EQ(b.pixelColor(99, 49), QColor(Qt::black));
    EXPECT_EQ(b.pixelColor(100, 49), QColor(Qt::white));
    EXPECT_EQ(b.pixelColor(99, 50), QColor(Qt::white));
}

// The PDF's pages, counted from its page objects.
int pdfPages(const QByteArray& pdf)
{
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    return int(QString::fromLatin1(pdf).count(page));
}

TEST(WorkRecordJob, PrintsToPdfAndPrintsNothingWithoutATaskFile)
{
    QTemporaryDir dir;
    const QString task = dir.filePath(QStringLiteral("task.txt"));
    std::vector<Station> stations;
    for (int s = 1; s <= 30; ++s)
        stations.push_back({ s, 1000, 2 });
    ASSERT_TRUE(k6::test::writeRaw(task, taskFile(stations)));
    const QString pdf = dir.filePath(QStringLiteral("record.pdf"));
    ASSERT_TRUE(k6::printWorkRecordJob(task, { pdf, 300 }, {}, nullptr));
    const QByteArray bytes = k6::test::readAll(pdf);
    ASSERT_TRUE(bytes.startsWith("%PDF"));
    // The PDF has the pages the drawing asked for (the text part takes two at 300 dpi, each
    // station's unknown registration picture a row after it).
    RecordingCanvas c;
    k6::printWorkRecord(
        c, k6::workRecordMetrics(300, 300), k6::parseTaskBytes(taskFile(stations)), {});
    EXPECT_GE(c.page, 2);
    EXPECT_EQ(pdfPages(bytes), c.page + 1);

    const QString none = dir.filePath(QStringLiteral("none.pdf"));
    EXPECT_FALSE(k6::printWorkRecordJob(
        dir.filePath(QStringLiteral("missing.txt")), { none, 300 }, {}, nullptr));
    EXPECT_FALSE(QFile::exists(none));
    // A printer that cannot start (no folder for the file) ends the job quietly.
    EXPECT_FALSE(k6::printWorkRecordJob(
        task, { dir.filePath(QStringLiteral("no/such/x.pdf")), 300 }, {}, nullptr));
}

} // namespace
