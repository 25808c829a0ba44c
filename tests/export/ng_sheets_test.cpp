// NG picture sheets of one run: layout, order, registration column, names and file data.
#include "export/ng_sheet_composer.h"
#include "export/ng_sheets.h"
#include "export_fixture.h"

#include <QFile>

#include <algorithm>

namespace k6::cmdproc {
namespace {

using test::Moment;

constexpr Moment kStart { 2014, 3, 1, 12, 0, 0 };
constexpr Moment kEnd { 2014, 3, 1, 13, 0, 0 };

class NgSheets : public test::ExportFixture {
protected:
    QStringList make(const RunStationTable& table, int station = 0)
    {
        SilentJobHost host;
        NgSheetsJob job { imageRoot, workRecord,
            { kStart.date(), kStart.time(), kEnd.date(), kEnd.time() }, station };
        return makeNgSheets(table, job, host);
    }
    static RunStationTable table(std::initializer_list<test::StationCounts> stations)
    {
        RunStationTable t;
        for (const auto& s : stations) {
            t.used[s.station] = 1;
            t.inspected[s.station] = s.inspected;
            t.ng[s.station] = s.ng;
        }
        return t;
    }
    // The grey in the middle of the picture cell at column x and row top y.
    static int cellGrey(const QImage& sheet, int x, int y)
    {
        return qGray(sheet.pixel(x + 160, y + 20 + 120));
    }
    // Dark pixels in the caption strip above a cell: there is text.
    static int inkIn(const QImage& sheet, QRect r)
    {
        int ink = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                ink += qGray(sheet.pixel(x, y)) < 100;
        return ink;
    }
    QImage load(const QString& name)
    {
        const QByteArray bytes = test::readAll(workRecord + QLatin1Char('/') + name);
        // JPEG data under the .jpg name.
        EXPECT_TRUE(bytes.startsWith("\xFF\xD8\xFF")) << name.toStdString();
        QImage image = QImage::fromData(bytes, "JPG");
        EXPECT_EQ(image.size(), QSize(1060, 1420));
        return image;
    }
};

TEST_F(NgSheets, StationWithoutNgGivesOneSheetWithNgNashi)
{
    addPicture(7, 2014, 3, registrationName(7, -8, { 2014, 3, 1, 11, 0, 0 }), 30);
    // Outside the window: an NG picture before the start and one after the end.
    addPicture(7, 2014, 3, ngName(7, 1, { 2014, 3, 1, 11, 59, 59 }, 0), 200);
    addPicture(7, 2014, 3, ngName(7, 1, { 2014, 3, 1, 13, 0, 1 }, 0), 200);

    const QStringList written = make(table({ { 7, 100, 0 } }));
    ASSERT_EQ(written, QStringList { workRecord + QStringLiteral("/NG画像.jpg") });
    EXPECT_EQ(entriesOf(workRecord), QStringList { QStringLiteral("NG画像.jpg") });
    const QImage sheet = load(QStringLiteral("NG画像.jpg"));
    EXPECT_NEAR(cellGrey(sheet, 40, 20), 30, 8); // the registration picture
    EXPECT_GT(inkIn(sheet, { 380, 20, 80, 20 }), 20); // "NGなし"
    EXPECT_GT(inkIn(sheet, { 0, 40, 40, 20 }), 10); // "駒07"
    EXPECT_EQ(cellGrey(sheet, 380, 20), 255);
    EXPECT_EQ(cellGrey(sheet, 40, 300), 255);
}

TEST_F(NgSheets, SixteenPicturesFillTwoSheetsInTimeOrder)
{
    addPicture(5, 2014, 3, registrationName(5, -8, { 2014, 2, 28, 9, 0, 0 }), 250);
    addPicture(5, 2014, 3, registrationName(5, -9, { 2014, 3, 1, 10, 0, 0 }), 20);
    // Written in reverse order; each a grey of its own.
    for (int i = 15; i >= 0; --i)
        addPicture(5, 2014, 3, ngName(5, 1 + i % 3, { 2014, 3, 1, 12, 10, i }, 7), 40 + 12 * i);

    const QStringList written = make(table({ { 5, 500, 16 } }));
    EXPECT_EQ(entriesOf(workRecord),
        QStringList({ QStringLiteral("NG画像(01).jpg"), QStringLiteral("NG画像(02).jpg") }));
    ASSERT_EQ(written.size(), 2);

    const QImage first = load(QStringLiteral("NG画像(01).jpg"));
    // The latest registration before the start (10:00 on the 1st, not the 28th).
    EXPECT_NEAR(cellGrey(first, 40, 20), 20, 8);
    std::vector<QPoint> cells { { 380, 20 }, { 720, 20 } };
    for (int y : { 300, 580, 860, 1140 })
        for (int x : { 40, 380, 720 })
            cells.push_back({ x, y });
    ASSERT_EQ(cells.size(), 14u);
    for (int i = 0; i < 14; ++i)
        EXPECT_NEAR(cellGrey(first, cells[i].x(), cells[i].y()), 40 + 12 * i, 8) << i;
    EXPECT_GT(inkIn(first, { 380, 20, 160, 20 }), 20); // caption "12:10:00 判定レベル未満"

    const QImage second = load(QStringLiteral("NG画像(02).jpg"));
    EXPECT_NEAR(cellGrey(second, 40, 20), 40 + 12 * 14, 8);
    EXPECT_NEAR(cellGrey(second, 380, 20), 40 + 12 * 15, 8);
    EXPECT_EQ(cellGrey(second, 720, 20), 255);
    EXPECT_GT(inkIn(second, { 0, 40, 40, 20 }), 10); // the station's label on the new sheet
}

TEST_F(NgSheets, LeadingMinus8PictureGoesToTheRegistrationColumn)
{
    addPicture(3, 2014, 3, registrationName(3, -8, { 2014, 3, 1, 12, 0, 0 }), 60);
    addPicture(3, 2014, 3, ngName(3, 2, { 2014, 3, 1, 12, 30, 0 }, 1), 180);
    // A second station without any reference, with a picture bigger than its cell.
    addPicture(4, 2014, 3, ngName(4, -1, { 2014, 3, 1, 12, 31, 0 }, 1), 100, QSize(400, 300));

    make(table({ { 3, 10, 1 }, { 4, 10, 1 } }));
    const QImage sheet = load(QStringLiteral("NG画像.jpg"));
    EXPECT_NEAR(cellGrey(sheet, 40, 20), 60, 8);
    EXPECT_NEAR(cellGrey(sheet, 380, 20), 180, 8);
    EXPECT_EQ(cellGrey(sheet, 720, 20), 255); // the -8 picture is not shown a second time
    // Station 4 on the next row: "登録画像 不明", its picture cut to 320 × 240.
    EXPECT_EQ(cellGrey(sheet, 40, 300), 255);
    EXPECT_GT(inkIn(sheet, { 40, 300, 100, 20 }), 20);
    EXPECT_NEAR(cellGrey(sheet, 380, 300), 100, 8);
    EXPECT_EQ(qGray(sheet.pixel(380 + 325, 300 + 20 + 100)), 255);
    EXPECT_EQ(qGray(sheet.pixel(380 + 100, 300 + 20 + 245)), 255);
}

TEST_F(NgSheets, OnlyUsedStationsThatInspectedAndTheChosenOne)
{
    addPicture(1, 2014, 3, ngName(1, 1, { 2014, 3, 1, 12, 5, 0 }, 0), 90);
    addPicture(2, 2014, 3, ngName(2, 1, { 2014, 3, 1, 12, 5, 0 }, 0), 90);
    // Station 2 inspected nothing: no row of its own.
    make(table({ { 1, 5, 1 }, { 2, 0, 0 } }));
    QImage sheet = load(QStringLiteral("NG画像.jpg"));
    EXPECT_NEAR(cellGrey(sheet, 380, 20), 90, 8);
    EXPECT_EQ(inkIn(sheet, { 0, 300, 1060, 280 }), 0);

    // Nothing to draw at all: no sheet.
    QFile::remove(workRecord + QStringLiteral("/NG画像.jpg"));
    EXPECT_TRUE(make(table({ { 2, 0, 0 } })).isEmpty());
    EXPECT_TRUE(make(table({ { 1, 5, 1 } }), 2).isEmpty());
    EXPECT_TRUE(entriesOf(workRecord).isEmpty());
}

TEST_F(NgSheets, UnreadablePicturesAndForeignNamesLeaveNoGap)
{
    const QString folder = monthFolder(6, 2014, 3);
    QDir().mkpath(folder);
    test::writeRaw(
        folder + QLatin1Char('/') + ngName(6, 1, { 2014, 3, 1, 12, 1, 0 }, 0), "not a picture");
    test::writeRaw(folder + QStringLiteral("/error_06_1_x.jpg"), "junk");
    test::writeRaw(folder + QStringLiteral("/notes.jpg"), "junk");
    QDir().mkpath(folder + QStringLiteral("/error_06_1_2014_0301_120200_000.jpg"));
    addPicture(6, 2014, 3, ngName(6, 3, { 2014, 3, 1, 12, 3, 0 }, 0), 150);
    make(table({ { 6, 5, 2 } }));
    const QImage sheet = load(QStringLiteral("NG画像.jpg"));
    EXPECT_NEAR(cellGrey(sheet, 380, 20), 150, 8);
    EXPECT_EQ(cellGrey(sheet, 720, 20), 255);
}

TEST(NgSheetCaptions, ByKind)
{
    const std::pair<int, const char*> cases[] = { { 1, "判定レベル未満" }, { 2, "汚れ" },
        { 3, "位置ずれ" }, { -1, "タイムアウト" }, { -2, "未登録" }, { -7, "登録枠移動" },
        { -8, "登録" }, { -9, "登録" }, { 0, "" }, { 4, "" }, { -3, "" }, { -10, "" } };
    for (auto [kind, caption] : cases)
        EXPECT_EQ(NgSheetComposer::captionForKind(kind), QString::fromUtf8(caption)) << kind;
}

} // namespace
} // namespace k6::cmdproc
