// The sensor link and the message handling in this process, simulated units in another: during
// a run every NG sheet the units send ends up as a JPEG under its station, year and month, and
// the counts match what the units report they sent.
#include "server/link/picture_files.h"
#include "server/link/sensor_link.h"
#include "server/link/sensor_messages.h"
#include "support/fake_message_host.h"
#include "support/poll.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

using namespace k6;
using k6::test::pollUntil;

namespace {

TEST(NgPicturesEndToEnd, NgSheetsOfARunAreSavedAndCounted)
{
    // Declared first and so destroyed last: the link and the message handler, which write below
    // it, are gone before the folder is removed.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString imageRoot = data.filePath(QStringLiteral("Image"));
    ASSERT_TRUE(QDir().mkpath(imageRoot));

    const Clock& clock = SystemClock::instance();
    StationTable table;
    table.reset(clock.tick());
    test::FakeMessageHost host;
    RunInfo run;
    // The start time also names the year and month folder in which the pictures are looked for at
    // the end.
    run.startTime = clock.localNow();
    table.runActive = 1;
    for (int s = 1; s <= 3; ++s) {
        table[s].modeBit0 = 0;
        table[s].modeBit1 = 2;
        table[s].modeBit2 = 4;
        table[s].params.stopCount = 3;
    }

    SensorLink link(table, clock, host);
    link.setSensorNet(QStringLiteral("127.0.0"));
    // Port 0 lets the system pick a free port; the simulator is given the real one from
    // listeningPort() once the link has started.
    link.setPort(0);
    link.setInJob([](int s) { return s >= 1 && s <= 3; });
    link.setImageRoot(imageRoot, true);
    link.setFolderPreparer(
        [&](int s, const QDate& today) { prepareStationFolders(imageRoot, s, today, table[s]); });
    ASSERT_TRUE(link.start());
    ASSERT_TRUE(link.allocateBuffers());
    SensorMessages messages(table, link.buffers(), clock, link, run, imageRoot);
    // Set before the simulator is launched, so no sheet can arrive while there is no handler. The
    // lambda holds messages by reference, which must therefore outlive the frames.
    link.setFrameHandler(
        [&](int s, int slot, const SensorFrame& f) { messages.HandleFrame(s, slot, f); });

    QProcess sim;
    sim.start(qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/k6_unit_sim"),
        { QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(link.listeningPort()),
            QStringLiteral("--stations"), QStringLiteral("1-3"), QStringLiteral("--rate"),
            QStringLiteral("40"), QStringLiteral("--ng-rate"), QStringLiteral("0.3"),
            QStringLiteral("--parts"), QStringLiteral("4"), QStringLiteral("--duration"),
            QStringLiteral("2.5"), QStringLiteral("--seed"), QStringLiteral("7") });
    ASSERT_TRUE(sim.waitForStarted());
    ASSERT_TRUE(pollUntil([&] { return sim.state() == QProcess::NotRunning; }, 20000));
    const QString out = QString::fromUtf8(sim.readAllStandardOutput());

    std::map<int, std::pair<int, int>> sent; // station -> sheets, ng
    // The simulator's closing lines are the reference for all counts: "station 2 sent 97 sheets 30
    // ng" gives sent[2] = {97, 30}.
    static const QRegularExpression summary(
        QStringLiteral("station (\\d+) sent (\\d+) sheets (\\d+) ng"));
    for (auto it = summary.globalMatch(out); it.hasNext();) {
        auto m = it.next();
        sent[m.captured(1).toInt()] = { m.captured(2).toInt(), m.captured(3).toInt() };
    }
    // Without this check a station with no summary line would get {0, 0} from the map's operator[]
    // below, and its wait would end at once.
    ASSERT_EQ(sent.size(), 3u) << out.toStdString();

    // Whatever was still in flight when the units stopped is read before their close.
    for (int s = 1; s <= 3; ++s)
        pollUntil([&] { return table[s].inspectedCount >= sent[s].first; }, 5000);

    const QDate start = run.startTime.date();
    // A name must match from end to end, so a picture saved under a half-built or otherwise odd
    // name fails the test.
    static const QRegularExpression ngName(
        QStringLiteral("^error_(\\d\\d)_(-1|[123])_\\d{4}_\\d{4}_\\d{6}_\\d{3}\\.jpg$"));
    for (int s = 1; s <= 3; ++s) {
        const auto [sheets, ng] = sent[s];
        EXPECT_GT(sheets, 40) << "station " << s;
        EXPECT_GT(ng, 0) << "station " << s;
        // The wait above ends at "at least" and its result is not looked at; this exact comparison
        // catches both lost sheets and sheets counted twice.
        EXPECT_EQ(table[s].inspectedCount, sheets) << "station " << s;
        EXPECT_EQ(table[s].ngCount, ng) << "station " << s;

        QDir month(monthImageFolder(imageRoot, s, start.year(), start.month()));
        const QStringList files = month.entryList({ QStringLiteral("error_*.jpg") }, QDir::Files);
        EXPECT_EQ(files.size(), ng) << "station " << s;
        for (const QString& name : files) {
            auto m = ngName.match(name);
            ASSERT_TRUE(m.hasMatch()) << name.toStdString();
            // The two digits are read as decimal, so "02" equals station 2; a picture filed under
            // another station's folder is caught here.
            EXPECT_EQ(m.captured(1).toInt(), s);
        }
        // Guards files.first() below, which must not be called on an empty list.
        ASSERT_FALSE(files.isEmpty());
        QImage picture(month.filePath(files.first()));
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), QSize(320, 240));
        // The simulated sheet, not a blank: light paper with dark print on it.
        int dark = 0, light = 0;
        // Every fourth pixel both ways gives 60 x 80 = 4800 samples.
        for (int y = 0; y < 240; y += 4)
            for (int x = 0; x < 320; x += 4) {
                const int g = qGray(picture.pixel(x, y));
                // Each comparison adds 0 or 1. Greys from 100 to 180 count as neither, so the two
                // sums need not reach 4800.
                dark += g < 100;
                light += g > 180;
            }
        EXPECT_GT(dark, 50);
        // More than 1000 of 4800 samples, about a fifth, must be light, while just over 1 % need
        // be dark; a picture of one even shade fails one of the two.
        EXPECT_GT(light, 1000);
    }
}

} // namespace
