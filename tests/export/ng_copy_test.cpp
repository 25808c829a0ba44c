// The NG picture copy per station (operation-record export), as both programs run it.
#include "common/core/ng_picture_copy.h"
#include "export_fixture.h"

namespace k6 {
namespace {

class NgCopy : public test::ExportFixture {
protected:
    int copy(int station, bool kindTest = true, qint64 from = 20140301, qint64 to = 20140331)
    {
        SilentJobHost host;
        return copyNgPictures(
            { imageRoot, workRecord, from, 0, to, 235959, station, kindTest }, host);
    }
};

TEST_F(NgCopy, AllStationsFromTheMonthBeforeWithSixDigitTimes)
{
    addRaw(3, 2014, 3, QStringLiteral("error_03_1_2014_0301_090507_012.jpg"));
    // Filed under February (a run that started there), taken within the period.
    addRaw(3, 2014, 2, QStringLiteral("error_03_2_2014_0301_000500_001.jpg"));
    // February's own pictures are outside the period.
    addRaw(3, 2014, 2, QStringLiteral("error_03_2_2014_0228_235959_001.jpg"));
    addRaw(3, 0, 0, QStringLiteral("error_03_-1_2014_0331_235959_999.jpg"));
    addRaw(3, 2014, 3, QStringLiteral("error_03_0_2014_0302_100000_000.jpg"));
    addRaw(3, 2014, 3, QStringLiteral("error_03_-9_2014_0302_100000_001.jpg"));
    addRaw(3, 2014, 3, QStringLiteral("touroku_03_-8_2014_0302_100000.jpg"));
    addRaw(3, 2014, 4, QStringLiteral("error_03_1_2014_0401_000000_000.jpg"));
    addRaw(8, 2014, 3, QStringLiteral("error_08_1_2014_0315_101010_010.jpg"));

    EXPECT_EQ(copy(0), 4);
    EXPECT_EQ(
        entriesOf(workRecord), QStringList({ QStringLiteral("駒03"), QStringLiteral("駒08") }));
    EXPECT_EQ(entriesOf(workRecord + QStringLiteral("/駒03")),
        QStringList({ QStringLiteral("2014_0301_000500_001.jpg"),
            QStringLiteral("2014_0301_090507_012.jpg"),
            QStringLiteral("2014_0331_235959_999.jpg") }));
    EXPECT_EQ(test::readAll(workRecord + QStringLiteral("/駒03/2014_0301_090507_012.jpg")),
        QByteArray("error_03_1_2014_0301_090507_012.jpg"));
}

TEST_F(NgCopy, AStationWhoseFolderExistsGetsNothingMore)
{
    addRaw(3, 2014, 3, QStringLiteral("error_03_1_2014_0301_090507_012.jpg"));
    addRaw(4, 2014, 3, QStringLiteral("error_04_0_2014_0301_090507_012.jpg"));
    addRaw(4, 2014, 3, QStringLiteral("error_04_1_2014_0301_090508_012.jpg"));
    // The server's own copy first: every kind.
    EXPECT_EQ(copy(0, false), 3);
    EXPECT_EQ(entriesOf(workRecord + QStringLiteral("/駒04")).size(), 2);
    addRaw(3, 2014, 3, QStringLiteral("error_03_1_2014_0302_000000_000.jpg"));
    // Then the export program's: both stations were done.
    EXPECT_EQ(copy(0), 0);
    EXPECT_EQ(entriesOf(workRecord + QStringLiteral("/駒03")).size(), 1);
}

TEST_F(NgCopy, OneStationIntoItsSubFolder)
{
    addRaw(12, 2014, 1, QStringLiteral("error_12_1_2014_0131_120000_000.jpg"));
    addRaw(12, 2014, 2, QStringLiteral("error_12_1_2014_0201_120000_000.jpg"));
    addRaw(13, 2014, 2, QStringLiteral("error_13_1_2014_0201_120000_000.jpg"));
    // A January period looks into December of the year before.
    addRaw(12, 2013, 12, QStringLiteral("error_12_1_2014_0101_000001_000.jpg"));
    EXPECT_EQ(copy(12, true, 20140101, 20140228), 3);
    EXPECT_EQ(entriesOf(workRecord), QStringList { QStringLiteral("駒12") });
    EXPECT_EQ(entriesOf(workRecord + QStringLiteral("/駒12")).size(), 3);
    // Its folder exists now: the job ends without copying.
    EXPECT_EQ(copy(12, true, 20140101, 20140228), 0);
    EXPECT_EQ(copy(12, true, 0, 20140228), 0);
}

} // namespace
} // namespace k6
