// The history page against what a careless or hostile hand leaves in our folders: FIFOs named
// like task files and NG pictures are skipped without waiting, and deletion never reaches
// through a linked month folder.
#include "server/history/ng_pictures.h"
#include "server/history/ng_strip_view.h"
#include "server/history/run_deletion.h"
#include "server/history/run_list.h"

#include "fifo_watchdog.h"
#include "history_fixture.h"

#include <QFile>

namespace k6 {
namespace {

using namespace k6::test;

// FIFOs and symbolic links are made the POSIX way; a Windows program can make neither.
#ifndef _WIN32

// The list of every customer's runs of 2016-07-25, as 履歴 builds it.
void listTheDay(RunList& list)
{
    list.rebuildCustomers(20160725, 20160725);
    list.selectCustomer(-1);
    list.build(20160725, 20160725);
}

TEST(HostileHistory, AFifoNamedLikeATaskFileIsSkipped)
{
    HistoryData data;
    RunSpec r;
    r.start = at(2016, 7, 25, 10, 0, 0);
    r.end = at(2016, 7, 25, 11, 0, 0);
    r.stations = { { 1, 10, 1 } };
    data.addRun(r);
    const QString fifo = data.task + QStringLiteral("/2016/07/20160725_120000_A_O2.txt");
    ASSERT_TRUE(makeFifo(fifo));

    FifoWatchdog dog({ fifo }, 5000);
    RunList list(data.task, data.customers);
    listTheDay(list);
    EXPECT_FALSE(dog.release()) << "the history waited on the FIFO";
    EXPECT_EQ(list.rowCount(), 1);
}

// Entering 履歴 reads the name each customer file stores; a FIFO among them held K6_Server
// for good (during a run too, when no sheet was counted any more).
TEST(HostileHistory, AFifoNamedLikeACustomerFileIsReadAsNoName)
{
    HistoryData data;
    RunSpec a;
    a.customer = QStringLiteral("A");
    a.start = at(2016, 7, 25, 10, 0, 0);
    a.end = at(2016, 7, 25, 11, 0, 0);
    a.stations = { { 1, 10, 1 } };
    data.addRun(a);
    RunSpec x = a;
    x.customer = QStringLiteral("X");
    x.order = QStringLiteral("O2");
    x.start = at(2016, 7, 25, 12, 0, 0);
    x.end = at(2016, 7, 25, 13, 0, 0);
    data.addRun(x);
    const QString fifo = data.customers + QStringLiteral("/X.txt");
    ASSERT_TRUE(QFile::remove(fifo));
    ASSERT_TRUE(makeFifo(fifo));

    FifoWatchdog dog({ fifo }, 5000);
    RunList list(data.task, data.customers);
    listTheDay(list);
    EXPECT_FALSE(dog.release()) << "the history waited on the FIFO customer file";
    // Without a stored name, the customer's runs are found by the name in the file's name.
    EXPECT_EQ(list.customers(), (QStringList { QStringLiteral("A"), QStringLiteral("X") }));
    EXPECT_EQ(list.rowCount(), 2);
}

TEST(HostileHistory, AFifoNamedLikeAnNgPictureIsSkipped)
{
    HistoryData data;
    const QString real = data.addPicture(3, 1, at(2016, 7, 25, 10, 0, 1));
    const QString fifo
        = QFileInfo(real).path() + QStringLiteral("/error_03_1_2016_0725_100000_000.jpg");
    ASSERT_TRUE(makeFifo(fifo));

    FifoWatchdog dog({ fifo }, 5000);
    NgStripView strip(nullptr);
    strip.resize(320, 480);
    strip.setVisibleHeight(480);
    strip.setPictures(findNgPictures(data.image, { 20160725, 0, 20160725, 235959 }, 0));
    strip.DrawNgStrip();
    EXPECT_FALSE(dog.release()) << "the picture strip waited on the FIFO";
    EXPECT_EQ(strip.pictures().size(), 2u);
    // The real picture (grey) is drawn in the second band.
    EXPECT_EQ(QColor(strip.canvas().pixel(300, 240 + 200)).red(), QColor(Qt::gray).red());
}

TEST(HostileHistory, DeletionNeverReachesThroughALinkedMonthFolder)
{
    HistoryData data;
    RunSpec r;
    r.start = at(2016, 7, 25, 10, 0, 0);
    r.end = at(2016, 7, 25, 11, 0, 0);
    r.stations = { { 1, 10, 1 }, { 2, 10, 1 } };
    const QString task = data.addRun(r);
    // Station 1's month folder is a link to a folder of someone else's, with files that look
    // like pictures of the run.
    const QString elsewhere = data.root + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    QStringList theirs;
    for (int i = 0; i < 3; ++i) {
        theirs << elsewhere + QString::asprintf("/error_01_1_2016_0725_1030%02d_000.jpg", i);
        ASSERT_TRUE(writeRaw(theirs.last(), "theirs"));
    }
    QDir().mkpath(data.image + QStringLiteral("/01/2016"));
    ASSERT_TRUE(QFile::link(elsewhere, data.image + QStringLiteral("/01/2016/07")));
    // Station 2's folder is real, but one "picture" in it is a link to a file outside.
    const QString ours = data.addPicture(2, 1, at(2016, 7, 25, 10, 30, 0));
    const QString outsideFile = data.root + QStringLiteral("/outside.jpg");
    ASSERT_TRUE(writeRaw(outsideFile, "theirs"));
    ASSERT_TRUE(QFile::link(outsideFile,
        QFileInfo(ours).path() + QStringLiteral("/error_02_1_2016_0725_103001_000.jpg")));

    const DeletionResult result = deleteRun(data.image, task);
    EXPECT_EQ(result.pictures, 1);
    EXPECT_FALSE(QFile::exists(ours));
    for (const QString& p : theirs)
        EXPECT_EQ(readAll(p), QByteArray("theirs")) << p.toStdString();
    EXPECT_EQ(readAll(outsideFile), QByteArray("theirs"));
    EXPECT_FALSE(QFile::exists(task));
}

#endif

} // namespace
} // namespace k6
