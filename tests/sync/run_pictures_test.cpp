// Which pictures belong to a run, asked twice of one line: of its files by core's rule (the
// history page's and the export's) and of the plant database by k6.run_ng_pictures after
// k6_sync sent everything. Both must give the same pictures in the same (time) order.
#include "sync_fixture.h"

#include "common/core/run_pictures.h"

#include <QFileInfo>

namespace k6::test {
namespace {

class RunPicturesTest : public SyncTest { };

TEST_F(RunPicturesTest, TheFilesAndThePlantDatabaseGiveTheSamePicturesInTimeOrder)
{
    PlantLine& l = line(QStringLiteral("L01"));
    RunSpec run;
    run.start = at(2026, 3, 31, 23, 40, 0);
    run.end = at(2026, 4, 1, 0, 20, 30);
    run.stations = { { 2, 100, 6 }, { 7, 100, 5 } };
    run.firstRun = true;
    l.writeRun(run);
    // Station 7's pictures come before station 2's in time, and the two interleave: an order
    // by station would differ from the time order.
    const struct {
        int station;
        PictureKind kind;
        int code;
        QDateTime taken;
    } pictures[] = {
        { 2, PictureKind::Ng, 1, at(2026, 3, 31, 23, 39, 59, 999) }, // a second too early
        { 2, PictureKind::Ng, 1, at(2026, 3, 31, 23, 40, 0, 0) }, // the start second
        { 7, PictureKind::Ng, 2, at(2026, 3, 31, 23, 40, 0, 500) },
        { 7, PictureKind::Ng, -9, at(2026, 3, 31, 23, 45, 0, 0) }, // below -8
        { 7, PictureKind::Ng, -8, at(2026, 3, 31, 23, 46, 0, 0) }, // the lowest that belongs
        { 2, PictureKind::Ng, 0, at(2026, 3, 31, 23, 47, 0, 10) },
        { 7, PictureKind::Ng, -7, at(2026, 3, 31, 23, 50, 0, 1) },
        { 2, PictureKind::Ng, 3, at(2026, 4, 1, 0, 1, 0, 2) }, // after midnight
        { 7, PictureKind::Ng, -1, at(2026, 4, 1, 0, 1, 0, 2) }, // the same moment
        { 2, PictureKind::Registration, -8, at(2026, 4, 1, 0, 2, 0, 0) }, // no NG picture
        { 7, PictureKind::Ng, -2, at(2026, 4, 1, 0, 20, 30, 999) }, // the end second
        { 2, PictureKind::Ng, 1, at(2026, 4, 1, 0, 20, 31, 0) }, // a second too late
    };
    for (const auto& p : pictures)
        ASSERT_FALSE(l.writePicture(p.station, p.kind, p.code, p.taken, run.start).isEmpty());
    ASSERT_EQ(syncOnce(QStringLiteral("L01")).code, 0);

    const RunRange range { 20260331, 234000, 20260401, 2030 };
    QStringList fromFiles;
    for (const NgPicture& p : findNgPictures(l.imageRoot(), range, 0))
        fromFiles << QFileInfo(p.path).fileName();
    QStringList fromDatabase;
    for (const auto& row :
        rows(QStringLiteral("SELECT file_name FROM k6.run_ng_pictures((SELECT run_id FROM"
                            " k6.run_summary WHERE line = 'L01'))")))
        fromDatabase << QString::fromUtf8(row[0]);

    EXPECT_EQ(fromFiles.size(), 8) << fromFiles.join(u' ').toStdString();
    EXPECT_EQ(fromDatabase, fromFiles);
    // The set, spelled out: the codes -8 and above from the start second to the end second.
    const QStringList expected = {
        QStringLiteral("error_02_1_2026_0331_234000_000.jpg"),
        QStringLiteral("error_07_2_2026_0331_234000_500.jpg"),
        QStringLiteral("error_07_-8_2026_0331_234600_000.jpg"),
        QStringLiteral("error_02_0_2026_0331_234700_010.jpg"),
        QStringLiteral("error_07_-7_2026_0331_235000_001.jpg"),
        QStringLiteral("error_02_3_2026_0401_000100_002.jpg"),
        QStringLiteral("error_07_-1_2026_0401_000100_002.jpg"),
        QStringLiteral("error_07_-2_2026_0401_002030_999.jpg"),
    };
    EXPECT_EQ(fromFiles, expected);
}

} // namespace
} // namespace k6::test
